// The Disk II controller card: two 5.25-inch drives (DiskIIDrive) behind
// the sixteen switches $C080+16s .. $C08F+16s, the boot PROM in the $Cn00
// page (our own, or the user's copy, until a machine profile's slot ROM
// replaces it), the motor timing and the service-bus disk requests.
//
// It works in one of two ways, chosen at every switch access by the
// selected drive:
//  - bit stream (the drive holds a WOZ image): the logic state sequencer
//    runs against the drive's bits at 64 / the image's bit timing sequencer
//    cycles per CPU cycle, with our own table (sequencer.h);
//  - nibbles (a .nib image, or a sector image kept as nibbles): whole bytes
//    from the drive's nibble image, one per latch read.
//
//   k   switch            k   switch
//   0-7 phase k/2 off/on  12  Q6 low (read the data register)
//   8   motor off (after 2,040,968 cycles)  13  Q6 high (load / sense)
//   9   motor on          14  Q7 low (read)
//  10   drive 1           15  Q7 high (write)
//  11   drive 2
//
// The controller registers live in slot-memory words from
// ODiskIIController (pending write, data register, write mode, state, Q6,
// selected drive, bit clock, motor); the drive LEDs in OLED0 and OLED0 + 1.
// The sequencer runs lazily: the I/O chip owes the card its cycles until a
// switch access or a motor or head timer falls due, and the sequencer runs
// them all then, which is all a program can see. While it cannot run (motor
// off, no bit-stream image) the owed cycles are dropped rather than run
// later. A track read for a while gets a read path (the sequencer's entry
// at each bit cell, as reading it without end meets them): a poll that
// finds the card where the last one left it goes on along the path with
// one lookup; whatever moved it meanwhile (Q6 or Q7, a write, another drive
// or track, a restored register) sends it back to the runs.
//
// Threads: everything runs on the machine's task. Requests that change
// images (eject, swap, blank, insert, write protection) may arrive on any
// thread; they are posted to the machine's task and carried out at the
// card's next clock advance, so no image is replaced under a running card.
// Only the write-protect query is answered on the sender's thread, from a
// copy the machine's task keeps.
//
// Changed disks are written back when the motor stops and before a request
// replaces them: as WOZ for bit-stream disks, as .nib or as a sector image
// for nibble disks. A failed write is logged and shown, the disk stays
// marked changed and the write is tried again next time.
#pragma once

#include <any>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/hardware/apple2/diskiidrive.h"
#include "core/hardware/apple2/sequencer.h"
#include "core/hardware/apple2/slotcard.h"

namespace ambrel::apple2 {

// Where the card reports what the user must know (a failed write-back).
using DiskNotice = std::function<void(const std::string&)>;

class IOCardDiskII final : public IOCard {
 public:
  IOCardDiskII(memory::MemoryMap& mm, int slotIndex, const apple2helpers::Display& e, SpeedUpFunc activation);
  ~IOCardDiskII() override;

  // ---- SlotCard
  void Init(int slot) override;
  void Done(int slotIndex) override;
  void Increment(std::int64_t cycles) override;
  std::int64_t ClockSlack() override;
  std::int64_t ClockedCount(std::int64_t owed) override;
  void HandleIO(int reg, Word* value, IOType t) override;
  std::int64_t ClockedIO(std::int64_t owed, int reg, Word* value, IOType t) override;
  std::string ImA() override { return "DISKII"; }
  void Reset() override;

