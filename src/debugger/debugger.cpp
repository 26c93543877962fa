/*
 * Attaches to the 6502 of one machine slot and turns its instruction, memory-access and pause
 * reports into messages for the page on the WebSocket. AttachSlot picks the slot, subscribes to
 * its events, follows its core and starts the screen task; DetachLocked undoes this and joins the
 * task. Orders go to the core through Control, and reports come back through Watched and
 * HandleServiceBusRequest into OnState and CheckBreakpoints. PublishWatch hands the core a filter
 * built from the breakpoints and settings, so it has to run again when either changes. mu_ guards
 * registers, settings, history and breakpoints; it is released before waiting for the core or
 * sending to the page.
 */
#include "debugger/debugger.h"

#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interfaces/recording_control.h"
#include "core/interfaces/playable.h"
#include "core/memory/mmu.h"
#include "core/settings/settings.h"
#include "debugger/memory.h"
#include "files/files.h"
#include "files/hostpaths.h"
#include "fmt/format.h"
#include "utils/json.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <thread>

namespace ambrel::debugger {

namespace {

using json = nlohmann::ordered_json;
using mos6502::Core6502;
namespace sb = servicebus;

// The events AttachSlot subscribes the debugger to, beside what the core tells its watcher
// directly. HandleServiceBusRequest has a case for each kind, so a kind added here needs one
// there.
constexpr int kReportKinds[] = {sb::CPUStateEvent,     sb::MemorySwitchesEvent, sb::VideoSwitchesEvent,
                                sb::CPUReadEvent,      sb::CPUWriteEvent,       sb::LiveRewindEvent};

// The key names are a file format as well as a message: EncodeState writes this object to
// state.json and DecodeState looks the same spellings up again.
json StateObject(const debugtypes::CPUState& s) {
  return {{"PC", s.PC}, {"A", s.A},   {"X", s.X},         {"Y", s.Y},
          {"P", s.P},   {"SP", s.SP}, {"CC", s.CC},       {"Speed", s.Speed},
          {"IsRecording", s.IsRecording}, {"ForceUpdate", s.ForceUpdate}};
}

// SwitchesFrom reads these keys back from a saved state, so both must change together.
json SwitchObject(const debugtypes::SoftSwitchInfo& i) {
  return {{"Name", i.Name},
          {"Enabled", i.Enabled},
          {"EnabledText", i.EnabledText},
          {"EnableAddress", i.EnableAddress},
          {"DisabledText", i.DisabledText},
          {"DisableAddress", i.DisableAddress},
          {"StatusAddress", i.StatusAddress}};
}

// An unset condition becomes null, which keeps it apart from a condition on the value 0;
// OptionalFrom turns null back into an unset one.
json Optional(const std::optional<std::int64_t>& v) { return v ? json(*v) : json(nullptr); }

// An opcode counts as undocumented when the table has no entry for it, when its description is
// empty, or when the description starts with a character from 'a' upwards. The order matters: the
// first character is looked at only once the text is known not to be empty.
bool Undocumented(const mos6502::OpTable& table, int opcode) {
  const auto& op = table[static_cast<std::size_t>(opcode & 0xFF)];
  return !op.Defined() || op.GetDescription().empty() || op.GetDescription()[0] >= 'a';
}

// Judges by the table of the chip this core has now, where WatchOf merges both chips. OnState uses
// this one for the final decision.
bool Undocumented(const Core6502& cpu, int opcode) { return Undocumented(cpu.Opref, opcode); }

// Where the breakpoints and the pausing settings may hit, for the core to
// test each instruction against. Wider than needed is harmless (the
// debugger tests again), narrower would lose a hit.
std::shared_ptr<const mos6502::DebugWatch> WatchOf(const std::vector<CPUBreakpoint>& list, const DebuggerConfig& c) {
  // Starts with nothing watched; the loops below only ever add places.
  auto w = std::make_shared<mos6502::DebugWatch>();
  // Either chip's undocumented opcodes: the core may change its chip
  // under a published watch.
  static const mos6502::OpTable nmos = mos6502::NmosTable(), cmos = mos6502::CmosTable();
  for (int op = 0; op < 256; ++op) {
    // Opcode 0x00 depends on BreakOnBRK alone, even with BreakOnIllegalOp set. OnState makes the
    // same split, so the two must stay in step.
    const bool stop = op == 0x00 ? c.BreakOnBRK : c.BreakOnIllegalOp && (Undocumented(nmos, op) || Undocumented(cmos, op));
    w->stopBefore[static_cast<std::size_t>(op)] = stop;
    w->anyStop = w->anyStop || stop;
  }
  // Needs a set optional, as it dereferences without asking; the callers below test first. Values
  // outside 0 to 0xFFFF are kept out of the per-address sets.
  const auto address = [](const std::optional<std::int64_t>& v) { return *v >= 0 && *v <= 0xFFFF; };
  for (const auto& b : list) {
    // A disabled breakpoint leaves no trace in the watch, so enabling one takes effect only
    // through a new PublishWatch.
    if (b.Disabled) continue;
    // A memory condition below 0 holds where there is no such access:
    // such a breakpoint is looked at everywhere.
    bool below = false;
    for (const auto* v : {&b.WriteAddress, &b.WriteValue, &b.ReadAddress, &b.ReadValue, &b.Main, &b.Aux}) {
      below = below || (*v && **v < 0);
    }
    if (below) {
      w->everyInstruction = w->everyRead = w->everyWrite = true;
      continue;
    }
    // The address is the narrower filter and wins over the value. With WriteAddress 0x2000 and
    // WriteValue 5, just 0x2000 is marked; a write of 7 there is still reported, and ShouldBreak
    // compares the value. With the value alone any address may match, so all writes have to be
    // reported.
    if (b.WriteAddress) {
      if (address(b.WriteAddress)) w->write.set(static_cast<std::size_t>(*b.WriteAddress));
    } else if (b.WriteValue) {
      w->everyWrite = true;
    }
    if (b.ReadAddress) {
      if (address(b.ReadAddress)) w->read.set(static_cast<std::size_t>(*b.ReadAddress));
    } else if (b.ReadValue) {
      w->everyRead = true;
    }
    // Registers named beside a memory condition need no mark of their own: CheckBreakpoints hands
    // ShouldBreak the registers together with the access.
    if (b.HasMemoryCondition()) continue;
    // A PC condition limits the reports to one address, whatever other registers are named with
    // it. Without a PC, a register can take the wanted value after any instruction, so each one is
    // reported. A breakpoint with no condition at all marks nothing.
    if (b.ValuePC) {
      if (address(b.ValuePC)) w->pc.set(static_cast<std::size_t>(*b.ValuePC));
    } else if (b.ValueA || b.ValueX || b.ValueY || b.ValueSP || b.ValueP) {
      w->everyInstruction = true;
    }
  }
  return w;
}

}  // namespace

std::string StateJSON(const debugtypes::CPUState& s) { return StateObject(s).dump(); }

std::string DecodeJSON(const std::vector<CPUInstructionDecode>& list) {
  // Made an array up front, so that an empty list is sent as [] and not as null.
  json items = json::array();
  for (const auto& d : list) {
    items.push_back({{"Address", d.Address},
                     {"Bytes", d.Bytes},
                     {"Instruction", d.Instruction},
                     {"Cycles", d.Cycles},
                     {"Historic", d.Historic}});
  }
  return json{{"Instructions", items}}.dump();
}

namespace {

// Shared by the page's breakpoint list and the saved state; BreakpointFrom is its reader.
json BreakpointArray(const std::vector<CPUBreakpoint>& list) {
  json items = json::array();
  for (const auto& b : list) {
    // Stays null for a breakpoint without an action, which CheckBreakpoints treats as a plain
    // break.
    json action = nullptr;
    if (b.Action) {
      action = json::object();
      // Type 0 is left out, and BreakpointFrom falls back to 0 when the key is missing, so the
      // round trip keeps it.
      if (b.Action->Type != 0) action["Type"] = b.Action->Type;
      // Arg0 may hold one of several types; the visitor writes it as the matching JSON kind. An
      // empty argument (monostate) writes no key at all.
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (!std::is_same_v<T, std::monostate>) action["Arg0"] = v;
          },
          b.Action->Arg0);
    }
    items.push_back({{"Disabled", b.Disabled},
                     {"Ephemeral", b.Ephemeral},
                     {"ValueA", Optional(b.ValueA)},
                     {"ValueX", Optional(b.ValueX)},
                     {"ValueY", Optional(b.ValueY)},
                     {"ValuePC", Optional(b.ValuePC)},
                     {"ValueSP", Optional(b.ValueSP)},
                     {"ValueP", Optional(b.ValueP)},
                     {"WriteAddress", Optional(b.WriteAddress)},
                     {"WriteValue", Optional(b.WriteValue)},
                     {"ReadAddress", Optional(b.ReadAddress)},
                     {"ReadValue", Optional(b.ReadValue)},
                     {"Main", Optional(b.Main)},
                     {"Aux", Optional(b.Aux)},
                     {"Counter", b.Counter},
                     {"MaxCount", Optional(b.MaxCount)},
                     {"Action", action}});
  }
  return items;
}

// One shape with three uses: the reply to the page, the settings file and the Config part of
// state.json. UseSettingsFile matches the keys in any letter case, but DecodeState wants exactly
// this spelling.
json ConfigObject(const DebuggerConfig& c) {
  return json{{"CPUInstructionBacklog", c.CPUInstructionBacklog},
              {"CPUInstructionLookahead", c.CPUInstructionLookahead},
              {"CPUStateInterval", c.CPUStateInterval},
              {"ScreenRefreshMS", c.ScreenRefreshMS},
              {"CPURecordTiming", c.CPURecordTiming},
              {"FullCPURecord", c.FullCPURecord},
              {"BreakOnIllegalOp", c.BreakOnIllegalOp},
              {"BreakOnBRK", c.BreakOnBRK},
              {"SaveSettingsOnSubmit", c.SaveSettingsOnSubmit}};
}

}  // namespace

