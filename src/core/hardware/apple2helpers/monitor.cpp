/*
 * Runs an interactive 6502 monitor on a slot's text screen. Run loops over queued messages, the
 * register line, one input line from GetCRTLine and Execute, until Execute returns false or the
 * slot needs the session to end. Execute handles memory, assembly and CPU commands itself and
 * sends breakpoints and unknown words to a debug server, whose replies wait in lines_ until the
 * next PrintLines. When G leaves with the debugger connected, the connection passes to a
 * background watch for the slot, which opens a new session at the next break. InstallMonitor hooks
 * all this to CPU stops.
 */
#include "core/hardware/apple2helpers/monitor.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include <re2/re2.h>

#include "bus/bus.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/hardware/cpu/mos6502/asm/asm6502.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interfaces/dialecter.h"
#include "core/interfaces/role_set.h"
#include "core/interfaces/machine_code.h"
#include "core/interfaces/slot_wiring.h"
#include "core/interfaces/vm.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "debugger/client/client.h"
#include "core/settings/settings.h"
#include "fmt/console.h"
#include "host/clipboard.h"
#include "utils/text.h"

namespace ambrel::apple2helpers {

using interfaces::MachineCode;
using interfaces::ProcessorHost;
using interfaces::SlotDisplay;
using interfaces::SlotFiles;
using interfaces::SlotWiring;
using interfaces::TextInput;
using interfaces::TextOutput;

namespace {

// Slot memory address that Run and GetCRTLine poll; a non-zero word there makes them leave.
constexpr int kSlotMenu = 1024266;
constexpr char kCRLF[] = "\r\n";

// Reads leading hexadecimal digits, "C0" giving 192. Empty text, text without a digit and values
// too long for 64 bits give 0 instead of an exception.
std::int64_t Hex(const std::string& s) {
  if (s.empty()) return 0;
  try {
    return static_cast<std::int64_t>(std::stoull(s, nullptr, 16));
  } catch (const std::exception&) {
    return 0;
  }
}

// Clamps where a mask would wrap: a typed 12345 becomes $FFFF, not $2345, and a negative value
// becomes 0.
int Bound16(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 0, 0xFFFF)); }

const char* StopName(int code) {
  switch (code) {
    case 1: return "Halt";
    case 2: return "Breakpoint";
    case 3: return "Memory Breakpoint";
    case 4: return "Break Interrupt";
    case 5: return "Illegal Opcode";
    case 6: return "Memory Violation";
    case 7: return "User Interrupt";
    case 8: return "Sleep";
    default: return "Unknown Event";
  }
}

// The patterns know capital letters only, so a line has to be trimmed and upper-cased first, as
// Run does. Where the address group is optional, a command letter on its own is valid and Execute
// fills in the address.
struct Patterns {
  RE2 deposit{"^([A-F0-9]+)?:(([ ]*[A-F0-9]{2}){1,16})(.+)?$"};
  RE2 assemble{"^([A-F0-9]+)?:(([ ]*[A-Z]{3})([ \\t]*.*))$"};
  RE2 bpI{"^([A-F0-9]+)?I$"}, bpW{"^([A-F0-9]+)?W$"}, bpR{"^([A-F0-9]+)?R$"};
  RE2 lock{"^([A-F0-9]+)?Z$"};
  RE2 verify{"^([A-F0-9]+)[<]([A-F0-9]+)[.]([A-F0-9]+)V$"};
  RE2 move{"^([A-F0-9]+)[<]([A-F0-9]+)[.]([A-F0-9]+)M$"};
  RE2 go{"^([A-F0-9]+)?G$"}, step{"^([A-F0-9]+)?S$"}, trace{"^([A-F0-9]+)?T$"};
  RE2 list{"^([A-F0-9]+)?L$"};
  RE2 examine{"^([A-F0-9]+)([.]([A-F0-9]+))?$"};
};
// Compiled once per process, on first use, and only read afterwards, so monitors on different
// threads can share the set.
const Patterns& P() {
  static const Patterns p;
  return p;
}

// The groups of a whole-line match, index 1 up; an optional group that did
// not take part is empty (every group here matches at least one byte).
struct Groups {
  std::vector<std::string> g;
  bool matched(int i) const { return !g[static_cast<std::size_t>(i)].empty(); }
  const std::string& str(int i) const { return g[static_cast<std::size_t>(i)]; }
};
// Points one RE2 argument at each string of m.g. The vector gets its full size before the
// addresses are taken, since growing it later would leave them dangling. Entry 0 stays empty, so
// that group numbers match those in the pattern.
bool Match(const RE2& re, const std::string& line, Groups& m) {
  const int n = re.NumberOfCapturingGroups();
  m.g.assign(static_cast<std::size_t>(n) + 1, std::string());
  std::vector<RE2::Arg> args(static_cast<std::size_t>(n));
  std::vector<const RE2::Arg*> ptrs(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    args[static_cast<std::size_t>(i)] = &m.g[static_cast<std::size_t>(i) + 1];
    ptrs[static_cast<std::size_t>(i)] = &args[static_cast<std::size_t>(i)];
  }
  return RE2::FullMatchN(line, re, ptrs.data(), n);
}