  // ---- service bus
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& r) override;
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest& r) override;

  // ---- state record for recordings: seven registers and the card's
  // cycle count (low byte first); made without the heap. A record read
  // back comes from a file: one shorter than its registers, or whose count
  // is past what a machine reaches (kMaxStateCycles), is refused (false)
  // and the card keeps its state. Deadlines armed before keep the cycles
  // they had left, counted from the restored count.
  static constexpr std::size_t kStateSize = 15;
  static constexpr std::int64_t kMaxStateCycles = std::int64_t{1} << 56;  // 2,000 years at 1 MHz
  std::array<std::uint8_t, kStateSize> ToBytes();
  bool FromBytes(const std::vector<std::uint8_t>& b);

  // Takes the card's own boot PROM ("data/diskii.rom") through `load`, so
  // that a user's copy replaces ours. A page that is not a Disk II boot PROM
  // (256 bytes with the slot-scan signature) is refused with a notice, and
  // the PROM the card holds stays. A machine profile's slot ROM still
  // replaces the page afterwards.
  void LoadBootPROM(const ROMLoader& load);

  // Writes changed disks back to their files.
  void CheckUpdate();
  // Carries out the requests posted to the card at once (machine's task):
  // a machine whose CPU stands still, as under the interpreter, would
  // otherwise leave them waiting.
  void CarryPosted();

  // ---- drives (machine's task)
  DiskIIDrive& Drive(int n) { return *disks_[static_cast<size_t>(n & 1)]; }
  void SetDisk(int n, std::shared_ptr<woz::WOZImg> image);
  std::shared_ptr<woz::WOZImg> GetDisk(int n);
  disk::DSKWrapper* GetDiskNib(int n);
  void EjectHelper(int n);
  bool InsertHelperBin(int n, const std::vector<std::uint8_t>& bytes, const std::string& name);
  // Write protection of drive n's image, whichever kind it holds.
  void SetWriteProtected(int n, bool on);

  // Replaces how failures reach the user (the on-screen display and the
  // standard log by default).
  void SetNotice(DiskNotice notice) { notice_ = std::move(notice); }

  // ---- registers
  enum Reg : int {
    kPendingWrite = 0, kDataRegister, kWriteMode, kState, kQ6, kCurrent, kClock, kMotor,
  };
  Word Register(int r) const;
  std::int64_t CurrentCycles() const { return currentCycles_; }
  double SequencerRatio() const { return ratio_; }

  static constexpr std::int64_t kMotorOffDelay = 2040968, kSlowdownDelay = 250000,
                                kBlinkDelay = 100000, kHeadSettle = 510;

 private:
  // Inlined: every latch read sets Q6 and the lamp.
  [[gnu::always_inline]] inline void SetRegister(int r, Word v);
  int Selected() const { return static_cast<int>(Register(kCurrent) & 1); }
  bool MotorOn() const { return Register(kMotor) != 0; }
  [[gnu::always_inline]] inline void SetLED(int drive, bool on);
  [[gnu::always_inline]] inline void Blink(int d);
  // Runs the sequencer for the cycles it is owed: out of line, but inlined
  // where the clock counts (Owed), which every latch read goes through.
  void Advance() {
    if (owedCycles_ != 0) RunOwed();
  }
  void RunOwed();
  [[gnu::always_inline]] inline void Owed();
  // n sequencer cycles of drive d: sensing or writing a cycle at a time
  // (RunSequencer), reading in whole runs from state S (ReadRun).
  void RunSequencer(DiskIIDrive& d, int n);
  void ReadRun(DiskIIDrive& d, unsigned S, int n);
  // The same run along the track's read path (false: not on it, nothing
  // done).
  bool PathRun(DiskIIDrive& d, unsigned S, int n);
  void Events();
  void Rearm();
  void DrainPosted();
  // The bodies of Increment, HandleIO and ClockSlack: every latch read
  // runs the three in one call from the chip (ClockedIO), inlined there.
  [[gnu::always_inline]] inline void Count(std::int64_t cycles);
  [[gnu::always_inline]] inline void Access(int reg, Word* value, IOType t);
  [[gnu::always_inline]] inline std::int64_t Slack();
  void CarryRequests();  // posted and injected requests, seen by Count
  [[gnu::always_inline]] inline void HandleBitStream(int k, Word* value, IOType t, int d);
  void HandleNibbles(int k, Word* value, IOType t, int d);
  void MotorSwitch(int k, int& d);
  std::pair<servicebus::ServiceBusResponse, bool> Carry(const servicebus::ServiceBusRequest& r);
  void EmptyDrive(int n);
  void Mirror();
  Error WriteBack(DiskIIDrive& drive);

  apple2helpers::Display e_;
  std::array<std::unique_ptr<DiskIIDrive>, 2> disks_;
  memory::MemoryControlBlock regs_;
  // The drive lamps' words, looked at on every latch read (nullptr: read
  // through the map).
  memory::MemoryControlBlock leds_;
  const Word* led_[2] = {nullptr, nullptr};
  Word* data_ = nullptr;   // the data register, stored raw: it changes every bit
  Word* state_ = nullptr;
  Word* clock_ = nullptr;
  Word raw_[3] = {0, 0, 0};
  // The drive select and motor, read on every access and clock question;
  // written through regs_ (nullptr: read through regs_ too).
  const Word* current_ = nullptr;
  const Word* motor_ = nullptr;
  // Q6, set on every latch read: written through regs_ only when it
  // changes, as regs_ itself would (nullptr: always through regs_).
  const Word* q6_ = nullptr;

  std::int64_t currentCycles_ = 0;
  std::int64_t owedCycles_ = 0;  // CPU cycles not yet given to the sequencer
  double ratio_ = 2.0;
  int ratioTiming_ = 32;  // the disk's bit timing ratio_ was worked out for
  double lssFraction_ = 0;  // fractional sequencer cycles carried over
  std::int64_t driveOffCycles_ = 0, driveSlowdownCycles_ = 0, driveBlinkCycles_ = 0,
               timerCycles_ = 0;
  std::int64_t nextEvent_ = 0;
  std::uint8_t lssPulse_ = 0;
  // The read path of the track under the head: the entry at the start of
  // each cell (and in bits 13-14 the zeros ending at its bit) as a
  // sequencer reading that track without end meets them. Made once a
  // track has been read a while; a run that meets it goes on along it,
  // one lookup a run, while the registers, the drive's place and its
  // track stay as the last run left them (seen_ .. zeros_).
  std::unique_ptr<std::uint32_t[]> path_;  // kPathCells, untouched till made
  std::uint32_t pathLen_ = 0;
  const DiskIIDrive* pathDrive_ = nullptr;
  std::uint64_t pathGen_ = ~std::uint64_t{0};
  int pathTries_ = 0;
  bool pathNone_ = false;
  bool onPath_ = false;
  std::uint32_t pathCell_ = 0, pathSteps_ = 0, seen_ = 0, pointer_ = 0;
  int zeros_ = 0;
  static constexpr std::uint32_t kPathCells = 8 * woz::kTrackRecordSize;
  void MakePath(DiskIIDrive& d);
  // Leaves a read run's entry e, clock and pulse in the registers.
  [[gnu::always_inline]] inline void EndRun(std::uint32_t e, unsigned c, unsigned pulse);
  // Joins the path at cell p, s steps into it (s = 0: its bit not read).
  void JoinPath(DiskIIDrive& d, std::uint32_t entry, std::uint32_t p, unsigned s);
  // The sequencer's commands as shifts and masks for the write-protect bit
  // and pending byte of opsKey_ (bit 8 protect, bits 0-7 the byte; above
  // 0x1FF: not made yet).
  struct SequencerOp {
    std::uint8_t shl, shr, keep, in;
  };
  SequencerOp ops_[16]{};
  unsigned opsKey_ = ~0u;
  bool subscribed_ = false;

  // Image requests posted by other threads.
  std::mutex postedMu_;
  std::vector<servicebus::ServiceBusRequest> posted_;
  std::atomic<bool> hasPosted_{false}, hasInjected_{false};
  std::array<std::atomic<bool>, 2> writeProtected_{};

  DiskNotice notice_;
};