std::string BreakpointsJSON(const std::vector<CPUBreakpoint>& list) {
  return json{{"Breakpoints", BreakpointArray(list)}}.dump();
}

std::string ConfigJSON(const DebuggerConfig& c) { return ConfigObject(c).dump(); }

// Gives a quoted and escaped JSON string, which is what MessageJSON expects as a payload; bare
// text spliced in there would break the frame.
std::string TextJSON(const std::string& text) { return json(text).dump(); }

std::string LiveRewindJSON(const debugtypes::LiveRewindState& s) {
  return json{{"Enabled", s.Enabled},       {"CanResume", s.CanResume}, {"CanBack", s.CanBack},
              {"CanForward", s.CanForward}, {"TimeFactor", s.TimeFactor}, {"Backwards", s.Backwards},
              {"Block", s.Block},           {"TotalBlocks", s.TotalBlocks}}
      .dump();
}

// The payload must be valid JSON text already, and an empty one is sent as null. Type
// set-warp-response with the payload "Warp set", quotes included, gives
// {"Type":"set-warp-response","Payload":"Warp set","Ok":true}.
std::string MessageJSON(const std::string& type, const std::string& payloadJSON, bool ok) {
  // The payload is JSON already; it is spliced in, not parsed again.
  return "{\"Type\":" + json(type).dump() + ",\"Payload\":" + (payloadJSON.empty() ? "null" : payloadJSON) +
         ",\"Ok\":" + (ok ? "true" : "false") + "}";
}

Debugger::Debugger(Machines& machines)
    : machines_(machines), traceFolder_(files::GetUserPath("Documents/Ambrel", {"traces"})) {
  // The history is a ring whose size is the backlog setting. It starts filled with zeros, so
  // readers get a full-length list from the beginning.
  history_.assign(static_cast<std::size_t>(config_.CPUInstructionBacklog), 0);
}

// Detaching joins the screen task. A std::thread destroyed while still joinable ends the program.
Debugger::~Debugger() { Detach(); }

// Looks the core up afresh on each call, because a rebuilt slot has a new one. While detached
// (slot -1) it falls back to slot 0, so reads work without an attachment. The returned pointer
// keeps the core alive for as long as the caller holds it.
std::shared_ptr<Core6502> Debugger::CPU() const {
  const int s = slot_.load();
  return machines_.CPU(s < 0 ? 0 : s);
}

// The same fallback to slot 0 as in CPU().
memory::MemoryManagementUnit* Debugger::Unit() const {
  const int s = slot_.load();
  return machines_.Unit(s < 0 ? 0 : s);
}

interfaces::SlotRoles Debugger::Recorder() const {
  const int s = slot_.load();
  return machines_.Recorder(s < 0 ? 0 : s);
}

// Built from what the slot's recorder says now. The flag lets a caller claim that rewinding is
// enabled when the recorder is neither recording nor playing. Direction and speed are filled in
// during playback only; the block numbers keep their defaults.
debugtypes::LiveRewindState Debugger::LiveRewindState(bool enabled) const {
  debugtypes::LiveRewindState s;
  const interfaces::SlotRoles rec = Recorder();
  interfaces::RecordingControl* I = rec.Get<interfaces::RecordingControl>();
  const bool playing = I != nullptr && I->IsPlayingVideo();
  const bool recording = I != nullptr && I->IsRecordingVideo();
  s.Enabled = s.CanBack = enabled || recording || playing;
  s.CanForward = s.CanResume = playing;
  if (playing) {
    if (interfaces::Playable* p = I->GetPlayer()) {
      s.Backwards = p->IsBackwards();
      s.TimeFactor = p->GetTimeShift();
    }
  }
  return s;
}

void Debugger::PushLiveRewind(const debugtypes::LiveRewindState& s) {
  SendMessage("live-rewind-response", LiveRewindJSON(s), true);
}

void Debugger::Reset6502() {
  if (const std::shared_ptr<Core6502> cpu = CPU()) {
    // The address goes in before the request flag, so a core that sees the flag also sees the
    // address meant for this reset.
    cpu->ResetRequestedAddr.store(-1);
    cpu->ResetRequested.store(true);
  }
}

// Resets the machine first, then its core at the fixed entry 0xFAA6, and sets the breakpoints'
// counters back to 0.
void Debugger::AppleReset() {
  const int s = slot_.load();
  machines_.AppleReset(s < 0 ? 0 : s);
  if (const std::shared_ptr<Core6502> cpu = CPU()) {
    cpu->ResetRequestedAddr.store(0xFAA6);
    cpu->ResetRequested.store(true);
  }
  UpdateBreakpoints([](std::vector<CPUBreakpoint>& list) {
    for (auto& b : list) b.Counter = 0;
  });
}

void Debugger::SetWarp(double factor) {
  if (const std::shared_ptr<Core6502> cpu = CPU()) {
    cpu->SetWarpUser(factor);
    cpu->CalcTiming();
  }
}

// The recorder and the core are fetched before Detach, which sets the slot to -1; afterwards the
// lookups would answer for slot 0. ContinueCPU comes before it too, since Control sends nothing
// without a slot.
void Debugger::DetachFromPage() {
  const interfaces::SlotRoles rec = Recorder();
  if (interfaces::RecordingControl* I = rec.Get<interfaces::RecordingControl>()) {
    // A recording to a file is ended. A playback is turned into a live machine instead, with
    // SetNoResume called before BreakIntoVideo, the same order the stop-recording breakpoint uses.
    if (I->IsRecordingDiscVideo()) {
      I->StopRecording();
    } else if (I->IsPlayingVideo()) {
      if (interfaces::Playable* p = I->GetPlayer()) p->SetNoResume(true);
      I->BreakIntoVideo();
    }
  }
  ContinueCPU();
  const std::shared_ptr<Core6502> cpu = CPU();
  Detach();
  if (cpu != nullptr) {
    // Speed goes back to normal on the core held from before the detach, so the machine does not
    // keep a warp set from the page.
    settings::FastWarp.store(false);
    cpu->Warp = 1;
    cpu->UserWarp = 1;
    cpu->UserWarpMode = false;
  }
}

// Slots count from 0 here and from 1 in the texts: a missing CPU in slot 0 is reported as "no 6502
// in slot 1". The checks come before the lock and before any detaching, so a refused attach leaves
// the present attachment alone.
Error Debugger::AttachSlot(int slot) {
  if (slot < 0 || slot >= sb::kSlots) return Error("Failed to attach: no slot " + std::to_string(slot + 1));
  if (machines_.CPU(slot) == nullptr) return Error("Failed to attach: no 6502 in slot " + std::to_string(slot + 1));
  std::lock_guard<std::mutex> l(attachMu_);
  // Attached to that slot already: it stays attached and pauses. Detaching
  // first would let the core see no debugger for a moment and drop the
  // control requests that follow.
  if (attached_.load() && slot_.load() == slot) {
    Control("pause");
    return {};
  }
  // Also joins the previous screen task. Assigning a new thread to screen_ while the old one is
  // joinable would end the program.
  DetachLocked();
  // The slot has to be set before Follow and Control, which do nothing while it is negative.
  // attached_ follows only after the core is followed; until then Watched ignores reports and
  // SendMessage drops messages.
  slot_.store(slot);
  for (const int kind : kReportKinds) sb::Subscribe(slot, kind, this);
  // Forgets any core still held, so that Follow takes the slot's core as a first one and not as a
  // replacement.
  DropControlled();
  Follow(machines_.CPU(slot));
  attached_.store(true);
  // The core reports to the debugger for this slot only.
  settings::DebuggerAttachedSlot.store(slot + 1);
  // A playing recording is held where it stands (its CPU is the player's
  // to drive); otherwise the CPU pauses.
  const interfaces::SlotRoles rec = machines_.Recorder(slot);
  interfaces::RecordingControl* I = rec.Get<interfaces::RecordingControl>();
  const bool playing = I != nullptr && I->IsPlayingVideo();
  // Tells the screen task to send the live-rewind state later: for a playback and for a recording
  // to a file.
  const bool rewindNews = playing || (I != nullptr && I->IsRecordingDiscVideo());
  if (playing) {
    // A time shift of 0 holds the player. Control is not involved here, so the holding flag is set
    // by hand.
    if (interfaces::Playable* p = I->GetPlayer()) p->SetTimeShift(0);
    holding_.store(true);
  } else {
    Control("pause");
  }
  // Sends the switch list to the page, which works only because attached_ is already true.
  RequestSwitchStates();
  // Each attachment gets its own number, which the screen task keeps. If the counter stood at 4,
  // this task runs as 5; the detach moves it to 6 and the task sees that its time is over.
  const std::uint64_t attachment = attachment_.fetch_add(1) + 1;
  screen_ = std::thread([this, attachment, rewindNews, playing] { ScreenServer(attachment, rewindNews, !playing); });
  return {};
}

// For callers that do not hold attachMu_; AttachSlot, which does, calls DetachLocked directly.
void Debugger::Detach() {
  std::lock_guard<std::mutex> l(attachMu_);
  DetachLocked();
}

// Needs attachMu_ held. It must not be called with mu_, screenMu_ or socketMu_ held, because the
// join at the end waits for the screen task, which takes those locks. Calling it while detached is
// harmless: the slot part is skipped.
void Debugger::DetachLocked() {
  // Taken and cleared in one step. From here on Control sends nothing, while the old number is
  // still needed for the cleaning up below.
  const int slot = slot_.exchange(-1);
  attached_.store(false);
  attachment_.fetch_add(1);
  if (slot >= 0) {
    // The core returned here is the one that was followed, which may no longer be the one in the
    // slot.
    if (const std::shared_ptr<Core6502> cpu = DropControlled()) {
      sb::Unsubscribe(slot, cpu.get());
      // Still the slot's core (a rebuilt slot's first one no longer runs):
      // it stops watching, and its last history entries are kept.
      if (machines_.CPU(slot) == cpu) {
        cpu->SetWatcher(nullptr);
        cpu->PublishWatch(nullptr);
        std::lock_guard<std::mutex> l(mu_);
        TakeHistoryLocked(*cpu);
      }
    }
    sb::Unsubscribe(slot, this);
    // Cleared only if it still names this slot; the stored number is the slot plus one, and 0
    // stands for none.
    if (settings::DebuggerAttachedSlot.load() == slot + 1) settings::DebuggerAttachedSlot.store(0);
  }
  // The task sees the attachment over at its next turn (a screenshot it
  // waits for gives up within its own time-out).
  if (screen_.joinable()) screen_.join();
}