// The result is a valid index into the ten watches; a slot outside 0 to 9 uses entry 0.
int WatchSlot(const Display& ent) {
  const int s = ent.As<ProcessorHost>().GetMemIndex();
  return s >= 0 && s < 10 ? s : 0;
}

// The break watches of the ten slots: each a task that holds the debug
// connection a monitor left with G and waits for the server's
// break-response. One per process because a slot's watch outlives the
// monitor that started it.
class BreakWatches {
 public:
  // The watches live until the process exits, when destroying each jthread asks it to stop and
  // joins it.
  static BreakWatches& Process() {
    static BreakWatches w;
    return w;
  }
  void Start(const Console& ent, std::unique_ptr<DebugLink> client, MonitorOptions opts) {
    const int slot = WatchSlot(ent);
    // The slot's old watch has to be gone before the new one starts. Assigning over a running
    // jthread would stop and join it as well, but with mu_ held.
    Stop(slot);
    // The set is a copy: the slot outlives the watch, the monitor's set not.
    std::jthread t([ent, c = std::move(client), opts = std::move(opts)](std::stop_token st) mutable {
      Watch(st, ent, std::move(c), opts);
    });
    std::lock_guard<std::mutex> l(mu_);
    tasks_[static_cast<std::size_t>(slot)] = std::move(t);
  }
  void Stop(int slot) {
    std::jthread old;
    {
      // Only taking the handle out needs the lock. The join happens after it is released, so a
      // watch that is slow to end does not block Start and Stop for other slots.
      std::lock_guard<std::mutex> l(mu_);
      old = std::move(tasks_[static_cast<std::size_t>(slot)]);
    }
    // A watch never stops itself: its own sessions hand the connection
    // back instead of starting a new watch.
    if (old.joinable() && old.get_id() == std::this_thread::get_id()) {
      // A thread cannot join itself, so the handle is let go and the thread runs on to its own
      // end.
      old.detach();
      return;
    }
    if (old.joinable()) {
      old.request_stop();
      old.join();
    }
  }

 private:
  // Waits on the connection and opens a monitor at a break. Ownership goes round: c moves into the
  // monitor for the session and comes back from ResumeAtBreak if the user left with G. A null
  // return ends the loop and with it the watch.
  static void Watch(std::stop_token st, const Console& ent, std::unique_ptr<DebugLink> c,
                    const MonitorOptions& opts) {
    while (c && !st.stop_requested()) {
      auto r = c->AwaitReply([&st] { return !st.stop_requested(); });
      if (!r.ok()) return;  // closed, or the watch ends
      if (r->Type != "break-response") continue;
      // The session runs on the watch's own thread. It gets the stop token because GetCRTLine
      // could otherwise wait for a key while Stop waits in join.
      Monitor m(ent, opts, std::move(c), st);
      c = m.ResumeAtBreak(r->PayloadText);
    }
  }

  std::mutex mu_;
  std::array<std::jthread, 10> tasks_;
};

}  // namespace

// Ignores a slot outside the table, where WatchSlot would pick entry 0. Called from another
// thread, it returns once the watch has ended.
void StopBreakWatch(int slot) {
  if (slot >= 0 && slot < 10) BreakWatches::Process().Stop(slot);
}

// The parameter opts is already moved from when client_ is built, so the initialiser reads opts_,
// which has to be declared before client_. A port of 0 or less selects the process-wide
// DebuggerPort.
Monitor::Monitor(const Console& ent, MonitorOptions opts)
    : ent_(ent),
      opts_(std::move(opts)),
      cpu_(GetCPU(ent)),
      client_(std::make_unique<DebugLink>(opts_.Host,
                                          opts_.Port > 0 ? opts_.Port : debugclient::DebuggerPort.load(),
                                          opts_.Path, opts_.ConnectTimeout, opts_.ReplyTimeout)) {
  // One connection per slot: a watch left by an earlier session ends here.
  StopBreakWatch(WatchSlot(ent));
  // A slot may have no CPU; Run then returns at once.
  if (cpu_) {
    cpu_->ROM = RomHook();
    address_ = static_cast<int>(cpu_->PC);
  }
}

