/*
 * Runs machine code for a slot and serves known ROM entry points with native code instead. The
 * core calls RomHook on a JSR, and other code uses DoCall; both reach Call, which tries
 * ServeNative first and otherwise runs the routine through Exec6502Code on the slot's 6502. A
 * single registry, guarded by one mutex, holds the processor profiles, the Z80 cores and the hooks
 * that other packages install. GetCPU and GetZ80CPU create cores on demand, and the Trash
 * functions replace them.
 */
#include "core/hardware/apple2helpers/cpu.h"

#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include "bus/bus.h"
#include "core/hardware/apple2helpers/draw.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/registry.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/interfaces/countable.h"
#include "core/interfaces/key_wait.h"
#include "core/interfaces/pacing.h"
#include "core/interfaces/role_set.h"
#include "core/interfaces/role_of.h"
#include "core/interfaces/slot_wiring.h"
#include "core/interfaces/vm.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/mmu.h"
#include "core/memory/softregisters.h"
#include "core/settings/settings.h"
#include "fmt/console.h"

namespace ambrel::apple2helpers {

using interfaces::ProcessorHost;
using interfaces::SlotDisplay;

namespace {

bool Call(std::int64_t address, interfaces::SlotWiring& wiring, const Console& top, bool run);

constexpr int kSlots = 10;

// The registry service: per slot the profile's processor, the 6502 last
// seeded (a new core from the processor registry gets the DOS hooks once)
// and the Z80; the hooks other packages install.
struct Registry {
  // Guards every field below. It is not recursive, so a function that holds it must release it
  // before calling another one that locks.
  std::mutex mu;
  std::array<CPUProfile, kSlots> profiles;
  // Used to compare addresses and to unsubscribe a core; the cores themselves are not owned here.
  std::array<Core6502*, kSlots> seeded{};
  std::array<std::unique_ptr<Z80Core>, kSlots> z80;
  Z80Factory z80Factory;
  MonitorOpener monitor;
  MonitorInvoker invoker;
  std::shared_ptr<RWTSDrives> drives;
};
Registry& TheRegistry() {
  static Registry r;
  return r;
}

// An index outside 0 to 9 falls back to slot 0, so the result can index the registry arrays
// without a further check.
int SlotOf(const Display& ent) {
  const int s = ent.As<ProcessorHost>().GetMemIndex();
  return s >= 0 && s < kSlots ? s : 0;
}

void OpenMonitor(const Console& ent, int code) {
  // The opener is copied under the lock and called after it is released, because the monitor may
  // need GetCPU, which takes the same lock.
  MonitorOpener open;
  {
    std::lock_guard<std::mutex> l(TheRegistry().mu);
    open = TheRegistry().monitor;
  }
  if (open) open(ent, code);
}

// The DOS and monitor vectors programs expect in low memory when no DOS
// is loaded: output hook $FDF0, the DOS entry jumps at $03D0, and the
// reset, ampersand, Ctrl-Y, NMI and IRQ vectors.
void SeedLowMemory(const Display& ent) {
  // The hook address is stored low byte first: 0xF0 at 0x36 and 0xFD at 0x37 make $FDF0.
  ent.As<SlotDisplay>().SetMemory(0x36, 0xF0);
  ent.As<SlotDisplay>().SetMemory(0x37, 0xFD);
  ent.As<SlotDisplay>().SetMemory(0xAA52, 0x02);
  const int dos[] = {0x4C, 0xBF, 0x9D, 0x4C, 0x84, 0x9D};
  for (int i = 0; i < 6; ++i) ent.As<SlotDisplay>().SetMemory(0x3D0 + i, static_cast<std::uint64_t>(dos[i]));
  const int vec[] = {0xBF, 0x9D, 0x38, 0x4C, 0x58, 0xFF, 0x4C, 0x65, 0xFF, 0x4C, 0x65, 0xFF, 0x65, 0xFF};
  for (int i = 0; i < 14; ++i) ent.As<SlotDisplay>().SetMemory(0x3F2 + i, static_cast<std::uint64_t>(vec[i]));
}

// Sets the N and Z flags from the low byte of v and leaves the other flags alone. 0x80 sets N,
// while 0x100 sets Z because its low byte is 0.
void SetNZ(Core6502& c, std::int64_t v) {
  c.P &= ~std::int64_t{0x82};
  if (v & 0x80) c.P |= 0x80;
  if ((v & 0xFF) == 0) c.P |= 0x02;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits for the keyboard latch, parked while the world is stopped; leaves
// early when the slot is going away.
void WaitKey(const Console& ent, int pollMs) {
  interfaces::WaitForKeyDown(ent.As<SlotDisplay>(), ent.As<ProcessorHost>(), &ent.As<interfaces::Pacing>(),
                             std::chrono::milliseconds(pollMs));
}

// The ROM entry points served natively; false when the address is not one.
bool ServeNative(std::int64_t address, const Console& ent) {
  // The core is fetched only by the entries that use its registers, since GetCPU locks the
  // registry and may create a core.
  auto cpu = [&]() -> Core6502& { return *GetCPU(ent); };
  switch (address) {
    // These entries count as served although nothing is done for them.
    case 0x9D56:
    case 0xD683:
    case 0xF5CB:
      return true;
    case 0xF3F2:
      HGRClear(ent);
      return true;
    case 0xF3F6:
      HGRFill(ent, static_cast<std::uint64_t>(GetHCOLOR(ent)));
      return true;
    case 0xF832:
      LOGRClear(ent, 0, 48);
      return true;
    case 0xF836:
      LOGRClear(ent, 0, 40);
      return true;
    case 0xFB1E: {
      Core6502& c = cpu();
      memory::MemoryMap* mm = ent.As<ProcessorHost>().GetMemoryMap();
      // X selects the paddle and the reading comes back in Y, cut to one byte. Without a memory
      // map the reading is 0.
      c.Y = mm ? static_cast<std::int64_t>(
                     memory::InputView(*mm).IntGetPaddleValue(SlotOf(ent), static_cast<int>(c.X)) &
                     0xFF)
               : 0;
      SetNZ(c, c.Y);
      return true;
    }
    case 0xFB5B:
      // With the zero-page shim on, a store at 0x25 moves the interpreter's cursor row.
      ent.As<SlotDisplay>().SetMemory(0x25, static_cast<std::uint64_t>(cpu().A & 0xFF));
      return true;
    case 0xFBE4:
    case 0xFF3A:
      Beep(ent);
      return true;
    case 0xFBF4:
      CursorRight(ent);
      return true;
    case 0xFC10:
      CursorLeft(ent);
      return true;
    case 0xFC1A:
      CursorUp(ent);
      return true;
    case 0xFC42:
    case 0xFC44:
      ClearToBottom(ent);
      return true;
    case 0xFC58:
      Clearscreen(ent);
      return true;
    case 0xFC66:
      CursorDown(ent);
      return true;
    case 0xFC70:
      ScrollWindow(ent);
      return true;
    case 0xFC9C:
      ClearToEOL(ent);
      return true;
    case 0xFD0C: {
      WaitKey(ent, 1);
      // The strobe is cleared after the wait, not before, or the awaited key would be lost.
      // Clearing it drops the high bit of the latch, so that bit is put back below: 0x41 is
      // returned as 0xC1.
      ent.As<SlotDisplay>().SetMemory(0xC010, 0);
      Core6502& c = cpu();
      c.A = static_cast<std::int64_t>((ent.As<SlotDisplay>().GetMemory(0xC000) | 0x80) & 0xFF);
      // A has its high bit set by now, so N is set and Z is clear.
      c.P = (c.P & ~std::int64_t{0x82}) | 0x80;
      return true;
    }
    case 0xFD1B:
      WaitKey(ent, 50);
      ent.As<SlotDisplay>().SetMemory(0xC010, 0);
      return true;
    case 0xFD5A:
      // Polls once a millisecond until the latch reads exactly 131. Other keys do not end the
      // loop; the check for a dying VM does, so that a closing slot is not held here.
      while (ent.As<SlotDisplay>().GetMemory(0xC000) != 131) {
        if (ent.As<ProcessorHost>().VM() && ent.As<ProcessorHost>().VM()->IsDying()) break;
        Sleep(1);
      }
      return true;
    case 0xFD6F: {
      auto line = GetCRTLine(ent);
      // X returns the length in one byte, so a longer line is cut to 255 characters, which fill
      // 0x200 to 0x2FE.
      const int n = std::min(line.Length(), 255);
      for (int i = 0; i < n; ++i) {
        ent.As<SlotDisplay>().SetMemory(
            0x200 + i, static_cast<std::uint64_t>(line.Runes[static_cast<std::size_t>(i)] & 0xFF));
      }
      Core6502& c = cpu();
      c.X = n;
      SetNZ(c, n);
      return true;
    }
    case 0xFE2C: {
      auto word = [&](int a) {
        return static_cast<int>((ent.As<SlotDisplay>().GetMemory(a) & 0xFF) |
                                ((ent.As<SlotDisplay>().GetMemory(a + 1) & 0xFF) << 8));
      };
      // Moves the bytes from..to, both ends included: 0x300 to 0x302 copies three. The copy runs
      // upwards one byte at a time, so a destination just above the source repeats the first
      // bytes. If from lies above to, nothing is copied.
      const int from = word(0x3C), to = word(0x3E), dest = word(0x42);
      for (int i = 0; from + i <= to; ++i) {
        ent.As<SlotDisplay>().SetMemory((dest + i) & 0xFFFF,
                                        ent.As<SlotDisplay>().GetMemory(from + i) & 0xFF);
      }
      return true;
    }
    case 0xFE80:
      Attribute(ent, types::VA_INVERSE);
      return true;
    case 0xFE84:
      Attribute(ent, types::VA_NORMAL);
      return true;
    case 0xFF69:
    case 653781:
    case 653851:
      OpenMonitor(ent, -1);
      return true;
    default:
      return false;
  }
}

// The IO device at $C000 when it is enabled and counts cycles.
interfaces::Countable* IODevice(const Display& ent) {
  memory::MemoryMap* mm = ent.As<ProcessorHost>().GetMemoryMap();
  if (mm == nullptr) return nullptr;
  memory::MemoryBlock* b = mm->BlockMapper(SlotOf(ent)).PageRead(0xC0);
  if (b == nullptr || b->Device() == nullptr || !b->Device()->IsEnabled()) return nullptr;
  // The cast gives null for a device that does not count cycles, and Exec6502Code then leaves the
  // core's IO setting as it is.
  return dynamic_cast<interfaces::Countable*>(b->Device());
}

// Loads a core's registers and mode for a new run. A, X, Y and P are cut to a byte, but SP is
// taken whole, as callers pass the full stack address 0x1FF. BasicMode outlives the run, and Call
// reads it to choose the mode of the next one.
void Prepare(Core6502& c, const Display& ent, int a, int x, int y, int pc, int p, int sp, bool ml) {
  c.ROM = RomHook();
  c.PC = pc & 0xFFFF;
  c.P = p & 0xFF;
  c.SP = sp;
  c.InitialSP = sp;
  c.A = a & 0xFF;
  c.X = x & 0xFF;
  c.Y = y & 0xFF;
  c.BasicMode = !ml;
  c.SetHalted(false);
  c.MemIndex = SlotOf(ent);
}

}  // namespace

// The profile is only stored here; GetCPU passes it on at its next call. A slot out of range is
// ignored.
void SetCPUProfile(int slot, const CPUProfile& p) {
  if (slot < 0 || slot >= kSlots) return;
  std::lock_guard<std::mutex> l(TheRegistry().mu);
  TheRegistry().profiles[static_cast<std::size_t>(slot)] = p;
}

void SetZ80Factory(Z80Factory f) {
  std::lock_guard<std::mutex> l(TheRegistry().mu);
  TheRegistry().z80Factory = std::move(f);
}

void SetMonitorOpener(MonitorOpener f) {
  std::lock_guard<std::mutex> l(TheRegistry().mu);
  TheRegistry().monitor = std::move(f);
}

void SetMonitorInvoker(MonitorInvoker f) {
  std::lock_guard<std::mutex> l(TheRegistry().mu);
  TheRegistry().invoker = std::move(f);
}

// Returns false when no invoker is installed. Like OpenMonitor, it calls the hook with the
// registry lock released.
bool InvokeMonitor(const Console& ent, int stopCode) {
  MonitorInvoker invoke;
  {
    std::lock_guard<std::mutex> l(TheRegistry().mu);
    invoke = TheRegistry().invoker;
  }
  return invoke && invoke(ent, stopCode);
}

bool InMachineMode(const Display& ent) { return settings::PureBoot(SlotOf(ent)); }

Core6502* GetCPU(const Display& ent) {
  const int slot = SlotOf(ent);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> l(r.mu);
  const CPUProfile& prof = r.profiles[static_cast<std::size_t>(slot)];
  Core6502* c = mos6502::GetCPU(ent.As<ProcessorHost>(), prof.Model, prof.Clocks);
  // A core that differs from the one remembered is new, so low memory is seeded again. A slot in
  // pure boot is remembered but not seeded, which leaves its memory to the machine's own startup.
  if (c != nullptr && r.seeded[static_cast<std::size_t>(slot)] != c) {
    r.seeded[static_cast<std::size_t>(slot)] = c;
    if (!settings::PureBoot(slot)) SeedLowMemory(ent);
  }
  return c;
}

// Replaces both processors of a slot. The old 6502 is unsubscribed while its address is still
// known, and only then dropped. Clearing the seeded mark makes the next core get its low memory
// even if it lands at the same address.
void TrashCPU(const Display& ent) {
  const int slot = SlotOf(ent);
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> l(r.mu);
    // A debugger attached to the slot subscribed the old core.
    if (r.seeded[static_cast<std::size_t>(slot)] != nullptr) {
      servicebus::Unsubscribe(slot, r.seeded[static_cast<std::size_t>(slot)]);
    }
    r.seeded[static_cast<std::size_t>(slot)] = nullptr;
    mos6502::DropCPU(slot);
  }
  // The block above has released the lock, which GetCPU takes again.
  GetCPU(ent);
  TrashZ80CPU(ent);
}

// Fetching the cores creates those that are missing, so the warp also reaches a processor that has
// not run yet. The Z80 is skipped when it has no factory.
void SetSlotWarp(const Display& ent, double warp) {
  if (Core6502* c = GetCPU(ent)) c->SetWarpUser(warp);
  if (Z80Core* z = GetZ80CPU(ent)) z->SetWarpUser(warp);
}

Z80Core* GetZ80CPU(const Display& ent) {
  const int slot = SlotOf(ent);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> l(r.mu);
  auto& z = r.z80[static_cast<std::size_t>(slot)];
  // The factory runs with the registry locked, so it must not call back into functions here that
  // lock it. Without a factory the result is null.
  if (!z && r.z80Factory) z = r.z80Factory(ent.As<ProcessorHost>());
  return z.get();
}

void TrashZ80CPU(const Display& ent) {
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> l(r.mu);
    r.z80[static_cast<std::size_t>(SlotOf(ent))].reset();
  }
  GetZ80CPU(ent);
}

