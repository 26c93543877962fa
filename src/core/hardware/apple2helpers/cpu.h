// The per-slot processor cores of the Apple II helpers and the ways the
// rest of the program runs 6502 code on a slot: a blocking run (CALL, USR,
// BRUN and the monitor), a non-blocking start (booting firmware), and
// `DoCall`, which serves the ROM entry points a BASIC program calls with
// native routines while the slot runs one of our interpreters instead of
// its own firmware (outside machine mode). It also holds the DOS 3.3 RWTS
// trap at $BD00 with its locator at $03E3, answered from the disks mounted
// as drives 1 and 2, and the sound-file player of a slot.
//
// The 6502 cores live in the processor package's registry; the Z80 cores
// here, made by a factory the Z80 code installs (none until then, and the
// slot's Z80 stays empty). The registry service takes a lock for every
// change, so any task may ask for a slot's core.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/hardware/apple2helpers/role_set.h"
#include "files/dskfileprovider.h"
#include "utils/error.h"

namespace ambrel::mos6502 {
class Core6502;
}

namespace ambrel::apple2helpers {

using mos6502::Core6502;

// Stop codes of a 6502 run.
enum StopCode : int {
  kStopNormal = 0,
  kStopHalted = 1,
  kStopBreakpoint = 2,
  kStopMemoryBreakpoint = 3,
  kStopBRK = 4,
  kStopIllegal = 5,
  kStopMemoryViolation = 6,
  kStopUserInterrupt = 7,
  kStopSleep = 8,
};

// The slot's processor as its machine profile names it; the machine
// builder states it before the first GetCPU of a slot.
struct CPUProfile {
  std::string Model = "65C02";  // "6502" for an NMOS core
  std::int64_t Clocks = 1020484;
};
void SetCPUProfile(int slot, const CPUProfile& p);

// A Z80's registers as a reader outside the machine sees them; the second
// set with a 2.
struct Z80Registers {
  int A = 0, F = 0, B = 0, C = 0, D = 0, E = 0, H = 0, L = 0;
  int A2 = 0, F2 = 0, B2 = 0, C2 = 0, D2 = 0, E2 = 0, H2 = 0, L2 = 0;
  int IX = 0, IY = 0, SP = 0, PC = 0;
};

// What the registry, the machine loop and the remote tools ask of a Z80 core.
class Z80Core {
 public:
  virtual ~Z80Core() = default;
  // The registers as they stand (read while the machine may run: a
  // glimpse, not a stopped state).
  virtual Z80Registers Registers() const { return {}; }
  // Runs the Z80 for up to one slice; the codes of ExecuteSliced (8 asks
  // the loop to sleep 1 ms).
  virtual int ExecuteSliced() { return 0; }
  // Registers, T-states and halted flag to zero, and the pacing re-based.
  virtual void Start() {}
  virtual void SetWarpUser(double) {}
  // Restores the machine around the Z80 from a snapshot file: the error's
  // text, "" when done.
  virtual std::string RestoreState(const std::string&) { return "no Z80 machine"; }
};
using Z80Factory = std::function<std::unique_ptr<Z80Core>(interfaces::ProcessorHost&)>;
void SetZ80Factory(Z80Factory f);

Core6502* GetCPU(const Display& ent);
// A fresh 6502 (and Z80) for the slot, the old one withdrawn from the
// service bus first.
void TrashCPU(const Display& ent);
// Null while no Z80 code is installed.
Z80Core* GetZ80CPU(const Display& ent);
void TrashZ80CPU(const Display& ent);
// Drops the slot's Z80 only while it is still `core`, making none in its
// place: a card that goes away lets go of its own processor, never of one
// a later machine of the slot has made already.
void DropZ80CPUIfOwn(const Display& ent, const Z80Core* core);

bool InMachineMode(const Display& ent);
// The user's speed for the slot's processors (1 is the machine's own), as
// the menu's Warp items, the speed key and the control API set it.
void SetSlotWarp(const Display& ent, double warp);

int Exec6502Code(const Display& ent, int a, int x, int y, int pc, int p, int sp, bool mlMode);
void Exec6502CodeNB(const Display& ent, int a, int x, int y, int pc, int p, int sp, bool mlMode);
// The CALL handler and the core's ROM hook (see the file comment).
bool DoCall(std::int64_t address, const Console& ent, bool run);
// The hook that serves the core's JSRs with DoCall for the slot of its host.
using RomHookFunc = std::function<bool(std::int64_t, interfaces::ProcessorHost*, bool)>;
RomHookFunc RomHook();

// Opens the machine-language monitor of a slot after a stop (the stop
// code, or -1 for a plain entry); the monitor installs it.
using MonitorOpener = std::function<void(const Console&, int stopCode)>;
void SetMonitorOpener(MonitorOpener f);
// Offers a stop of a running machine's processor to the monitor; true when
// the processor is to keep running afterwards. False when no monitor is
// installed.
using MonitorInvoker = std::function<bool(const Console&, int stopCode)>;
void SetMonitorInvoker(MonitorInvoker f);
bool InvokeMonitor(const Console& ent, int stopCode);

// --- RWTS
// The disks behind RWTS drives 1 and 2.
class RWTSDrives {
 public:
  virtual ~RWTSDrives() = default;
  // The image in drive 1 or 2, or none.
  virtual files::MountedImagePtr Image(int drive) = 0;
  // Writes a changed image back to where it came from.
  virtual Error WriteBack(int drive, files::MountedImage& image) = 0;
};
// The drives over the file system's two drive providers.
std::shared_ptr<RWTSDrives> NewMountedDrives(files::DiskMounts mounts);
void SetRWTSDrives(std::shared_ptr<RWTSDrives> drives);

// The IOB view at A*256+Y.
struct RWTSParams {
  Display Ent;
  int Address;
  int Byte(int off) const;
  void SetByte(int off, int v) const;
  int Word(int off) const { return Byte(off) | (Byte(off + 1) << 8); }
  int GetDCTAddress() const { return Word(6); }
  int GetBufferAddress() const { return Word(8); }
  int GetSectorSize() const { return Word(10); }
};
// The two shims, as the core calls them; they return the cycles they cost.
std::int64_t RWTSTrap(Core6502& c, const Display& ent);
std::int64_t RWTSLocator(Core6502& c);

// Plays a WAV or Ogg file of the file system on the slot's audio channel
// 0 (its first channel only); with wait the interpreter's next statement
// waits for its length.
Error PlayAudio(const Display& ent, const std::string& path, const std::string& name, bool wait);

// RWTS return codes.
inline constexpr int kRWTSOk = 0x00, kRWTSWriteProtected = 0x10, kRWTSFormatError = 0x08,
                     kRWTSDriveError = 0x40, kRWTSReadError = 0x80;

}  // namespace ambrel::apple2helpers