// Takes over a connection that is already open, for a session on a watch's thread. It leaves the
// slot's watch alone, because that watch is the thread running it.
Monitor::Monitor(const Console& ent, MonitorOptions opts, std::unique_ptr<DebugLink> client,
                 std::stop_token stop)
    : ent_(ent),
      opts_(std::move(opts)),
      cpu_(GetCPU(ent)),
      client_(std::move(client)),
      stop_(std::move(stop)) {
  if (cpu_) {
    cpu_->ROM = RomHook();
    address_ = static_cast<int>(cpu_->PC);
  }
}

Monitor::~Monitor() = default;

// Writes to the "MONI" layer by name, whatever layer is selected. The transcript comes first, so
// it keeps the text even if the layer is missing and TextOf throws.
void Monitor::PutStr(const std::string& s) {
  if (opts_.Transcript) *opts_.Transcript += s;
  TextOf(ent_, "MONI").PutStr(s);
}

// With n above 0, as at the start of a session, the screen is also set to 80 columns. Coming back
// from S or G passes 0 and leaves the text mode as it is. TEXT means the selected layer, so the
// colours are set after the panel call.
void Monitor::ScreenOn(int n) {
  MonitorPanel(ent_, true);
  TextBuffer& t = TEXT(ent_);
  t.FGColor = 15;
  t.BGColor = 2;
  if (n > 0) TEXT80(ent_);
}

void Monitor::ScreenOff() {
  MonitorPanel(ent_, false);
  if (!InMachineMode(ent_)) {
    // On the Apple II the access throws these switches, not the value: text on, low resolution,
    // page 1, mixed mode. A slot in machine mode keeps the switches its program has set.
    for (int a : {0xC051, 0xC056, 0xC054, 0xC053}) ent_.As<SlotDisplay>().SetMemory(a, 0);
  }
}

// Wraps the address to 64 KB, so $10000 reads $0000, and keeps the low 8 bits of the memory word.
std::uint8_t Monitor::Byte(int address) {
  return static_cast<std::uint8_t>(ent_.As<SlotDisplay>().GetMemory(address & 0xFFFF) & 0xFF);
}

// A failed connection does not end the session. The outcome is queued in lines_ and shown when Run
// next prints, and local commands go on working.
void Monitor::Connect() {
  auto r = client_->Connect(ent_.As<ProcessorHost>().GetMemIndex());
  if (!r.ok()) {
    lines_.push_back(std::string(kNoDebugger) + kCRLF);
    return;
  }
  if (!r->Ok) lines_.push_back(std::string("Not Ok") + kCRLF);
  if (r->Type == "attach-response") lines_.push_back(std::string("Attached.") + kCRLF);
}

// Sends one command and queues what the reply means for the user. A link that fails is reported as
// no debugger, while a reply that arrives but refuses the command gives "Not Ok". A reply type not
// listed here adds no line of its own.
void Monitor::Request(const std::string& type, const std::vector<std::string>& args) {
  if (!DebuggerConnected()) {
    lines_.push_back(std::string(kNoDebugger) + kCRLF);
    return;
  }
  auto r = client_->SendCommand(type, args);
  if (!r.ok()) {
    lines_.push_back(std::string(kNoDebugger) + kCRLF);
    return;
  }
  if (!r->Ok) lines_.push_back(std::string("Not Ok") + kCRLF);
  if (r->Type == "pause-response") lines_.push_back(std::string("CPU is paused.") + kCRLF);
  if (r->Type == "attach-response") lines_.push_back(std::string("Attached.") + kCRLF);
  if (r->Type == "break-response") lines_.push_back(r->PayloadText + kCRLF);
  if (r->Type == "listbp-response") {
    lines_.push_back(std::string("Breakpoints updated.") + kCRLF);
    int n = 1;
    // Numbers the list from 1; a second entry of kind PC with value 768 prints as "  2 PC=$0300".
    for (const auto& [kind, v] : r->Breakpoints) lines_.push_back(fmt::Sprintf("%3d %s=$%.4x", n++, kind, v) + kCRLF);
  }
}

void Monitor::PrintLines() {
  for (const auto& l : lines_) PutStr(l);
  lines_.clear();
}