// Drops the slot's Z80 only if it is still the given core, so a late caller cannot remove a newer
// one.
void DropZ80CPUIfOwn(const Display& ent, const Z80Core* core) {
  // Declared before the lock so that it is destroyed after it: the core's destructor runs with the
  // mutex released.
  std::unique_ptr<Z80Core> gone;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> l(r.mu);
  auto& z = r.z80[static_cast<std::size_t>(SlotOf(ent))];
  if (core != nullptr && z.get() == core) gone = std::move(z);
}

// Prepares the slot's 6502, runs it until it stops and returns the stop code. The calling thread
// is held for the whole run. A slot without a core reports kStopHalted.
int Exec6502Code(const Display& ent, int a, int x, int y, int pc, int p, int sp, bool mlMode) {
  Core6502* c = GetCPU(ent);
  if (c == nullptr) return kStopHalted;
  Prepare(*c, ent, a, x, y, pc, p, sp, mlMode);
  if (interfaces::Countable* io = IODevice(ent)) c->SetIO(io);
  if (ent.As<SlotDisplay>().GetMemory(memory::OPDState) & 0x80) c->UseProDOS = true;
  // The disk traps are set before each run because the core may be new since the last one. A slot
  // in machine mode gets none from here.
  if (!InMachineMode(ent)) {
    c->shim[0xBD00] = [](Core6502& core) -> std::int64_t {
      // The slot is looked up from the core's host when the trap fires, so the stored function
      // keeps no reference to ent.
      auto slot = core.Int ? Display::Of(*core.Int) : std::nullopt;
      return slot ? RWTSTrap(core, *slot) : 0;
    };
    c->shim[0x03E3] = [](Core6502& core) { return RWTSLocator(core); };
  }
  // The speaker mode is 1 only while the core runs.
  ent.As<SlotDisplay>().SetMemory(memory::OSpeakerMode, 1);
  const int code = c->ExecTillHalted();
  ent.As<SlotDisplay>().SetMemory(memory::OSpeakerMode, 0);
  if (code == kStopUserInterrupt) TEXT40(ent);
  return code;
}