// ---- the machine's Disk II card, found through its I/O chip (the mapping
// labelled "Apple2IOChip") as the first card named "IOCardDiskII" from
// card position 0 up. All of them run on the machine's task.

// The card, or none when the machine has no I/O chip or no Disk II.
IOCardDiskII* FindDiskII(interfaces::ProcessorHost& e);
// Sends a request of `kind` on the slot's bus, which its Disk II or its
// SmartPort card answers, and has the cards carry it out at once: a card
// takes what is posted to it as its machine code runs, and under an
// interpreter, a menu or the file manager the processor stands still.
// Every drive request made for the user (the disk commands, the menu, the
// file manager, the swap key, the control API and the MCP tools) goes this
// way, on the machine's task. True when a card took it.
bool RequestDrives(interfaces::ProcessorHost& e, int kind, std::any payload);
// The card's drive operations of the same name; none without a card.
std::shared_ptr<woz::WOZImg> GetDisk(interfaces::ProcessorHost& e, int drive);
disk::DSKWrapper* GetDiskNib(interfaces::ProcessorHost& e, int drive);
// Replaces drive 0 or 1 by the image in `bytes` without writing back the
// disk it held, protects it as asked, and resets the card's registers
// (drive 1 selected again). True when the drive now holds a bit-stream
// image: false for a nibble image, for any other drive and without a card.
// Freeze restores and the recording player insert their stored images
// this way.
bool DiskInsertBin(interfaces::ProcessorHost& e, int drive, const std::vector<std::uint8_t>& bytes,
                   const std::string& name, bool writeProtected = false);

}  // namespace ambrel::apple2