// Hands out a shared pointer, so a reader can finish with its picture while a newer one takes its
// place. It is null until the first picture has been taken.
std::shared_ptr<const std::string> Debugger::LastScreen() const {
  std::lock_guard<std::mutex> l(screenMu_);
  return lastScreen_;
}

// The picture is fetched and wrapped before screenMu_ is taken, so readers wait only for a pointer
// to be exchanged. An empty result leaves the previous picture in place.
void Debugger::UpdateScreenshot() {
  const int slot = slot_.load();
  if (slot < 0) return;
  std::string png = machines_.ScreenPNG(slot, std::chrono::milliseconds(250));
  if (png.empty()) return;
  auto shot = std::make_shared<const std::string>(std::move(png));
  std::lock_guard<std::mutex> l(screenMu_);
  lastScreen_ = std::move(shot);
}

// The body of the screen task, one per attachment. It first reports the pause that the attachment
// asked for, then sends a first picture, and then turns about once a millisecond until the
// attachment number changes. Waits inside it test the number too, as DetachLocked blocks until
// this returns.
void Debugger::ScreenServer(std::uint64_t attachment, bool rewindNews, bool pausing) {
  const auto current = [&] { return attachment_.load() == attachment; };
  const auto announce = [&] {
    UpdateScreenshot();
    // Only a path is sent; the picture itself waits in lastScreen_.
    if (current() && Socket() != nullptr) SendMessage("screen-update-response", TextJSON("/api/debug/screen/"), true);
  };
  // The page hears that the CPU it attached to has paused, with where.
  if (pausing) {
    // The pause is only a request, so the task waits for the core to reach it, up to kCPUWait.
    const auto until = std::chrono::steady_clock::now() + kCPUWait;
    std::shared_ptr<Core6502> cpu = CPU();
    while (current() && cpu != nullptr && cpu->RunState.load() != mos6502::kPaused &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (current() && cpu != nullptr && cpu->RunState.load() == mos6502::kPaused) {
      // Asked for without mu_: the core takes mu_ when it reports through Watched, and could not
      // answer while this task held it.
      const auto s = cpu->StateBetween(kRegisterWait);
      bool known = false;
      {
        std::lock_guard<std::mutex> l(mu_);
        if (s) cpu_ = *s;
        // An earlier report is good enough when the core did not answer now.
        known = cpu_.has_value();
      }
      // A core that serves no request (held inside a native routine) has
      // no state to tell yet; its first report will.
      if (current() && known) PushStateAndDecode("pause-response", false);
    }
  }
  announce();
  const auto start = std::chrono::steady_clock::now();
  auto last = start;
  while (current()) {
    // A slot that records to a file or plays back tells its live-rewind
    // state 2 s after the attachment.
    if (rewindNews && std::chrono::steady_clock::now() - start >= std::chrono::seconds(2)) {
      // Cleared so that the state is sent once per attachment.
      rewindNews = false;
      PushLiveRewind(LiveRewindState(false));
    }
    // Core and recorder are looked up anew each turn, as the slot may have been rebuilt since the
    // last one.
    const std::shared_ptr<Core6502> cpu = CPU();
    const interfaces::SlotRoles rec = Recorder();
    interfaces::RecordingControl* I = rec.Get<interfaces::RecordingControl>();
    const bool cpuRuns = cpu != nullptr && cpu->RunState.load() == mos6502::kRun;
    // During a playback the picture moves even if the core's run state is not kRun, so both cases
    // count as running.
    const bool running = cpuRuns || (I != nullptr && I->IsPlayingVideo());
    bool stateDue = false;
    std::chrono::milliseconds refresh{};
    {
      std::lock_guard<std::mutex> l(mu_);
      // Both intervals are read each turn, so a changed setting takes effect without attaching
      // again.
      refresh = std::chrono::milliseconds(config_.ScreenRefreshMS);
      // lastCPUState_ moves on only when OnState pushes a state. Until then the state stays due
      // and the request below is made again on each turn.
      stateDue = std::chrono::steady_clock::now() - lastCPUState_ > std::chrono::milliseconds(config_.CPUStateInterval);
    }
    // A running core reports its state when asked; paused and stepping it
    // reports after each instruction anyway.
    if (cpuRuns && stateDue && Socket() != nullptr) cpu->RequestState();
    if (running && std::chrono::steady_clock::now() - last > refresh) {
      announce();
      // Taken after the announcement, so the time spent on a screenshot is not counted against the
      // refresh interval.
      last = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Debugger::SetSocket(std::shared_ptr<http::WebSocket> socket) {
  // pageMu_ before socketMu_, the same order as in PageLeft; the other way round the two could
  // block each other for good.
  std::lock_guard<std::mutex> p(pageMu_);
  std::lock_guard<std::mutex> l(socketMu_);
  socket_ = std::move(socket);
}

void Debugger::PageLeft(const std::shared_ptr<http::WebSocket>& socket) {
  // Held throughout: a new page's SetSocket between the test and the
  // detach would be detached and dropped, and its attach left unanswered.
  // Not socketMu_: the detach waits for the screen task, which reads it.
  std::lock_guard<std::mutex> p(pageMu_);
  // A page that has been replaced by a newer one may close late; its socket is no longer the
  // current one, so the newer page's attachment stays.
  if (socket == nullptr || Socket() != socket) return;
  // Before the detach, because Control needs the slot. Otherwise the machine would stay paused
  // with no page to continue it.
  ContinueCPU();
  Detach();
  std::lock_guard<std::mutex> l(socketMu_);
  socket_ = nullptr;
}

// Returns its own reference, so the caller can send without holding socketMu_ while the socket is
// replaced.
std::shared_ptr<http::WebSocket> Debugger::Socket() const {
  std::lock_guard<std::mutex> l(socketMu_);
  return socket_;
}

// Drops the message quietly when nothing is attached or no page is connected. It takes socketMu_
// for a moment, so it must not be called with that lock held.
void Debugger::SendMessage(const std::string& type, const std::string& payloadJSON, bool ok) {
  if (!attached_.load()) return;
  if (const auto s = Socket()) s->Send(MessageJSON(type, payloadJSON, ok));
}

// The core the debugger has hooked itself to. CPU() gives the one in the slot now; the two differ
// between a rebuild and the next Follow.
std::shared_ptr<Core6502> Debugger::Controlled() const {
  std::lock_guard<std::mutex> l(controlledMu_);
  return controlledHold_;
}

// Clears the plain pointer that Watched compares against together with the owning one, both under
// controlledMu_. The caller receives the last reference held here and can still unhook the core
// with it.
std::shared_ptr<Core6502> Debugger::DropControlled() {
  std::lock_guard<std::mutex> l(controlledMu_);
  controlled_.store(nullptr);
  return std::move(controlledHold_);
}

// Hooks the debugger to the slot's present core and does nothing if that is the one already
// followed. Returns true only when it replaced an earlier core, which OnState takes as the sign of
// a rebuilt slot; the first core after an attach gives false.
bool Debugger::Follow(const std::shared_ptr<Core6502>& cpu) {
  const int slot = slot_.load();
  if (slot < 0 || cpu == nullptr) return false;
  std::shared_ptr<Core6502> before;
  {
    std::lock_guard<std::mutex> l(controlledMu_);
    if (controlledHold_ == cpu) return false;
    before = std::exchange(controlledHold_, cpu);
    controlled_.store(cpu.get());
  }
  // The core that went was unsubscribed by the slot's rebuild.
  if (before != nullptr) sb::Unsubscribe(slot, before.get());
  sb::Subscribe(slot, sb::CPUControlCommand, cpu.get());
  // The core watches from now on; its history counts from here.
  {
    std::lock_guard<std::mutex> l(mu_);
    // Entries the core made before being followed are not taken over.
    historySeen_ = cpu->HistoryCount();
  }
  // The watch is in place before the core learns of its watcher, so reporting starts with the
  // right filter.
  PublishWatch();
  cpu->SetWatcher(this);
  return before != nullptr;
}

void Debugger::Control(const std::string& action, std::map<std::string, std::any> data) {
  const int slot = slot_.load();
  if (slot < 0) return;
  // After a rebuild the new core is not yet subscribed to control messages; without this it would
  // miss the request.
  Follow(CPU());
  // holding_ remembers what the user last wanted. OnState uses it to keep a rebuilt core paused.
  if (action == "continue" || action == "continue-out") holding_.store(false);
  else if (action == "pause" || action == "step" || action == "step-over") holding_.store(true);
  sb::SendServiceBusMessage(slot, sb::CPUControlCommand, sb::CPUControlData{action, std::move(data)});
}

void Debugger::PauseCPU() { Control("pause"); }
void Debugger::ContinueCPU() { Control("continue"); }
void Debugger::ContinueCPUOut() { Control("continue-out"); }
void Debugger::StepCPU() { Control("step"); }

// Sends the stack pointer and PC as they are before the step. std::any is read back by its exact
// type, so both go out as 64-bit integers and the receiver has to ask for that type. Without a
// known state nothing is sent.
void Debugger::StepCPUOver() {
  const std::optional<debugtypes::CPUState> s = CPUStateNow();
  if (!s) return;
  Control("step-over", {{"sp-level", static_cast<std::int64_t>(s->SP)}, {"pc", static_cast<std::int64_t>(s->PC)}});
}

// Polls the run state until the predicate accepts it, then returns fresh registers. The second
// argument completes the error text, as in "CPU did not pause". The core is looked up once, so the
// wait follows the one present at the call.
Result<debugtypes::CPUState> Debugger::WaitFor(const std::function<bool(int)>& done, const char* what) {
  const std::shared_ptr<Core6502> cpu = CPU();
  if (!attached_.load() || cpu == nullptr) return Error("Not attached");
  const auto until = std::chrono::steady_clock::now() + kCPUWait;
  while (!done(cpu->RunState.load())) {
    if (std::chrono::steady_clock::now() >= until) return Error(std::string("CPU did not ") + what + " within 2 s");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (auto s = CPUStateNow()) return *s;
  return Error(std::string("CPU did not ") + what + " within 2 s");
}

Result<debugtypes::CPUState> Debugger::Pause() {
  PauseCPU();
  if (const std::shared_ptr<Core6502> cpu = CPU()) cpu->PauseNextRTS.store(false);
  return WaitFor([](int s) { return s == mos6502::kPaused; }, "pause");
}

// Done as soon as the state has left single stepping, whatever it changed to.
Result<debugtypes::CPUState> Debugger::Step() {
  StepCPU();
  return WaitFor([](int s) { return s != mos6502::kSingleStep; }, "step");
}

// Either stepping state counts as still on its way.
Result<debugtypes::CPUState> Debugger::StepOver() {
  StepCPUOver();
  return WaitFor([](int s) { return s != mos6502::kStepOver && s != mos6502::kSingleStep; }, "step over");
}

// Waits for the pause itself: the core runs on until it gets there, so having left some other
// state would prove nothing.
Result<debugtypes::CPUState> Debugger::StepOut() {
  ContinueCPUOut();
  return WaitFor([](int s) { return s == mos6502::kPaused; }, "reach an RTS");
}

// May wait up to kRegisterWait for the core and takes mu_ afterwards, so it must not be called
// with mu_ held.
std::optional<debugtypes::CPUState> Debugger::CPUStateNow() const {
  const std::shared_ptr<Core6502> cpu = CPU();
  if (cpu == nullptr) return std::nullopt;
  if (auto s = cpu->StateBetween(kRegisterWait)) return s;
  // A core that no loop serves now (its slot suspended, or a call that
  // ended unhalted) keeps the registers it last reported.
  std::lock_guard<std::mutex> l(mu_);
  return cpu_;
}

// Addresses wrap at 64 KB: 4 bytes from 0xFFFE come from 0xFFFE, 0xFFFF, 0x0000 and 0x0001. No
// core, or a count of 0 or less, gives an empty list.
std::vector<std::uint8_t> Debugger::ReadBlob(std::int64_t address, std::int64_t count) {
  std::vector<std::uint8_t> out;
  const std::shared_ptr<Core6502> cpu = CPU();
  if (cpu == nullptr || count <= 0) return out;
  out.reserve(static_cast<std::size_t>(count));
  // Peeked: reading for the page flips no soft switch and costs no cycle.
  for (std::int64_t i = 0; i < count; ++i) out.push_back(cpu->Bus().Peek(static_cast<std::uint16_t>((address + i) & 0xFFFF)));
  return out;
}

void Debugger::WriteBlob(std::int64_t address, const std::vector<std::uint8_t>& bytes) {
  const std::shared_ptr<Core6502> cpu = CPU();
  if (cpu == nullptr) return;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::int64_t a = (address + static_cast<std::int64_t>(i)) & 0xFFFF;
    // One byte at a time, so that each write is followed by its own breakpoint check with its own
    // address and value.
    cpu->Inject(a, {bytes[i]});
    // A write breakpoint fires on writes made from here too.
    if (attached_.load() && hasBreakpoints_.load()) CheckBreakpoints(true, a, bytes[i], -1, -1);
  }
}

// Names starting with "6502." set a register, others a setting. An unknown name of either kind
// changes nothing and is not an error.
Error Debugger::SetVal(const std::string& name, std::int64_t value) {
  if (name.rfind("6502.", 0) == 0) {
    const std::string r = name.substr(5);
    if (r != "a" && r != "x" && r != "y" && r != "p" && r != "pc" && r != "sp") return {};
    const std::shared_ptr<Core6502> cpu = CPU();
    if (cpu == nullptr) return Error("No CPU");
    // Made by the core between two instructions, so a running loop jumps
    // to a PC set here.
    const std::optional<debugtypes::CPUState> s = cpu->SetRegister(r, value, kRegisterWait);
    if (!s) return Error("CPU did not take the register within 0.5 s");
    std::lock_guard<std::mutex> l(mu_);
    // The last state is replaced only if there is one. IsRecording is carried over because TraceAt
    // uses it to choose between the recording's lines and the history.
    if (cpu_) {
      const bool recording = cpu_->IsRecording;
      cpu_ = *s;
      cpu_->IsRecording = recording;
    }
    return {};
  }
  bool save = false;
  {
    std::lock_guard<std::mutex> l(mu_);
    // Every setting but the look-ahead is written when so asked.
    save = SetSetting(name, value) && config_.SaveSettingsOnSubmit && name != "cpu-lookahead-lines";
  }
  // Called after mu_ is released, as PublishWatch and SaveConfig lock it themselves and std::mutex
  // cannot be locked twice by one thread. Just these two settings change what the core has to
  // watch for.
  if (name == "cpu-break-brk" || name == "cpu-break-ill") PublishWatch();
  if (save) (void)SaveConfig();
  return {};
}

// Needs mu_ held, since it changes config_ and may resize the history. False means an unknown
// name, which keeps SetVal from writing the file.
bool Debugger::SetSetting(const std::string& name, std::int64_t value) {
  DebuggerConfig& c = config_;
  if (name == "cpu-break-brk") c.BreakOnBRK = value != 0;
  else if (name == "cpu-break-ill") c.BreakOnIllegalOp = value != 0;
  else if (name == "cpu-update-ms") c.CPUStateInterval = value;
  else if (name == "save-on-submit") c.SaveSettingsOnSubmit = value != 0;
  else if (name == "cpu-full-record") c.FullCPURecord = value != 0;
  else if (name == "cpu-backlog-lines") {
    // Clamped because the ring is allocated to this size: 5000 becomes 1000, and -3 becomes 0,
    // which switches the history off.
    c.CPUInstructionBacklog = std::clamp<std::int64_t>(value, 0, 1000);
    ResizeHistory(static_cast<std::size_t>(c.CPUInstructionBacklog));
  } else if (name == "cpu-record-timing") {
    // 0 stands for the default of 10. The setting keeps other values as given, while the published
    // copy is limited: -5 stays -5 in the config, but the recorder gets 1.
    c.CPURecordTiming = value == 0 ? 10 : value;
    // The recorder logs the CPU state this many times per emulated second.
    settings::CPURecordTiming.store(static_cast<int>(std::clamp<std::int64_t>(c.CPURecordTiming, 1, 1 << 20)));
  }
  else if (name == "screen-refresh-ms") c.ScreenRefreshMS = value;
  else if (name == "cpu-lookahead-lines") c.CPUInstructionLookahead = std::clamp<std::int64_t>(value, 0, 1000);
  else return false;
  return true;
}

// Remembers the place even if no file is there yet, so that SaveConfig can create it. A missing,
// oversized or unreadable file leaves the settings as they are.
void Debugger::UseSettingsFile(std::string folder, std::string name) {
  const auto read = files::Files().ReadBytesViaProvider(folder, name);
  {
    std::lock_guard<std::mutex> l(mu_);
    settingsFolder_ = std::move(folder);
    settingsName_ = std::move(name);
  }
  if (read.error || read.record.Content.size() > kMaxStateJSON) return;  // the defaults stay
  // Text that does not parse becomes a null value, which the object test below turns away.
  const json j = utils::ParseOutsideJSON<json>(std::string_view(reinterpret_cast<const char*>(read.record.Content.data()),
                                                                  read.record.Content.size()))
                     .value_or(json());
  if (!j.is_object()) return;
  // Starts from the present settings, so a key missing from the file keeps its value.
  DebuggerConfig c = Config();
  for (const auto& item : j.items()) {
    // Named apart, not bound: the lambdas below take `value`.
    const json& value = item.value();
    std::string k = item.key();
    // Through unsigned char, because tolower is undefined for negative values and plain char may
    // be signed.
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    // A value of the wrong kind, such as 1.5 or "5" for a whole number, is passed over and the
    // rest of the file still counts.
    const auto number = [&](std::int64_t& field) {
      if (value.is_number_integer()) field = value.get<std::int64_t>();
    };
    const auto flag = [&](bool& field) {
      if (value.is_boolean()) field = value.get<bool>();
    };
    if (k == "cpuinstructionbacklog") number(c.CPUInstructionBacklog);
    else if (k == "cpuinstructionlookahead") number(c.CPUInstructionLookahead);
    else if (k == "cpustateinterval") number(c.CPUStateInterval);
    else if (k == "screenrefreshms") number(c.ScreenRefreshMS);
    else if (k == "cpurecordtiming") number(c.CPURecordTiming);
    else if (k == "fullcpurecord") flag(c.FullCPURecord);
    else if (k == "breakonillegalop") flag(c.BreakOnIllegalOp);
    else if (k == "breakonbrk") flag(c.BreakOnBRK);
    else if (k == "savesettingsonsubmit") flag(c.SaveSettingsOnSubmit);
  }
  // The same limits as in SetSetting. They have to be applied before SetConfig, which sizes the
  // history by the backlog.
  c.CPUInstructionBacklog = std::clamp<std::int64_t>(c.CPUInstructionBacklog, 0, 1000);
  c.CPUInstructionLookahead = std::clamp<std::int64_t>(c.CPUInstructionLookahead, 0, 1000);
  SetConfig(c);
}

// Copies what it needs under mu_ and writes after releasing it, so the core's reports do not wait
// for the disk. Without a file name there is nowhere to save, and that counts as success.
Error Debugger::SaveConfig() const {
  std::string folder, name, text;
  {
    std::lock_guard<std::mutex> l(mu_);
    folder = settingsFolder_;
    name = settingsName_;
    text = ConfigObject(config_).dump();
  }
  if (name.empty()) return {};
  (void)files::Files().MkdirViaProvider(folder);
  return files::Files().WriteBytesViaProvider(folder, name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Unrolls the ring and copies it right-aligned into one of the new size. A ring 30, 40, 10, 20
// that starts at index 2 reads 10, 20, 30, 40; size 2 keeps 30, 40, and size 6 gives 0, 0, 10, 20,
// 30, 40. An empty ring skips the first loop, so nothing is divided by zero.
void Debugger::ResizeHistory(std::size_t size) {
  // Under mu_: the most recent entries stay at the end.
  std::vector<int> old;
  for (std::size_t i = 0; i < history_.size(); ++i) old.push_back(history_[(historyStart_ + i) % history_.size()]);
  std::vector<int> fresh(size, 0);
  for (std::size_t i = 0; i < size && i < old.size(); ++i) fresh[size - 1 - i] = old[old.size() - 1 - i];
  history_ = std::move(fresh);
  historyStart_ = 0;
}

// Moves the PCs the core has noted since the last call into the ring. Needs mu_ held, and a core
// whose count historySeen_ belongs to.
void Debugger::TakeHistoryLocked(const Core6502& cpu) const {
  const std::uint64_t count = cpu.HistoryCount();
  // The core keeps its last kHistory entries only, so older ones are skipped. If that were 100,
  // with 250 seen and 400 counted, copying would start at 300.
  std::uint64_t i = std::max(historySeen_, count > Core6502::kHistory ? count - Core6502::kHistory : 0);
  // Advanced even when the history is switched off, so that enlarging it later does not bring in
  // old entries.
  historySeen_ = count;
  if (history_.empty()) return;
  for (; i < count; ++i) {
    // historyStart_ marks the oldest entry, which is the one to overwrite; moving the mark on
    // makes the new entry the youngest.
    history_[historyStart_] = cpu.HistoryAt(i);
    historyStart_ = (historyStart_ + 1) % history_.size();
  }
}

// Returns the PCs oldest first. After a rebuild the slot's core differs from the followed one and
// historySeen_ counts the old core's entries, so new ones are taken only when both are the same.
std::vector<int> Debugger::History() const {
  const std::shared_ptr<Core6502> cpu = Controlled();
  const bool current = cpu != nullptr && cpu == CPU();
  std::lock_guard<std::mutex> l(mu_);
  if (current) TakeHistoryLocked(*cpu);
  std::vector<int> out;
  for (std::size_t i = 0; i < history_.size(); ++i) out.push_back(history_[(historyStart_ + i) % history_.size()]);
  return out;
}

// "off" stops the trace, any other mode starts one. The result is a text for the user, also when
// nothing was done.
std::string Debugger::Trace(const std::string& mode) {
  const std::shared_ptr<Core6502> cpu = CPU();
  if (cpu == nullptr) return "No CPU";
  if (mode == "off") {
    cpu->StopTrace();
    return "Trace disabled.";
  }
  if (settings::TraceCPU.load()) return "Already tracing...";
  std::string folder;
  {
    std::lock_guard<std::mutex> l(mu_);
    folder = traceFolder_;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Named by the seconds since 1970, so traces started at different seconds get files of their
  // own.
  const std::string path = folder + "/" + fmt::Sprintf("ambrel-cpu-trace-%d.log", static_cast<std::int64_t>(std::time(nullptr)));
  (void)cpu->StartTrace(path);
  return "Tracing to " + path;
}

void Debugger::SetTraceFolder(std::string folder) {
  std::lock_guard<std::mutex> l(mu_);
  traceFolder_ = std::move(folder);
}

void Debugger::ToggleCPUFlag(const std::string& letter) {
  const std::shared_ptr<Core6502> cpu = CPU();
  if (cpu == nullptr) return;
  // The bits of the 6502 status register. Bit 0x20 has no letter here. With P at 0x30, "C" gives
  // 0x31, and a second "C" gives 0x30 again. An unknown letter changes nothing and just reports
  // the registers.
  static const std::map<std::string, int> kBits = {{"N", 0x80}, {"V", 0x40}, {"B", 0x10}, {"D", 0x08},
                                                   {"I", 0x04}, {"Z", 0x02}, {"C", 0x01}};
  const auto it = kBits.find(letter);
  // Flipped by the core between two instructions. Before any report the
  // payload is the core's registers as they stand.
  std::optional<debugtypes::CPUState> now =
      it != kBits.end() ? cpu->SetRegister("p", it->second, kRegisterWait, true) : cpu->StateBetween(kRegisterWait);
  debugtypes::CPUState s;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (cpu_) {
      // Only P is taken over; the rest of the reply stays as last reported.
      if (now) cpu_->P = now->P;
      s = *cpu_;
    } else if (now) {
      s = *now;
    }
  }
  SendMessage("cpu-flag-response", StateJSON(s), true);
}

bool Debugger::SendKey(std::int64_t code) {
  const int s = slot_.load();
  return machines_.SendKey(s < 0 ? 0 : s, code);
}

// Lists count instructions from the address on. History lines come first and count too: with 3 of
// them and a count of 10, 7 are decoded from the address.
std::vector<CPUInstructionDecode> Debugger::DecodeFrom(std::int64_t address, std::int64_t count, bool withHistory) {
  std::vector<CPUInstructionDecode> out;
  const std::shared_ptr<Core6502> cpu = CPU();
  if (cpu == nullptr || count <= 0) return out;
  const auto decode = [&](std::int64_t at, bool historic) {
    const auto d = cpu->DecodeInstruction(at & 0xFFFF);
    out.push_back({at & 0xFFFF, d.bytes, d.text, d.cycles, historic});
    // Steps by at least one byte, so an opcode without decoded bytes cannot hold the listing at
    // one address.
    return static_cast<std::int64_t>(d.bytes.empty() ? 1 : d.bytes.size());
  };
  if (withHistory) {
    for (const int a : History()) {
      if (static_cast<std::int64_t>(out.size()) >= count) break;
      decode(a, true);
    }
  }
  while (static_cast<std::int64_t>(out.size()) < count) address += decode(address, false);
  return out;
}

// Asks the core for its PC, so it belongs on tasks other than the core's own; there, TraceAt is
// called with the PC already known.
std::optional<std::vector<CPUInstructionDecode>> Debugger::GetInstructionTrace(std::int64_t backlog, std::int64_t lookahead) {
  const std::optional<debugtypes::CPUState> s = CPUStateNow();
  if (!s) return std::nullopt;
  return TraceAt(s->PC, backlog, lookahead);
}

std::optional<std::vector<CPUInstructionDecode>> Debugger::TraceAt(std::int64_t pc, std::int64_t backlog,
                                                                   std::int64_t lookahead) {
  const std::shared_ptr<Core6502> cpu = CPU();
  if (cpu == nullptr) return std::nullopt;
  // The backlog, the current line and the look-ahead: 10 and 20 make 31 lines.
  const std::int64_t n = backlog + lookahead + 1;
  std::vector<CPUInstructionDecode> out;
  // A state from a playing recording: the lines around it are the
  // recording's own synchronisation points.
  bool recorded = false;
  {
    std::lock_guard<std::mutex> l(mu_);
    recorded = cpu_ && cpu_->IsRecording;
  }
  const interfaces::SlotRoles rec = recorded ? Recorder() : interfaces::SlotRoles{};
  interfaces::RecordingControl* I = rec.Get<interfaces::RecordingControl>();
  interfaces::Playable* player = I != nullptr && I->IsPlayingVideo() ? I->GetPlayer() : nullptr;
  if (player != nullptr) {
    // Sized in advance, because the player may know fewer points than asked for. Lines it cannot
    // fill stay empty, and the current one still sits at index backlog.
    out.resize(static_cast<std::size_t>(n));
    const auto decodeAt = [&](std::size_t i, int at, bool historic) {
      const auto d = cpu->DecodeInstruction(at < 0 ? 0 : at & 0xFFFF);
      out[i] = {at < 0 ? 0 : at & 0xFFFF, d.bytes, d.text, d.cycles, historic};
    };
    const auto before = player->GetLastNSyncs(static_cast<int>(backlog), static_cast<int>(pc));
    for (std::size_t i = 0; i < before.size() && i < static_cast<std::size_t>(backlog); ++i) decodeAt(i, before[i], true);
    decodeAt(static_cast<std::size_t>(backlog), static_cast<int>(pc), false);
    const auto after = player->GetNextNSyncs(static_cast<int>(lookahead), static_cast<int>(pc));
    for (std::size_t i = 0; i < after.size() && i < static_cast<std::size_t>(lookahead); ++i)
      decodeAt(static_cast<std::size_t>(backlog) + 1 + i, after[i], true);
    return out;
  }
  const std::vector<int> hist = History();
  for (std::int64_t i = 0; i < n; ++i) {
    // History lines first, then decoding from the PC. The total stays the same when the history is
    // short: with 5 entries, a backlog of 10 and a look-ahead of 4, 5 historic lines are followed
    // by 10 from the PC.
    if (i < static_cast<std::int64_t>(hist.size()) && i < backlog) {
      const auto d = cpu->DecodeInstruction(hist[static_cast<std::size_t>(i)]);
      out.push_back({hist[static_cast<std::size_t>(i)], d.bytes, d.text, d.cycles, true});
    } else {
      const auto d = cpu->DecodeInstruction(pc & 0xFFFF);
      out.push_back({pc, d.bytes, d.text, d.cycles, false});
      pc += static_cast<std::int64_t>(d.bytes.empty() ? 1 : d.bytes.size());
    }
  }
  return out;
}

DebuggerConfig Debugger::Config() const {
  std::lock_guard<std::mutex> l(mu_);
  return config_;
}

void Debugger::SetConfig(const DebuggerConfig& config) {
  {
    std::lock_guard<std::mutex> l(mu_);
    config_ = config;
    // A negative backlog cast to an unsigned size would ask for an enormous ring, so it counts as
    // 0.
    ResizeHistory(static_cast<std::size_t>(std::max<std::int64_t>(0, config_.CPUInstructionBacklog)));
  }
  PublishWatch();
}

// publishMu_ covers both the building and the handing over. Otherwise, of two calls at once, the
// one with the older breakpoints could publish last. It takes mu_ itself, so callers must have
// released that.
void Debugger::PublishWatch() {
  std::lock_guard<std::mutex> p(publishMu_);
  const std::shared_ptr<Core6502> cpu = Controlled();
  // A core that has left the slot gets no watch; Follow publishes one when it takes up the new
  // core.
  if (cpu == nullptr || cpu != CPU()) return;
  std::shared_ptr<const mos6502::DebugWatch> watch;
  {
    std::lock_guard<std::mutex> l(mu_);
    watch = WatchOf(breakpoints_, config_);
  }
  cpu->PublishWatch(std::move(watch));
}

std::vector<CPUBreakpoint> Debugger::Breakpoints() const {
  std::lock_guard<std::mutex> l(mu_);
  return breakpoints_;
}

// Runs the change on a copy and puts it in place only once it is finished, so an exception leaves
// the list as it was. The callback runs under mu_ and must not call methods that lock it.
// hasBreakpoints_ lets the memory paths skip an empty list without a lock.
void Debugger::UpdateBreakpoints(const std::function<void(std::vector<CPUBreakpoint>&)>& change) {
  {
    std::lock_guard<std::mutex> l(mu_);
    std::vector<CPUBreakpoint> list = breakpoints_;
    change(list);
    breakpoints_ = std::move(list);
    hasBreakpoints_.store(!breakpoints_.empty());
  }
  PublishWatch();
}

// Empties the stored text, so each message is handed out once.
std::string Debugger::TakeLastBPMessage() {
  std::lock_guard<std::mutex> l(mu_);
  std::string out;
  out.swap(lastBPMessage_);
  return out;
}

// Stops the machine from within the core's own reports by setting its state directly, without a
// message over the bus. A playback is held through its player instead, and the core's run state is
// then left alone.
void Debugger::Hold() {
  holding_.store(true);
  const interfaces::SlotRoles rec = Recorder();
  if (interfaces::RecordingControl* I = rec.Get<interfaces::RecordingControl>(); I != nullptr && I->IsPlayingVideo()) {
    if (interfaces::Playable* p = I->GetPlayer()) {
      p->SetTimeShift(0);
      return;
    }
  }
  if (const std::shared_ptr<Core6502> cpu = CPU()) cpu->RunState.store(mos6502::kPaused);
}

// Two messages, the registers first and the reason after them.
void Debugger::PushPause(const std::string& breakText) {
  debugtypes::CPUState s;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (cpu_) s = *cpu_;
  }
  SendMessage("pause-response", StateJSON(s), true);
  SendMessage("break-response", TextJSON(breakText), true);
}

void Debugger::PushStateAndDecode(const char* type, bool onCore) {
  // Nothing is made that no page would get.
  if (!attached_.load() || Socket() == nullptr) return;
  debugtypes::CPUState s;
  std::int64_t backlog = 0, lookahead = 0;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (cpu_) s = *cpu_;
    backlog = config_.CPUInstructionBacklog;
    lookahead = config_.CPUInstructionLookahead;
  }
  // The registers go first and the listing second. The listing may be missing, when the core
  // cannot be asked for its PC.
  SendMessage(type, StateJSON(s), true);
  // On the core's task the registers stand still; elsewhere they are asked for.
  const std::optional<std::vector<CPUInstructionDecode>> list =
      onCore ? TraceAt(s.PC, backlog, lookahead) : GetInstructionTrace(backlog, lookahead);
  if (list) SendMessage("decode-response", DecodeJSON(*list), true);
}

void Debugger::PushSwitches() {
  json items = json::array();
  {
    std::lock_guard<std::mutex> l(mu_);
    // Memory switches before video switches in one list; a list that has not arrived yet is left
    // out.
    for (const auto* list : {&swmem_, &swvid_}) {
      if (*list) {
        for (const auto& i : **list) items.push_back(SwitchObject(i));
      }
    }
  }
  SendMessage("switch-video-response", json{{"Switches", items}}.dump(), true);
}

void Debugger::RequestSwitchStates() {
  const int slot = slot_.load();
  if (slot < 0) return;
  // Both lists are fetched without mu_ and then stored together, so a reader under mu_ cannot see
  // one new and one old.
  auto lists = machines_.Switches(slot);
  if (!lists) return;
  {
    std::lock_guard<std::mutex> l(mu_);
    swmem_ = std::move(lists->Memory);
    swvid_ = std::move(lists->Video);
  }
  PushSwitches();
}

void Debugger::ToggleSoftSwitch(const std::string& name) {
  const int slot = slot_.load();
  if (slot >= 0) machines_.ToggleSwitch(slot, name);
}

// Called by the followed core for what its watch picks out. The pointer test turns away a core
// that has been replaced or dropped, whose reports no longer concern this slot. In the memory
// cases, -1 stands for the access that did not happen.
void Debugger::Watched(Core6502& cpu, mos6502::WatchEvent event, int address, int value) {
  if (!attached_.load() || controlled_.load() != &cpu) return;
  switch (event) {
    case mos6502::WatchEvent::kInstruction:
      OnState(cpu.State(), true);
      break;
    case mos6502::WatchEvent::kRead:
      if (hasBreakpoints_.load()) CheckBreakpoints(true, -1, -1, address, value);
      break;
    case mos6502::WatchEvent::kWrite:
      if (hasBreakpoints_.load()) CheckBreakpoints(true, address, value, -1, -1);
      break;
    case mos6502::WatchEvent::kPaused: {
      // The last state is the core's as it stopped, pushed with the reply
      // of whoever paused it.
      holding_.store(true);
      std::lock_guard<std::mutex> l(mu_);
      TakeHistoryLocked(cpu);
      cpu_ = cpu.State();
      break;
    }
  }
}

// Handles one reported state: notes it, sends it if due, then tests the pausing settings and the
// breakpoints. watched is true when the core reports to its watcher and false when the state came
// over the bus.
void Debugger::OnState(const debugtypes::CPUState& state, bool watched) {
  const std::shared_ptr<Core6502> cpu = CPU();
  if (cpu == nullptr) return;
  // The slot was rebuilt under the debugger: its new core starts at its
  // reset entry, running. A CPU the debugger held stays held, so that the
  // page sees the restart and what it sets next is not lost to it.
  if (Follow(cpu) && holding_.load()) cpu->RunState.store(mos6502::kPaused);
  // Read after the possible hold above, so that a rebuilt core held there is already treated as
  // paused.
  const int runState = cpu->RunState.load();
  if (runState != mos6502::kRun) holding_.store(true);
  const auto now = std::chrono::steady_clock::now();
  bool push = false;
  bool breakOnBRK = false, breakOnIllegal = false;
  {
    std::lock_guard<std::mutex> l(mu_);
    // A watched core keeps its own list of PCs. For a state from the bus, the PC of the previous
    // state is noted instead, which has to happen before cpu_ is overwritten.
    if (watched) {
      TakeHistoryLocked(*cpu);
    } else if (!history_.empty() && cpu_) {
      history_[historyStart_] = cpu_->PC;
      historyStart_ = (historyStart_ + 1) % history_.size();
    }
    cpu_ = state;
    const bool due = now - lastCPUState_ > std::chrono::milliseconds(config_.CPUStateInterval);
    // A stopped or stepping CPU sends each state. A running one sends when forced or when
    // CPUStateInterval has passed, which keeps the page from being flooded.
    push = state.ForceUpdate || runState != mos6502::kRun || due;
    if (push) lastCPUState_ = now;
    breakOnBRK = config_.BreakOnBRK;
    breakOnIllegal = config_.BreakOnIllegalOp;
  }
  if (push) PushStateAndDecode(runState == mos6502::kPaused ? "pause-response" : "state-response", true);

  // Peeked, so that watching the machine never changes it.
  const int pc = state.PC & 0xFFFF;
  const int opcode = cpu->Bus().Peek(static_cast<std::uint16_t>(pc));
  // A stop by a setting returns at once, so breakpoints on the same instruction are not tested for
  // this report.
  if (opcode == 0x00 && breakOnBRK) {
    Hold();
    PushPause(fmt::Sprintf("CPU Paused at $%.4x (Settings/Break on BRK)", pc));
    return;
  }
  if (opcode != 0x00 && Undocumented(*cpu, opcode) && breakOnIllegal) {
    Hold();
    PushPause(fmt::Sprintf("CPU Paused at $%.4x (Settings/Break on Illegal opcode: $%.2x)", pc, opcode));
    return;
  }
  // No memory access belongs to this report, which the four -1 say.
  if (hasBreakpoints_.load()) CheckBreakpoints(false, -1, -1, -1, -1);
}

// Tests the breakpoints against the core's present registers and one memory access, and carries
// out the action of each that matches. With memoryOnly, those without a memory condition are
// passed over, as OnState tests them per instruction; otherwise a single write could set them off
// as well.
void Debugger::CheckBreakpoints(bool memoryOnly, std::int64_t writeAddress, std::int64_t writeValue,
                                std::int64_t readAddress, std::int64_t readValue) {
  const std::shared_ptr<Core6502> cpu = CPU();
  if (cpu == nullptr) return;
  // Bank flags of the accessed page in the slot's write or read mapping;
  // -1 for no access.
  std::int64_t main = -1, aux = -1;
  if (writeAddress != -1 || readAddress != -1) {
    // An access did take place, so the flags are 0 or 1 from here on, and 0 for both if the slot
    // has no memory unit.
    main = aux = 0;
    if (const memory::MemoryManagementUnit* unit = Unit()) {
      const auto [m, x] = writeAddress != -1 ? MemoryBanks(*unit, writeAddress, Access::kWrite)
                                              : MemoryBanks(*unit, readAddress, Access::kRead);
      main = m ? 1 : 0;
      aux = x ? 1 : 0;
    }
  }
  bool spent = false;  // an ephemeral breakpoint acted
  // Goes by index and takes mu_ anew for each entry. The actions below lock it themselves, and the
  // list may change in between, so the size is tested again each time.
  for (std::size_t i = 0;; ++i) {
    CPUBreakpoint hit;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (i >= breakpoints_.size()) break;
      CPUBreakpoint& b = breakpoints_[i];
      if (memoryOnly && !b.HasMemoryCondition()) continue;
      if (!b.ShouldBreak(cpu->PC, cpu->A, cpu->X, cpu->Y, cpu->SP, cpu->P, writeAddress, writeValue, readAddress,
                         readValue, main, aux)) {
        continue;
      }
      // An ephemeral breakpoint acts once and then stays in the list as an ordinary disabled one.
      if (b.Ephemeral) {
        b.Disabled = true;
        b.Ephemeral = false;
        spent = true;
      }
      const int type = b.Action ? b.Action->Type : kBreak;
      if (type == kCount) ++b.Counter;
      if (type == kMessage) {
        if (const auto* t = std::get_if<std::string>(&b.Action->Arg0)) lastBPMessage_ = *t;
      }
      // The copy is made after the counter went up, so the text shown for it has the new count.
      // The action works on this copy, without the lock.
      hit = b;
    }
    const int type = hit.Action ? hit.Action->Type : kBreak;
    switch (type) {
      // The loop goes on after a stop, so further breakpoints that match the same moment still
      // count, log or send their own message.
      case kBreak: {
        const interfaces::SlotRoles rec = Recorder();
        interfaces::RecordingControl* I = rec.Get<interfaces::RecordingControl>();
        const bool playing = !memoryOnly && I != nullptr && I->IsPlayingVideo();
        Hold();
        PushPause(fmt::Sprintf(memoryOnly ? "Stopped at $%.4x (%s)"
                               : playing  ? "Recording Paused by breakpoint at $%.4x (%s)"
                                          : "CPU Paused by breakpoint at $%.4x (%s)",
                               cpu->PC, hit.String()));
        break;
      }
      case kStartRecording:
        if (const interfaces::SlotRoles rec = Recorder(); auto* I = rec.Get<interfaces::RecordingControl>()) {
          // A playback is left first, so that the live machine is what gets recorded. A recording
          // to a file already under way is not disturbed.
          if (I->IsPlayingVideo()) I->BreakIntoVideo();
          if (!I->IsRecordingDiscVideo()) {
            I->StopRecording();
            I->RecordToggle(Config().FullCPURecord);
          }
        }
        break;
      case kStopRecording:
        if (const interfaces::SlotRoles rec = Recorder(); auto* I = rec.Get<interfaces::RecordingControl>()) {
          if (I->IsPlayingVideo()) {
            if (interfaces::Playable* p = I->GetPlayer()) p->SetNoResume(true);
            I->BreakIntoVideo();
          }
          I->StopRecording();
        }
        PushLiveRewind({});
        break;
      case kChime:
        machines_.Beep(slot_.load() < 0 ? 0 : slot_.load());
        break;
      case kStartTrace:
        Trace("on");
        break;
      case kStopTrace:
        Trace("off");
        break;
      // Does what a JSR would do, with the return address just before the following instruction.
      // At $0300 with a 3-byte instruction, $0302 is pushed, high byte first; RTS adds one and
      // goes on at $0303.
      case kCallSubroutine:
        if (const auto* to = std::get_if<std::int64_t>(&hit.Action->Arg0)) {
          const int op = cpu->Bus().Peek(static_cast<std::uint16_t>(cpu->PC));
          const auto& entry = cpu->Opref[static_cast<std::size_t>(op)];
          if (!entry.Defined()) break;
          const std::int64_t r = cpu->PC + entry.GetBytes() - 1;
          cpu->Push((r >> 8) & 0xFF);
          cpu->Push(r & 0xFF);
          cpu->PC = *to & 0xFFFF;
        }
        break;
      case kSetSpeed:
        if (const auto* f = std::get_if<double>(&hit.Action->Arg0)) {
          cpu->SetWarpUser(*f);
          cpu->CalcTiming();
          SendMessage("set-warp-response", TextJSON("Warp set"), true);
        }
        break;
      case kLogToTrace: {
        const auto* t = std::get_if<std::string>(&hit.Action->Arg0);
        cpu->LogToTrace("debugger: " + (t ? *t : fmt::Sprintf("breakpoint reached at $%4x", cpu->PC)));
        break;
      }
      default:  // message and count were done above
        break;
    }
  }
  // Once, after the loop: the breakpoints disabled above drop out of the core's watch.
  if (spent) PublishWatch();
}

// Receives the subscribed events. The pointer form of any_cast gives null for a payload of another
// type, so such an event is ignored. Each request gets the same empty answer.
std::pair<sb::ServiceBusResponse, bool> Debugger::HandleServiceBusRequest(const sb::ServiceBusRequest& request) {
  switch (request.Type) {
    case sb::CPUStateEvent:
      // Passed on as not watched, so OnState adds the history entry itself.
      if (const auto* s = std::any_cast<debugtypes::CPUState>(&request.Payload); s && attached_.load()) {
        OnState(*s, false);
      }
      break;
    case sb::MemorySwitchesEvent:
    case sb::VideoSwitchesEvent:
      if (const auto* list = std::any_cast<std::vector<debugtypes::SoftSwitchInfo>>(&request.Payload)) {
        {
          std::lock_guard<std::mutex> l(mu_);
          (request.Type == sb::MemorySwitchesEvent ? swmem_ : swvid_) = *list;
        }
        PushSwitches();
      }
      break;
    case sb::CPUWriteEvent:
      if (const auto* w = std::any_cast<debugtypes::CPUMemoryWrite>(&request.Payload); w && hasBreakpoints_.load()) {
        CheckBreakpoints(true, w->Address, w->Value, -1, -1);
      }
      break;
    case sb::CPUReadEvent:
      if (const auto* r = std::any_cast<debugtypes::CPUMemoryRead>(&request.Payload); r && hasBreakpoints_.load()) {
        CheckBreakpoints(true, -1, -1, r->Address, r->Value);
      }
      break;
    case sb::LiveRewindEvent:
      if (const auto* s = std::any_cast<debugtypes::LiveRewindState>(&request.Payload)) PushLiveRewind(*s);
      break;
    default:
      break;
  }
  sb::ServiceBusResponse r;
  r.Type = static_cast<sb::ServiceBusRequestType>(0);
  return {r, true};
}

// Works on slot 0 while detached. The map is cleared after the change of mode and bank, so that
// counts from before do not mix with new ones.
bool Debugger::SetHeatMap(int mode, int bank) {
  const int slot = slot_.load();
  memory::MemoryManagementUnit* unit = machines_.Unit(slot < 0 ? 0 : slot);
  if (unit == nullptr) return false;
  unit->HeatMapBank = bank;
  unit->HeatMapMode = mode;
  unit->ClearHeatMap();
  return true;
}

// Reading changes the map: it is cooled after each copy, so two readers would influence each
// other's picture.
std::optional<std::vector<int>> Debugger::TakeHeatMap() {
  const int slot = slot_.load();
  memory::MemoryManagementUnit* unit = machines_.Unit(slot < 0 ? 0 : slot);
  if (unit == nullptr) return std::nullopt;
  std::vector<int> map(256);
  for (int i = 0; i < 256; ++i) map[static_cast<std::size_t>(i)] = unit->HeatMap(i);
  unit->CoolHeatMap();
  return map;
}

namespace {

// A list that never arrived is written as null and an empty one as []; SwitchesFrom keeps the two
// apart.
json SwitchArray(const std::optional<std::vector<debugtypes::SoftSwitchInfo>>& list) {
  if (!list) return nullptr;
  json items = json::array();
  for (const auto& i : *list) items.push_back(SwitchObject(i));
  return items;
}

// A number of a saved state that its field cannot hold (a huge float
// among them) refuses the state rather than being cast past its range.
struct OutOfRangeNumber {
  // The name of the field, quoted in DecodeState's error text.
  std::string key;
};

// A missing key gives the fallback; a present value that does not fit T throws. T follows from the
// fallback, so -1 reads an int, and 64-bit fields have to name their type.
template <class T>
T WholeAt(const json& o, const char* key, T fallback) {
  const auto it = o.find(key);
  if (it == o.end()) return fallback;
  if (auto v = utils::JSONWhole<T>(*it)) return *v;
  throw OutOfRangeNumber{key};
}

// Anything but an array means no list. An entry that is not an object makes value() throw a json
// exception, which DecodeState turns into its error.
std::optional<std::vector<debugtypes::SoftSwitchInfo>> SwitchesFrom(const json& j) {
  if (!j.is_array()) return std::nullopt;
  std::vector<debugtypes::SoftSwitchInfo> out;
  for (const auto& i : j) {
    debugtypes::SoftSwitchInfo s;
    s.Name = i.value("Name", "");
    s.Enabled = i.value("Enabled", false);
    s.EnabledText = i.value("EnabledText", "");
    s.DisabledText = i.value("DisabledText", "");
    s.EnableAddress = WholeAt(i, "EnableAddress", -1);
    s.DisableAddress = WholeAt(i, "DisableAddress", -1);
    s.StatusAddress = WholeAt(i, "StatusAddress", -1);
    out.push_back(std::move(s));
  }
  return out;
}

// Null, a missing key or a value that is no number means no condition. A number too large for the
// field still refuses the whole state.
std::optional<std::int64_t> OptionalFrom(const json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  return WholeAt<std::int64_t>(j, key, 0);
}

CPUBreakpoint BreakpointFrom(const json& j) {
  CPUBreakpoint b;
  b.Disabled = j.value("Disabled", false);
  b.Ephemeral = j.value("Ephemeral", false);
  b.ValueA = OptionalFrom(j, "ValueA");
  b.ValueX = OptionalFrom(j, "ValueX");
  b.ValueY = OptionalFrom(j, "ValueY");
  b.ValuePC = OptionalFrom(j, "ValuePC");
  b.ValueSP = OptionalFrom(j, "ValueSP");
  b.ValueP = OptionalFrom(j, "ValueP");
  b.WriteAddress = OptionalFrom(j, "WriteAddress");
  b.WriteValue = OptionalFrom(j, "WriteValue");
  b.ReadAddress = OptionalFrom(j, "ReadAddress");
  b.ReadValue = OptionalFrom(j, "ReadValue");
  b.Main = OptionalFrom(j, "Main");
  b.Aux = OptionalFrom(j, "Aux");
  b.Counter = WholeAt<std::int64_t>(j, "Counter", 0);
  b.MaxCount = OptionalFrom(j, "MaxCount");
  if (const auto a = j.find("Action"); a != j.end() && a->is_object()) {
    BreakpointAction action;
    action.Type = WholeAt(*a, "Type", 0);
    // The argument is read back as the kind its action needs.
    if (const auto arg = a->find("Arg0"); arg != a->end()) {
      // A number is accepted only for the two actions that use one. Elsewhere it is dropped and
      // Arg0 stays empty, and CheckBreakpoints then skips what needs the argument.
      if (action.Type == kCallSubroutine && arg->is_number()) action.Arg0 = WholeAt<std::int64_t>(*a, "Arg0", 0);
      else if (action.Type == kSetSpeed && arg->is_number()) action.Arg0 = ActionSpeed(arg->get<double>());
      else if (arg->is_string()) action.Arg0 = arg->get<std::string>();
    }
    b.Action = action;
  }
  return b;
}

}  // namespace

// Takes the newest PCs from the core as History does, but reads the ring directly: History locks
// mu_, which is held here.
std::string Debugger::EncodeState() const {
  const std::shared_ptr<Core6502> cpu = Controlled();
  const bool current = cpu != nullptr && cpu == CPU();
  std::lock_guard<std::mutex> l(mu_);
  if (current) TakeHistoryLocked(*cpu);
  json history = json::array();
  for (std::size_t i = 0; i < history_.size(); ++i) history.push_back(history_[(historyStart_ + i) % history_.size()]);
  return json{{"Config", ConfigObject(config_)},
              {"CPU", cpu_ ? StateObject(*cpu_) : json(nullptr)},
              {"SWMEM", SwitchArray(swmem_)},
              {"SWVID", SwitchArray(swvid_)},
              {"Breakpoints", BreakpointArray(breakpoints_)},
              {"LastPC", history},
              {"LastBPMessage", lastBPMessage_}}
      .dump();
}

// Decodes into local values first and takes mu_ only when nothing can be refused any more, so an
// error leaves the debugger's state untouched. Config is required; the other parts may be missing.
Error Debugger::DecodeState(const std::string& text) {
  auto parsed = utils::ParseOutsideJSON<json>(text);
  if (!parsed) return Error("state.json is not a debug state: " + parsed.error().message());
  const json j = std::move(*parsed);
  if (!j.is_object()) return Error("state.json is not a debug state");
  const auto config = j.find("Config");
  if (config == j.end() || !config->is_object()) return Error("state.json has no Config");
  try {
    DebuggerConfig c;
    c.CPUInstructionBacklog = std::clamp<std::int64_t>(WholeAt(*config, "CPUInstructionBacklog", c.CPUInstructionBacklog), 0, 1000);
    c.CPUInstructionLookahead = std::clamp<std::int64_t>(WholeAt(*config, "CPUInstructionLookahead", c.CPUInstructionLookahead), 0, 1000);
    c.CPUStateInterval = WholeAt(*config, "CPUStateInterval", c.CPUStateInterval);
    c.ScreenRefreshMS = WholeAt(*config, "ScreenRefreshMS", c.ScreenRefreshMS);
    c.CPURecordTiming = config->value("CPURecordTiming", c.CPURecordTiming);
    c.FullCPURecord = config->value("FullCPURecord", c.FullCPURecord);
    c.BreakOnIllegalOp = config->value("BreakOnIllegalOp", c.BreakOnIllegalOp);
    c.BreakOnBRK = config->value("BreakOnBRK", c.BreakOnBRK);
    c.SaveSettingsOnSubmit = config->value("SaveSettingsOnSubmit", c.SaveSettingsOnSubmit);
    std::optional<debugtypes::CPUState> cpu;
    // Without a CPU object the state counts as not yet known, just as before the first report.
    if (const auto it = j.find("CPU"); it != j.end() && it->is_object()) {
      debugtypes::CPUState st;
      st.PC = WholeAt(*it, "PC", 0);
      st.A = WholeAt(*it, "A", 0);
      st.X = WholeAt(*it, "X", 0);
      st.Y = WholeAt(*it, "Y", 0);
      st.P = WholeAt(*it, "P", 0);
      st.SP = WholeAt(*it, "SP", 0);
      st.CC = WholeAt<std::int64_t>(*it, "CC", 0);
      st.Speed = it->value("Speed", 0.0);
      st.IsRecording = it->value("IsRecording", false);
      st.ForceUpdate = it->value("ForceUpdate", false);
      cpu = st;
    }
    std::vector<CPUBreakpoint> breakpoints;
    if (const auto it = j.find("Breakpoints"); it != j.end() && it->is_array()) {
      for (const auto& b : *it) {
        if (b.is_object()) breakpoints.push_back(BreakpointFrom(b));
      }
    }
    std::vector<int> history;
    if (const auto it = j.find("LastPC"); it != j.end() && it->is_array()) {
      for (const auto& pc : *it) {
        const auto v = utils::JSONWhole<int>(pc);
        if (!v) throw OutOfRangeNumber{"LastPC"};
        history.push_back(*v);
      }
    }
    const auto swmem = SwitchesFrom(j.value("SWMEM", json(nullptr)));
    const auto swvid = SwitchesFrom(j.value("SWVID", json(nullptr)));
    const std::string message = j.value("LastBPMessage", "");
    // All decoded: the state is replaced whole.
    std::lock_guard<std::mutex> l(mu_);
    config_ = c;
    cpu_ = cpu;
    swmem_ = swmem;
    swvid_ = swvid;
    breakpoints_ = std::move(breakpoints);
    hasBreakpoints_.store(!breakpoints_.empty());
    // The saved list runs from oldest to youngest, so it starts at index 0. ResizeHistory then
    // fits it to the backlog, whatever length the file had.
    history_ = std::move(history);
    historyStart_ = 0;
    ResizeHistory(static_cast<std::size_t>(config_.CPUInstructionBacklog));
    lastBPMessage_ = message;
  } catch (const json::exception& e) {
    return Error(std::string("state.json: ") + e.what());
  } catch (const OutOfRangeNumber& e) {
    return Error("state.json is not a debug state: \"" + e.key + "\" is not a number in range");
  }
  // The lock ended with the try block, so PublishWatch can take mu_ itself.
  PublishWatch();
  return {};
}

// Writes a folder with two files, vm.frz for the machine and state.json for the debugger, and
// returns its path in the form LoadState takes. The folder is named by the seconds since 1970.
Result<std::string> Debugger::SaveState() {
  (void)files::Files().MkdirViaProvider(kStateFolder);
  const std::string path =
      fmt::Sprintf("%s/debug-%d.dbz", kStateFolder, static_cast<std::int64_t>(std::time(nullptr)));
  (void)files::Files().MkdirViaProvider(path);
  // The pause is requested before the image is taken.
  PauseCPU();
  const int slot = slot_.load();
  auto image = machines_.Freeze(slot < 0 ? 0 : slot);
  if (!image.ok()) return image.error();
  if (Error e = files::Files().WriteBytesViaProvider(path, "vm.frz", *image); e) return e;
  const std::string text = EncodeState();
  if (Error e = files::Files().WriteBytesViaProvider(path, "state.json", std::vector<std::uint8_t>(text.begin(), text.end())); e)
    return e;
  return path;
}

Error Debugger::LoadState(const std::string& folder) {
  const auto state = files::Files().ReadBytesViaProvider(folder, "state.json");
  if (state.error) return state.error;
  const auto& bytes = state.record.Content;
  // Tested before the text is copied and parsed, so an oversized file costs no more than reading
  // it.
  if (bytes.size() > kMaxStateJSON) return Error("state.json is larger than 16 MiB");
  if (Error e = DecodeState(std::string(bytes.begin(), bytes.end())); e) return e;
  auto image = files::Files().ReadBytesViaProvider(folder, "vm.frz");
  if (image.error) return image.error;
  // Slot 0 restarts from the image; once it runs again it opens the
  // debugger's page for slot 0, paused, and the page attaches anew.
  Detach();
  // Names slot 0, as the number is the slot plus one. It has to come after Detach, which would set
  // it back to 0 if slot 0 had been attached.
  settings::DebuggerAttachedSlot.store(1);
  machines_.Restore(0, std::move(image.record.Content));
  return {};
}

// Only queues the request; it is handled when HandleServiceBusInjection drains the queue, on the
// task that calls it.
void Debugger::InjectServiceBusRequest(const sb::ServiceBusRequest& request) { events_.Push(request); }

void Debugger::HandleServiceBusInjection(const sb::InjectionHandler& handler) { events_.Drain(handler); }

}  // namespace ambrel::debugger