// Sets the core up like Exec6502Code but returns without running it, leaving the stepping to the
// caller. The registers are loaded before Init, and the cycle counts restart from this point.
void Exec6502CodeNB(const Display& ent, int a, int x, int y, int pc, int p, int sp, bool mlMode) {
  fmt::Printf("Inited CPU for exec @ 0x%.4x\n", pc);
  Core6502* c = GetCPU(ent);
  if (c == nullptr) return;
  Prepare(*c, ent, a, x, y, pc, p, sp, mlMode);
  c->Init();
  if (memory::MemoryMap* mm = ent.As<ProcessorHost>().GetMemoryMap()) c->Bus().AttachSlot(mm, SlotOf(ent));
  c->GlobalCycles = 0;
  // 0x34 sets the interrupt-disable flag, the break flag and bit 5 on top of the P passed in.
  c->P |= 0x34;
  c->basecount = c->Ticks();
  c->startcycles = 0;
}

namespace {

// A call goes to the deepest child interpreter, the one running.
bool Call(std::int64_t address, interfaces::SlotWiring& wiring, const Console& top, bool run) {
  const auto deepest = interfaces::Deepest(wiring.GetChild()).Take<Console>();
  const Console ent = deepest ? *deepest : top;
  const bool machine = InMachineMode(ent);
  // In machine mode the native routines are passed over, so the address is run as code from the
  // slot's memory.
  if (!machine && ServeNative(address, ent)) return true;
  // With run false the call only tries the native routines and starts no machine code.
  if (!run) return false;

  Core6502* c = GetCPU(ent);
  if (c == nullptr) return false;
  const int slot = SlotOf(ent);
  // Read before the switch is touched, since this is the value put back afterwards.
  const bool shim = settings::ZeroPageShim[slot].load();
  // A program that asked for a real zero page, or the machine's own
  // firmware, runs as machine code on a real page 0 that starts as the
  // shim showed it; otherwise the routine sees the shim's page, and the
  // core's mode carries over from earlier runs (BRUN clears BasicMode
  // before calling).
  bool ml = !c->BasicMode;
  if (ent.As<SlotDisplay>().GetMemory(memory::OZeroPageState) != 0 || machine) {
    // The order matters: read page 0 through the shim, turn the shim off, then write the bytes to
    // real memory. A cursor row of 5 kept by the interpreter is read at 0x25 and then stored there
    // as a plain 5. Reading with the shim already off would pick up stale words.
    std::array<std::uint64_t, 256> page{};
    for (int a = 0; a < 256; ++a)
      page[static_cast<std::size_t>(a)] = ent.As<SlotDisplay>().GetMemory(a) & 0xFF;
    settings::ZeroPageShim[slot] = false;
    for (int a = 0; a < 256; ++a) ent.As<SlotDisplay>().SetMemory(a, page[static_cast<std::size_t>(a)]);
    ml = true;
  }
  // The switch comes back however the run ends.
  struct RestoreShim {
    int slot;
    bool on;
    ~RestoreShim() { settings::ZeroPageShim[slot] = on; }
  } restore{slot, shim};
  if (ml) {
    SetTextLayerMode(ent, GetColumns(ent) == 40 ? 3 : 2);
    TEXT(ent).FullRefresh();
    fmt::Printf("MLMODE\n");
  }
  // 16,666,666 ns is a sixtieth of a second.
  bus::StartClock(std::chrono::nanoseconds(16666666));
  const int code = Exec6502Code(ent, 0, 0, 0, static_cast<int>(address & 0xFFFF), 0x80, 0x1FF, ml);
  // Put back here already, ahead of the destructor, so that a monitor opened below finds the
  // slot's usual page 0.
  settings::ZeroPageShim[slot] = shim;
  if (ml) SetTextLayerMode(ent, 0);
  // These stops open the monitor on the slot with their code; any other code simply ends the call.
  switch (code) {
    case kStopBreakpoint:
    case kStopUserInterrupt:
    case kStopMemoryBreakpoint:
    case kStopBRK:
    case kStopIllegal:
    case kStopMemoryViolation:
      OpenMonitor(ent, code);
      break;
    default:
      break;
  }
  // False is returned even after the routine has run: true means only that a native routine served
  // the address.
  return false;
}

}  // namespace