// Returns a non-empty line, or an empty string when the session has to end; Run depends on that
// difference. Pasted text waits in buffer_, a member, so what follows the first line break serves
// later calls.
std::string Monitor::GetCRTLine(const std::string& prompt) {
  memory::MemoryMap* mm = ent_.As<ProcessorHost>().GetMemoryMap();
  const int slot = ent_.As<ProcessorHost>().GetMemIndex();
  PutStr(prompt);
  std::string line;
  for (;;) {
    TEXT(ent_).ShowCursor();
    std::uint64_t key = 0;
    for (;;) {
      ent_.As<interfaces::Pacing>().ParkWhileStopped();
      if (!buffer_.empty()) break;
      if (mm && memory::InputView(*mm).KeyBufferSize(slot) > 0) break;
      // Pasted text is moved over and the slot's paste buffer emptied, so it is typed once. The
      // next pass finds buffer_ filled and leaves the wait.
      if (auto paste = ent_.As<TextInput>().GetPasteBuffer(); paste.Length() > 0) {
        buffer_ += paste.String();
        ent_.As<TextInput>().SetPasteBuffer({});
        fmt::Printf("Putting into buffer [%s]\n", buffer_);
      }
      // The catalog draws over the session, so the text state is saved before it and restored
      // after. The flag is cleared once the catalog returns; left set, it would open the catalog
      // again on the next pass.
      if (ent_.As<SlotDisplay>().GetMemory(memory::OSlotInterrupt) != 0) {
        TEXT(ent_).SaveState();
        ent_.As<SlotFiles>().DoCatalog();
        MonitorPanel(ent_, true);
        ent_.As<SlotDisplay>().SetMemory(memory::OSlotInterrupt, 0);
        TEXT(ent_).RestoreState();
      }
      if (ent_.As<SlotDisplay>().GetMemory(memory::OSlotRestart) != 0) {
        fmt::Printf("Exiting due to restart\n");
        return {};
      }
      if (ent_.As<SlotDisplay>().GetMemory(kSlotMenu) != 0 ||
          (ent_.As<ProcessorHost>().VM() && ent_.As<ProcessorHost>().VM()->IsDying()))
        return {};
      // Lets BreakWatches::Stop finish its join while this session waits for a key.
      if (stop_.stop_requested()) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    TEXT(ent_).HideCursor();
    if (!buffer_.empty()) {
      // The cast keeps bytes from 128 up positive: 0xE9 becomes 233 and is dropped by the
      // printable test below, where a signed char would turn into a huge key code.
      key = static_cast<std::uint8_t>(buffer_[0]);
      buffer_.erase(0, 1);
    } else {
      // With buffer_ empty, the wait can only have ended on the key buffer test, which requires
      // mm, so mm is not null here.
      key = memory::InputView(*mm).KeyBufferGet(slot);
      // A buffer that counts a key it does not hand out (its input routed
      // elsewhere) must not spin the loop.
      if (key == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
    }
    // Clearing the strobe hands the latch the newest key and drops the
    // rest, so it waits until no typed-ahead key is left to read.
    if (mm == nullptr || memory::InputView(*mm).KeyBufferSize(slot) == 0) ent_.As<SlotDisplay>().SetMemory(0xC010, 0);
    // Ctrl-C drops what was typed and acts as the Q command, once Run has upper-cased it.
    if (key == 3) return "q";
    if (key == 10 || key == 13) {
      // An empty line is not returned, because Run would take it for the end of the session.
      if (line.empty()) continue;
      PutStr(kCRLF);
      return line;
    }
    if (key == 127 || key == 8) {
      // Nothing is erased when the line is empty, so the prompt stays. Otherwise the cursor steps
      // back, a blank covers the character and the cursor steps back again.
      if (!line.empty()) {
        line.pop_back();
        TextBuffer& t = TEXT(ent_);
        t.CursorLeft();
        t.Put(' ');
        t.CursorLeft();
      }
      continue;
    }
    if (key == 0xE00A || key == 0xE086) {
      // These codes do not fit in a byte, so the key came from the keyboard and buffer_ is empty;
      // no pasted text is overwritten. The clipboard then passes through this loop like typing,
      // and a line break in it submits a line.
      buffer_ = host::ReadClipboard();
      continue;
    }
    if (key >= 32 && key < 127) {
      TEXT(ent_).Put(key);
      line += static_cast<char>(key);
    }
  }
}

// Runs a whole session on the caller's thread. The message appears before the outcome of Connect,
// which stays queued until Run prints it.
void Monitor::Enter(const std::string& message, bool connect) {
  ScreenOn(1);
  if (connect) Connect();
  if (!message.empty()) PutStr(message + kCRLF);
  Run();
  MonitorPanel(ent_, false);
  if (!InMachineMode(ent_)) TEXT40(ent_);
  HandOver();
}

// Has to come last in a session: the watch may open a new monitor on the same screen as soon as it
// starts. The connection is moved out, so client_ is null afterwards.
void Monitor::HandOver() {
  if (leftForCPU_ && DebuggerConnected()) BreakWatches::Process().Start(ent_, std::move(client_), opts_);
}

// The counterpart of Enter for a session on a watch's thread. It returns the connection to the
// Watch loop instead of calling HandOver, since starting a new watch from here would mean stopping
// the current thread. Null, after Q for example, tells the loop to end.
std::unique_ptr<DebugLink> Monitor::ResumeAtBreak(const std::string& message) {
  ScreenOn(1);
  lines_.push_back(message + kCRLF);
  Run();
  MonitorPanel(ent_, false);
  if (!InMachineMode(ent_)) TEXT40(ent_);
  if (leftForCPU_ && DebuggerConnected()) return std::move(client_);
  return nullptr;
}

void Monitor::Manual(const std::string& command) {
  // Run takes this as its first line; an empty command goes straight to the prompt.
  command_ = command;
  ScreenOn(1);
  Connect();
  std::this_thread::sleep_for(opts_.StartPause);
  PutStr(std::string("Monitor started.") + kCRLF);
  std::this_thread::sleep_for(opts_.StartPause);
  Run();
  MonitorPanel(ent_, false);
  if (!InMachineMode(ent_)) TEXT40(ent_);
  HandOver();
}

void Monitor::Break() { Enter(fmt::Sprintf("%s reached at $%.4X.", "Breakpoint", cpu_->PC), true); }
void Monitor::BreakMemory() { Enter(fmt::Sprintf("%s reached at $%.4X.", "Memory breakpoint", cpu_->PC), true); }
void Monitor::BreakInterrupt() { Enter(fmt::Sprintf("%s reached at $%.4X.", "BRK", cpu_->PC), true); }
void Monitor::IllegalOpcode() {
  Enter(fmt::Sprintf("Illegal opcode ($%.2X) reached at $%.4X.", Byte(static_cast<int>(cpu_->PC)), cpu_->PC), true);
}
// Passes false, so this stop makes no Connect call.
void Monitor::MemoryProtect() { Enter(fmt::Sprintf("Memory violation occurred at $%.4X.", cpu_->PC), false); }

// For a caller that runs the CPU itself. underCaller_ makes G leave the monitor instead of running
// the code here, and since G clears the halt first, true tells the caller to carry on.
bool Monitor::Invoke(int stopCode) {
  underCaller_ = true;
  Enter(fmt::Sprintf("%s triggered at $%.4X.", StopName(stopCode), cpu_->PC), true);
  return !cpu_->Halted();
}

void Monitor::Run() {
  if (cpu_ == nullptr) return;
  bus::StartClock(bus::VideoSyncClock::Process().ClockInterval());
  address_ = static_cast<int>(cpu_->PC);
  for (;;) {
    PrintLines();
    if (ent_.As<SlotDisplay>().GetMemory(kSlotMenu) != 0 ||
        ent_.As<SlotDisplay>().GetMemory(memory::OSlotInterrupt) != 0) {
      // The flag may belong to something that is over shortly, so it is tested again after the
      // wait. Only a flag that is still set ends the session.
      ent_.As<ProcessorHost>().WaitForWorld();
      if (ent_.As<SlotDisplay>().GetMemory(kSlotMenu) != 0 ||
          ent_.As<SlotDisplay>().GetMemory(memory::OSlotInterrupt) != 0)
        return;
      continue;
    }
    if (ent_.As<SlotDisplay>().GetMemory(memory::OSlotRestart) != 0) {
      ent_.As<ProcessorHost>().WaitForWorld();
      return;
    }
    PutStr(fmt::Sprintf("  A=$%.2x X=$%.2x Y=$%.2x PC=$%.4x P=$%.2x (%s)", cpu_->A, cpu_->X, cpu_->Y, cpu_->PC,
                        cpu_->P, cpu_->FlagString()) +
           kCRLF);
    std::string line;
    if (!command_.empty()) {
      PutStr(std::string(kCRLF) + "*" + command_ + kCRLF);
      line = command_;
      // Cleared before it runs, so a command handed to Manual is executed once and the next round
      // prompts.
      command_.clear();
    } else {
      line = GetCRTLine(std::string(kCRLF) + "*");
      if (line.empty()) return;  // menu, restart or teardown
    }
    line = utils::ToUpper(utils::Trim(line));
    // A restart can be asked for while the line is being typed; the line is then dropped, not run
    // against a slot about to be rebuilt.
    if (ent_.As<SlotDisplay>().GetMemory(memory::OSlotRestart) != 0) {
      fmt::Printf("Restarting...\n");
      return;
    }
    // A line of blanks trims to nothing and just prompts again, unlike the empty result of
    // GetCRTLine above.
    if (line.empty()) continue;
    if (!Execute(line)) return;
  }
}

// Carries out one trimmed, upper-case line and returns false when the session is to end. The first
// pattern that matches wins, so the order of the tests is part of the syntax.
bool Monitor::Execute(const std::string& line) {
  const Patterns& p = P();
  Groups m;
  // Without a typed address a command uses address_, the place where an earlier command left off,
  // or the PC at the start of the session.
  auto addr = [&](int group) { return m.matched(group) ? Bound16(Hex(m.str(group))) : address_; };

  // Ctrl-C and, outside machine mode, G at $3D0 or $3D3 also end up here. leftForCPU_ stays unset,
  // so no watch is started.
  if (line == "Q") {
    client_->Disconnect();
    ScreenOff();
    MODE40(ent_);
    TEXT40(ent_);
    auto start = interfaces::Startup::Of(ent_.As<ProcessorHost>());
    if (auto d = ent_.Ask<SlotWiring>()->GetDialect(); d && start) d->InitVDU(*start, true);
    ent_.Ask<MachineCode>()->Halt6502(0);
    return false;
  }
  if (Match(p.deposit, line, m)) {
    if (m.matched(1) && Hex(m.str(1)) < 0x20000) address_ = static_cast<int>(Hex(m.str(1)));
    for (const auto& field : utils::Split(utils::Trim(m.str(2)), ' ')) {
      ent_.As<SlotDisplay>().SetMemory(address_, static_cast<std::uint64_t>(Hex(field) & 0xFF));
      // Deposits run through 128 KB and wrap from $1FFFF to 0, while other commands stay within 64
      // KB. For example, "300:A9 01" stores A9 at $0300 and 01 at $0301 and leaves address_ at
      // $0302, so ":60" continues there.
      address_ = (address_ + 1) & 0x1FFFF;
    }
    return true;
  }
  if (Match(p.assemble, line, m)) {
    address_ = addr(1);
    if (!asm_) asm_ = std::make_unique<assembler::Asm6502>(cpu_->Opref);
    // The assembler object is kept from line to line, so its pass counter is reset for each one.
    asm_->PassCount = 0;
    const std::vector<std::string> src = {" " + m.str(2)};
    auto r = asm_->Assemble(src, address_);
    if (r.error) {
      Beep(ent_);
      PutStr(r.error.message() + kCRLF);
    } else {
      PutStr(fmt::Sprintf("%.4X:", address_));
      // The blocks are keyed by start address, and the line was assembled at address_. "300:LDA
      // #$01" stores A9 and 01 and ends by printing "0302:", where the next line goes. After an
      // error neither memory nor address_ has changed.
      if (auto it = r.blocks.find(address_); it != r.blocks.end()) {
        for (auto b : it->second) {
          ent_.As<SlotDisplay>().SetMemory(address_, b);
          PutStr(fmt::Sprintf(" %.2X", b));
          address_ = (address_ + 1) & 0xFFFF;
        }
      }
      PutStr(kCRLF);
    }
    PutStr(fmt::Sprintf("%.4X:", address_) + kCRLF);
    return true;
  }
  if (Match(p.bpI, line, m)) {
    // The breakpoint is set by the debug server, not on cpu_: "300I" sends setbp with PC=$0300. W
    // and R differ only in the prefix.
    Request("setbp", {fmt::Sprintf("PC=$%.4x", addr(1))});
    return true;
  }
  if (Match(p.bpW, line, m)) {
    Request("setbp", {fmt::Sprintf("WA=$%.4x", addr(1))});
    return true;
  }
  if (Match(p.bpR, line, m)) {
    Request("setbp", {fmt::Sprintf("RA=$%.4x", addr(1))});
    return true;
  }
  // Z is a toggle. Only the write-lock bit changes; other flags at the address are carried over.
  if (Match(p.lock, line, m)) {
    const int a = addr(1);
    auto it = cpu_->SpecialFlag.find(a);
    const std::uint64_t flags = it == cpu_->SpecialFlag.end() ? 0 : it->second;
    if (flags & mos6502::Core6502::kWriteLocked) {
      cpu_->SetSpecialFlag(a, flags & ~mos6502::Core6502::kWriteLocked);
      PutStr(fmt::Sprintf("WRITE LOCK removed at $%.4X.", a) + kCRLF);
    } else {
      cpu_->SetSpecialFlag(a, flags | mos6502::Core6502::kWriteLocked);
      PutStr(fmt::Sprintf("WRITE LOCK set at $%.4X.", a) + kCRLF);
    }
    return true;
  }
  const bool verify = Match(p.verify, line, m);
  // Move is not tried once verify has matched, so m still holds the groups of the pattern that
  // fits. Both read as destination<start.end.
  if (verify || Match(p.move, line, m)) {
    const int d = Bound16(Hex(m.str(1))), s = Bound16(Hex(m.str(2))), e = Bound16(Hex(m.str(3)));
    // A range may not run past $FFFF at either end.
    const int count = std::max(0, std::min(e - s + 1, 0x10000 - d));
    if (verify) {
      for (int i = 0; i < count; ++i) {
        if (Byte(s + i) != Byte(d + i)) {
          // Left at the first difference on the destination side, so a bare L lists from there.
          address_ = d + i;
          PutStr(fmt::Sprintf("Verify failed at $%.4x", address_) + kCRLF);
          return true;
        }
      }
      PutStr("OK.");
      return true;
    }
    std::vector<std::uint8_t> tmp;
    // The whole source is read before the first write, so ranges may overlap. With a direct copy,
    // "2001<2000.20FFM" would spread the byte at $2000 over the range.
    for (int i = 0; i < count; ++i) tmp.push_back(Byte(s + i));
    for (int i = 0; i < count; ++i) ent_.As<SlotDisplay>().SetMemory(d + i, tmp[static_cast<std::size_t>(i)]);
    PutStr(fmt::Sprintf("Moved %d bytes from $%.4x to $%.4x.", count, s, d) + kCRLF);
    return true;
  }
  if (line == "ST") {
    PutStr(std::string("SoftSwitches (Memory):") + kCRLF + ent_.As<TextOutput>().GetStatusText() + kCRLF);
    PutStr(std::string("SoftSwitches (Video):") + kCRLF + ent_.As<TextOutput>().GetVideoStatusText() + kCRLF);
    return true;
  }
  if (Match(p.go, line, m)) {
    // A bare G goes on from the PC, not from address_, which a listing or a deposit may have
    // moved.
    address_ = m.matched(1) ? Bound16(Hex(m.str(1))) : static_cast<int>(cpu_->PC);
    // Outside machine mode the DOS entries at $3D0 and $3D3 lead back to
    // the interpreter, as they lead back to BASIC on the machine.
    if (!InMachineMode(ent_) && (address_ == 0x3D0 || address_ == 0x3D3)) return Execute("Q");
    // When DoCall reports that it handled the address, the CPU is not started and the session goes
    // on.
    if (!InMachineMode(ent_) && DoCall(address_, ent_, false)) return true;
    cpu_->PC = address_;
    cpu_->SetHalted(false);
    // A VM loop that runs the slot's CPU (the caller of a stop, or a
    // machine-mode slot's own loop) takes it over when the loop ends.
    if (underCaller_ || (DebuggerConnected() && InMachineMode(ent_))) {
      ScreenOff();
      if (DebuggerConnected()) {
        Request("continue", {});
        // Tells HandOver or ResumeAtBreak that the connection must outlive this session, to hear
        // of the next break.
        leftForCPU_ = true;
      }
      return false;
    }
    // Nothing else runs an interpreter slot's CPU: run the routine here
    // until it returns, then come back. An attached debugger is told to
    // let the core run first.
    if (DebuggerConnected()) Request("continue", {});
    ScreenOff();
    // The routine starts with the register values the monitor has been showing.
    const int code = Exec6502Code(ent_, static_cast<int>(cpu_->A), static_cast<int>(cpu_->X),
                                  static_cast<int>(cpu_->Y), address_, static_cast<int>(cpu_->P), 0x1FF,
                                  !cpu_->BasicMode);
    ScreenOn(0);
    if (code != kStopNormal) PutStr(fmt::Sprintf("%s reached at $%.4X.", StopName(code), cpu_->PC) + kCRLF);
    return true;
  }
  if (Match(p.step, line, m)) {
    PutStr(cpu_->Decode(addr(1)).first);
    cpu_->SetHalted(false);
    ScreenOff();
    // The monitor's screen is taken down around this one instruction and put back with
    // ScreenOn(0), which keeps the text mode.
    cpu_->FetchExecute();
    ScreenOn(0);
    PutStr(fmt::Sprintf("  A=%.2x X=%.2x Y=%.2x PC=%.4x P=%.2x", cpu_->A, cpu_->X, cpu_->Y, cpu_->PC, cpu_->P) + kCRLF);
    address_ = static_cast<int>(cpu_->PC);
    return true;
  }
  if (Match(p.trace, line, m)) {
    Trace();
    return true;
  }
  if (Match(p.list, line, m)) {
    int a = addr(1);
    for (int i = 0; i < 20; ++i) {
      auto [text, len] = cpu_->Decode(a);
      PutStr(text);
      // Steps at least one byte even if Decode reports a length of 0, and wraps from $FFFF to
      // $0000.
      a = (a + std::max(len, 1)) & 0xFFFF;
    }
    address_ = a;  // a bare L goes on from here
    return true;
  }
  if (Match(p.examine, line, m)) {
    const int s = Bound16(Hex(m.str(1)));
    const int e = m.matched(3) ? Bound16(Hex(m.str(3))) : s;
    int count = e - s + 1;
    if (count == 0) count = 1;
    std::string out;
    for (int i = 0; i < count; ++i) {
      // Starts a new row after eight bytes: "300.30A" is 11 bytes, eight after "0300-" and three
      // after "0308-".
      if (i % 8 == 0) {
        if (i) out += kCRLF;
        out += utils::ToUpper(fmt::Sprintf("%.4x-", s + i));
      }
      out += utils::ToUpper(fmt::Sprintf(" %.2x", Byte(s + i)));
    }
    PutStr(out + kCRLF);
    return true;
  }
  // Anything else goes to the debug server: "PAUSE" is sent as "pause". Only the command word is
  // lowered; its arguments stay in the capitals Run gave them.
  std::vector<std::string> words = utils::Split(line, ' ');
  std::string type = utils::ToLower(words.front());
  words.erase(words.begin());
  Request(type, words);
  return true;
}

// Runs the CPU here, one instruction at a time, until it halts, reports a stop code, reaches the
// limit or is interrupted from the keyboard. If the file cannot be opened the trace still runs,
// without a record.
void Monitor::Trace() {
  cpu_->SetHalted(false);
  ++traces_;
  // The counter keeps traces of one session apart: the second one, started at $0300, is
  // "trace_6502_2_0300.txt". A file of that name from an earlier session is overwritten.
  const std::string name = fmt::Sprintf("trace_6502_%d_%.4x.txt", traces_, cpu_->PC);
  const std::string path = opts_.TraceFolder.empty() ? name : (std::filesystem::path(opts_.TraceFolder) / name).string();
  PutStr("Trace started to file " + name + kCRLF);
  std::FILE* f = std::fopen(path.c_str(), "w");
  memory::MemoryMap* mm = ent_.As<ProcessorHost>().GetMemoryMap();
  const int slot = ent_.As<ProcessorHost>().GetMemIndex();
  int code = 0, steps = 0;
  while (!cpu_->Halted() && code == 0) {
    // Tested before the instruction runs, so at most TraceLimit instructions are executed.
    if (steps >= opts_.TraceLimit) {
      PutStr(fmt::Sprintf("Trace stopped after %d instructions.", steps) + kCRLF);
      break;
    }
    // $83 in the keyboard latch at $C000 is Ctrl-C with the Apple II's key-waiting bit set. The
    // key buffer is emptied so that the break does not reach the prompt as well.
    if ((mm && memory::InputView(*mm).KeyBufferHasBreak(slot)) || ent_.As<SlotDisplay>().GetMemory(0xC000) == 0x83) {
      if (mm) memory::InputView(*mm).KeyBufferEmpty(slot);
      PutStr(fmt::Sprintf("Trace stopped after %d instructions.", steps) + kCRLF);
      break;
    }
    if (f) {
      // Decoded before the step, so the last line in the file is the instruction that caused the
      // stop.
      const std::string l = cpu_->DecodeTrace(cpu_->PC).first + kCRLF;
      std::fwrite(l.data(), 1, l.size(), f);
    }
    code = cpu_->FetchExecute();
    ++steps;
  }
  if (code == kStopBreakpoint) PutStr(fmt::Sprintf("%s reached at $%.4X.", "Breakpoint", cpu_->PC) + kCRLF);
  if (code == kStopBRK) PutStr(fmt::Sprintf("%s reached at $%.4X.", "BRK", cpu_->PC) + kCRLF);
  if (code == kStopIllegal) {
    PutStr(fmt::Sprintf("Illegal opcode ($%.2X) reached at $%.4X.", Byte(static_cast<int>(cpu_->PC)), cpu_->PC) + kCRLF);
  }
  if (f) std::fclose(f);
  address_ = static_cast<int>(cpu_->PC);
}

// Registers the two ways in from a CPU stop. The opener picks the session by stop code and returns
// nothing; the invoker reports whether the caller may go on running. Both build a new Monitor per
// stop, which first ends a watch left on the slot. A user interrupt shares the breakpoint's
// session and message.
void InstallMonitor() {
  SetMonitorOpener([](const Console& ent, int code) {
    Monitor m(ent);
    switch (code) {
      case kStopBreakpoint:
      case kStopUserInterrupt:
        m.Break();
        break;
      case kStopMemoryBreakpoint:
        m.BreakMemory();
        break;
      case kStopBRK:
        m.BreakInterrupt();
        break;
      case kStopIllegal:
        m.IllegalOpcode();
        break;
      case kStopMemoryViolation:
        m.MemoryProtect();
        break;
      default:
        m.Manual("");
        break;
    }
  });
  SetMonitorInvoker([](const Console& ent, int code) {
    Monitor m(ent);
    return m.Invoke(code);
  });
}

}  // namespace ambrel::apple2helpers