// Builds the function that Prepare installs in the core. Each hook keeps its own cached roles
// inside the closure, so a new hook looks them up again.
RomHookFunc RomHook() {
  // The core hands the hook its own host on every JSR; the slot's other
  // roles are asked for on the first one and kept, not asked per JSR.
  struct Slot {
    interfaces::ProcessorHost* host = nullptr;
    interfaces::SlotWiring* wiring = nullptr;
    std::optional<Console> roles;
  };
  return [slot = Slot{}](std::int64_t addr, interfaces::ProcessorHost* e, bool run) mutable {
    if (e == nullptr) return false;
    // A different host refreshes the whole cache at once, so wiring and roles belong to the same
    // slot. If either is absent, the hook returns false and nothing is called.
    if (e != slot.host) slot = {e, interfaces::RoleOf<interfaces::SlotWiring>(*e), Console::Of(*e)};
    return slot.wiring != nullptr && slot.roles && Call(addr, *slot.wiring, *slot.roles, run);
  };
}

// The way in for code outside the core. It looks up the wiring on every call and returns false if
// the slot has none.
bool DoCall(std::int64_t address, const Console& ent, bool run) {
  auto* wiring = interfaces::RoleOf<interfaces::SlotWiring>(ent.As<SlotDisplay>());
  return wiring != nullptr && Call(address, *wiring, ent, run);
}

}  // namespace ambrel::apple2helpers
