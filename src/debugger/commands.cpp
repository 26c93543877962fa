/*
 * Turns a command name and its text arguments into calls on a Debugger and one Reply whose payload
 * is JSON text. DecodeCommand gets the name and arguments out of a frame; HandleCommand finds the
 * name in a table built once and runs the lambda stored there. The lambdas parse their own
 * arguments and answer a bad one with a failed Reply. Breakpoints are changed inside
 * UpdateBreakpoints callbacks, and a successful change is answered with the list read anew.
 * Live-rewind commands work on the slot's recorder and can block the calling thread while they
 * wait for playback or for the CPU to pause.
 */
#include "debugger/commands.h"

#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interfaces/recording_control.h"
#include "core/interfaces/playable.h"
#include "core/memory/mmu.h"
#include "debugger/memory.h"
#include "fmt/format.h"
#include "utils/json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <thread>

namespace ambrel::debugger {

namespace {

using json = nlohmann::ordered_json;

Reply Fail(std::string type, const std::string& text) { return {std::move(type), TextJSON(text), false}; }
Reply Text(std::string type, const std::string& text) { return {std::move(type), TextJSON(text), true}; }
Reply Unrecognised() { return Fail("error", "Unrecognised command"); }

// Empty both for a missing argument and for one that is not a number. Commands with a default
// therefore test a.size() first, so a mistyped value is refused and not quietly replaced by the
// default.
std::optional<std::int64_t> Arg(const std::vector<std::string>& args, std::size_t i) {
  if (i >= args.size()) return std::nullopt;
  return ParseNumber(args[i]);
}

// A failure keeps the reply type of the success, with the error's text as payload, so a handler
// registered for that type sees both outcomes.
Reply State(const Result<debugtypes::CPUState>& s, const char* type) {
  if (!s.ok()) return Fail(type, s.error().message());
  return {type, StateJSON(*s), true};
}

// Having no CPU state is no failure here: the reply still succeeds and its payload is JSON null.
Reply StateNow(Debugger& dbg, const char* type) {
  const auto s = dbg.CPUStateNow();
  return {type, s ? StateJSON(*s) : "null", true};
}

Reply List(Debugger& dbg) { return {"listbp-response", BreakpointsJSON(dbg.Breakpoints()), true}; }

// Builds a breakpoint from KEY=value texts; the refused text, if any.
std::optional<std::string> Build(const std::vector<std::string>& args, std::size_t from, CPUBreakpoint& b) {
  // `from` skips arguments that are not conditions: 0 for "setbp", 1 for "updbp", whose first
  // argument is the index. The first refused text ends the loop and leaves `b` partly filled, so
  // callers must drop it then.
  for (std::size_t i = from; i < args.size(); ++i) {
    if (!b.ParseArg(args[i])) return args[i];
  }
  return std::nullopt;
}

// "enbp", "disbp", "clrbp": an index from 1, or "*".
Reply ByIndexFromOne(Debugger& dbg, const std::vector<std::string>& args, const char* failure,
                     const std::function<void(std::vector<CPUBreakpoint>&, std::optional<std::size_t>)>& change) {
  // `args` must not be empty, as args[0] is read below; the commands check that first. `change`
  // gets an index from 0, or nothing for "*". With three breakpoints "3" becomes index 2, while
  // "0" and "4" change nothing and give the failure text.
  const auto n = Arg(args, 0);
  bool done = false;
  // The range is checked inside the callback, against the very list being changed. The callback
  // has to run before UpdateBreakpoints returns, since it captures locals by reference and `done`
  // is read right after.
  dbg.UpdateBreakpoints([&](std::vector<CPUBreakpoint>& list) {
    if (!n && args[0] == "*") {
      change(list, std::nullopt);
      done = true;
    } else if (n && *n >= 1 && *n <= static_cast<std::int64_t>(list.size())) {
      change(list, static_cast<std::size_t>(*n - 1));
      done = true;
    }
  });
  return done ? List(dbg) : Fail("clrbp-response", failure);
}

using Command = std::function<Reply(Debugger&, const std::vector<std::string>&)>;

// Polls every 1 ms until `done`, for kCPUWait at most; whether it got there.
bool WaitUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + kCPUWait;
  // The condition is tested before the clock, so one that already holds returns without sleeping.
  // The steady clock keeps the limit right when the system time is changed.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The reply succeeds either way; a wait that ran out shows only through the false handed to
// LiveRewindState.
Reply Rewind(Debugger& d, bool enabled) { return {"live-rewind-response", LiveRewindJSON(d.LiveRewindState(enabled)), true}; }

// "live-rewind" verb [argument]: the recorder and player of the slot.
Reply LiveRewind(Debugger& d, const std::vector<std::string>& a) {
  const interfaces::SlotRoles rec = d.Recorder();
  interfaces::RecordingControl* I = rec.Get<interfaces::RecordingControl>();
  // Read without a check: the "live-rewind" entry refuses an empty argument list before it calls
  // this.
  const std::string& verb = a[0];
  const std::string arg = a.size() > 1 ? a[1] : "";
  // Without a recorder only "resume-cpu-paused" fails, under the type its requester waits for; the
  // other verbs get the plain status.
  if (I == nullptr) return verb == "resume-cpu-paused" ? Fail("pause-response", "No machine") : Rewind(d, false);
  const auto playing = [I] { return I->IsPlayingVideo(); };
  // Taken once on entry, so it stays null when playback begins only later in this call.
  // "forwards1x" asks for the player again for that reason.
  interfaces::Playable* player = I->IsPlayingVideo() ? I->GetPlayer() : nullptr;
  const int slot = d.GetSlot() < 0 ? 0 : d.GetSlot();
  if (verb == "set") {
    if (arg == "true") {
      // Playback is left and the recording stopped before RecordToggle, so the toggle meets a
      // recorder that has already been told to stop.
      if (playing()) I->BreakIntoVideo();
      I->StopRecording();
      I->RecordToggle(d.Config().FullCPURecord);
    } else if (arg == "false") {
      if (playing()) {
        if (player != nullptr) player->SetNoResume(true);
        I->BreakIntoVideo();
      }
      I->StopRecording();
      // Answered from a default state without asking the debugger, unlike the other verbs.
      return {"live-rewind-response", LiveRewindJSON({}), true};
    }
    // Reached after "true", and also for an argument that is neither "true" nor "false", which
    // changes nothing.
    return Rewind(d, false);
  }
  // Each verb that starts playback answers the status once it plays; one
  // that does not within 2 s answers the plain status.
  const auto started = [&](const std::function<void()>& act) {
    act();
    // A video that was already playing satisfies the first poll, so the answer then comes without
    // a wait.
    return Rewind(d, WaitUntil(playing));
  };
  if (verb == "back") return started([I] { I->BackVideo(); });
  if (verb == "reset") return started([I] { I->ReplayVideo(); });
  if (verb == "forwards") return started([I] { I->ForwardVideo(); });
  if (verb == "forwards1x") {
    I->ForwardVideo1x();
    if (!WaitUntil(playing)) return Rewind(d, false);
    // Direction and time shift can be set only once a player exists, hence the wait above. The
    // player may still be null, and the status is then sent without setting them.
    if (interfaces::Playable* p = I->GetPlayer()) {
      p->SetBackwards(false);
      p->SetTimeShift(1);
    }
    return Rewind(d, true);
  }
  if (verb == "jump") {
    // A missing or unreadable number, or no video playing on entry, skips the jump; the status is
    // answered all the same.
    if (const auto n = Arg(a, 1); n && player != nullptr) player->Jump(static_cast<int>(*n));
    return Rewind(d, false);
  }
  if (verb == "pause") {
    // With nothing playing, playback is started backwards first so that there is something to
    // pause. The wait's result is ignored: the pause message goes out even if playback has not
    // begun in time.
    if (!playing()) {
      I->BackVideo();
      (void)WaitUntil(playing);
    }
    servicebus::InjectServiceBusMessage(slot, servicebus::PlayerPause, std::string());
    return Rewind(d, false);
  }
  if (verb == "resume") {
    if (playing()) servicebus::InjectServiceBusMessage(slot, servicebus::PlayerPlay, std::string());
    return Rewind(d, false);
  }
  if (verb == "resume-cpu-paused") {
    d.PauseCPU();
    if (playing()) servicebus::SendServiceBusMessage(slot, servicebus::PlayerPlay, std::string());
    // The predicate holds its own shared pointer, so the core stays alive for the whole wait. The
    // state is read only after the core itself reports kPaused, not merely after the pause was
    // requested.
    const std::shared_ptr<mos6502::Core6502> cpu = d.CPU();
    if (cpu == nullptr || !WaitUntil([cpu] { return cpu->RunState.load() == mos6502::kPaused; }))
      return Fail("pause-response", "CPU did not pause within 2 s");
    const auto s = d.CPUStateNow();
    return {"pause-response", s ? StateJSON(*s) : "null", true};
  }
  return Rewind(d, false);
}

// A local static is built on the first call, and the language makes that safe when several threads
// arrive together. The table is const afterwards, so lookups need no lock.
const std::map<std::string, Command>& Commands() {
  static const std::map<std::string, Command> table = {
      // --- the CPU
      {"step", [](Debugger& d, const auto&) { return State(d.Step(), "step-response"); }},
      {"step-over", [](Debugger& d, const auto&) { return State(d.StepOver(), "step-response"); }},
      // Runs on to the next RTS and answers once paused there.
      {"step-out", [](Debugger& d, const auto&) { return State(d.StepOut(), "step-response"); }},
      {"pause", [](Debugger& d, const auto&) { return State(d.Pause(), "pause-response"); }},
      {"continue",
       [](Debugger& d, const auto&) {
         // The reply confirms the request and carries no CPU state.
         d.ContinueCPU();
         return Text("continue-response", "continue");
       }},
      {"continue-out",
       [](Debugger& d, const auto&) {
         d.ContinueCPUOut();
         return Text("continue-response", "continue");
       }},
      {"reset-6502",
       [](Debugger& d, const auto&) {
         // The state is taken before the reset, so the reply shows the CPU as it was.
         // "apple-reset-6502" does it the other way round and shows the state after its call.
         Reply r = StateNow(d, "state-response");
         d.Reset6502();
         return r;
       }},
      {"apple-reset-6502",
       [](Debugger& d, const auto&) {
         d.AppleReset();
         return StateNow(d, "state-response");
       }},
      {"setwarp",
       [](Debugger& d, const auto& a) {
         double factor = 0;
         try {
           // stod stops at the first character it cannot use, so `used` exposes trailing text:
           // "2x" gives 2 with used 1 against a length of 2 and is refused. stod also accepts
           // "nan" and "inf"; the range test below is written so that both fail it. Its own
           // exceptions end in the same catch.
           std::size_t used = 0;
           if (a.empty()) throw std::invalid_argument("none");
           factor = std::stod(a[0], &used);
           if (used != a[0].size()) throw std::invalid_argument("trailing");
           // The core's timing divides by its speed and counts its cycles
           // a second in whole numbers: a speed must be a positive number,
           // at most a thousand times the machine's own.
           if (!(factor > 0 && factor <= 1000)) throw std::invalid_argument("not a speed");
         } catch (const std::exception&) {
           return Fail("set-warp-response", "Warp param invalid");
         }
         d.SetWarp(factor);
         return Text("set-warp-response", "Warp set");
       }},
      {"setpc",
       [](Debugger& d, const auto& a) {
         const auto pc = Arg(a, 0);
         if (!pc) return Fail("setpc-response", "Address param invalid");
         // Uses the same SetVal path as "set-val" with "6502.pc", so both commands accept and
         // refuse the same addresses.
         if (const Error e = d.SetVal("6502.pc", *pc); e) return Fail("setpc-response", e.message());
         return Text("setpc-response", "PC set");
       }},
      {"getstack",
       [](Debugger& d, const auto& a) {
         const auto n = Arg(a, 0);
         if (!n) return Fail("getstack-response", "max param invalid");
         std::vector<int> values;
         const auto s = d.CPUStateNow();
         if (s) {
           // The 6502 stack pointer names the next free byte, so the newest value lies one above
           // it. With SP at $1FD and a maximum of 10, $1FE and $1FF are read and two values
           // returned. A maximum of zero or less, or SP at $1FF, gives an empty list, as does
           // having no CPU state.
           for (std::int64_t at = s->SP + 1; at <= 0x1FF && static_cast<std::int64_t>(values.size()) < std::min<std::int64_t>(*n, 256); ++at) {
             values.push_back(d.ReadBlob(at, 1).front());
           }
         }
         return Reply{"getstack-response", json{{"Values", values}}.dump(), true};
       }},
      {"toggle-flag",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Fail("toggle-flag-response", "Flag name required");
         // The name is passed on unchecked, so the reply speaks of a request and not of a result.
         d.ToggleCPUFlag(a[0]);
         return Text("toggle-flag-response", "Flag " + a[0] + " toggle requested");
       }},
      {"trace",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Fail("trace-response", "mode name required");
         return Text("trace-response", d.Trace(a[0]));
       }},
      {"sendkey",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Fail("sendkey-response", "KeyCode argument missing");
         const auto k = Arg(a, 0);
         if (!k) return Fail("sendkey-response", "KeyCode param not valid");
         if (!d.SendKey(*k)) return Fail("sendkey-response", "Keys cannot reach the slot");
         return Reply{"sendkey-response", "true", true};
       }},
      // --- breakpoints
      {"listbp", [](Debugger& d, const auto&) { return List(d); }},
      {"setbp",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Fail("setbp-response", "Failed to set breakpoint");
         CPUBreakpoint b;
         // All texts are parsed into a local breakpoint before the list is touched, so one bad
         // text leaves the list as it was.
         if (const auto bad = Build(a, 0, b)) return Fail("setbp-response", "Failed to set breakpoint: bad arg: " + *bad);
         d.UpdateBreakpoints([&](std::vector<CPUBreakpoint>& list) { list.push_back(b); });
         return List(d);
       }},
      {"updbp",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Fail("setbp-response", "Failed to set breakpoint");
         const auto i = Arg(a, 0);
         if (!i) return Fail("setbp-response", "Failed to update breakpoint: bad index: " + a[0]);
         CPUBreakpoint b;
         if (const auto bad = Build(a, 1, b)) return Fail("setbp-response", "Failed to update breakpoint: bad arg: " + *bad);
         bool inRange = false;
         d.UpdateBreakpoints([&](std::vector<CPUBreakpoint>& list) {
           // This index counts from 0, as in "setbpcounter", while "enbp", "disbp" and "clrbp"
           // count from 1: "updbp 0" and "clrbp 1" mean the same breakpoint.
           if (*i < 0 || *i >= static_cast<std::int64_t>(list.size())) return;
           inRange = true;
           auto& old = list[static_cast<std::size_t>(*i)];
           // Replacing the conditions keeps the enabled state and the hits counted so far. The old
           // values win over whatever the texts set in these two fields.
           b.Disabled = old.Disabled;
           b.Counter = old.Counter;
           old = b;
         });
         if (!inRange) return Fail("setbp-response", "Failed to update breakpoint: out of bounds index: " + a[0]);
         return List(d);
       }},
      {"clrbp",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Fail("clrbp-response", "Failed to attach");
         return ByIndexFromOne(d, a, "Failed to remove breakpoint", [](auto& list, std::optional<std::size_t> i) {
           if (i) {
             // Later breakpoints move down by one: after removing 1 of 3, the former 2 answers to
             // 1. Clients should take their indexes from the list in the reply.
             list.erase(list.begin() + static_cast<std::ptrdiff_t>(*i));
           } else {
             list.clear();
           }
         });
       }},
      {"disbp",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Unrecognised();
         return ByIndexFromOne(d, a, "Failed to disable breakpoint", [](auto& list, std::optional<std::size_t> i) {
           for (std::size_t k = 0; k < list.size(); ++k) {
             // An empty `i` stands for "*" and matches each entry, so one loop serves both cases.
             if (!i || *i == k) list[k].Disabled = true;
           }
         });
       }},
      {"enbp",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Unrecognised();
         return ByIndexFromOne(d, a, "Failed to disable breakpoint", [](auto& list, std::optional<std::size_t> i) {
           for (std::size_t k = 0; k < list.size(); ++k) {
             if (!i || *i == k) list[k].Disabled = false;
           }
         });
       }},
      {"setbpcounter",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Unrecognised();
         const auto i = Arg(a, 0);
         if (!i) return Fail("setbp-response", "Failed to update breakpoint counter: bad index: " + a[0]);
         // The index is checked before the value is looked at, so a bad index is reported even
         // when the value is missing.
         const auto count = static_cast<std::int64_t>(d.Breakpoints().size());
         if (*i < 0 || *i >= count) {
           return Fail("setbp-response", "Failed to update breakpoint counter: out of bounds index: " + a[0]);
         }
         if (a.size() < 2) return Unrecognised();
         const auto v = Arg(a, 1);
         if (!v) return Fail("setbp-response", "Failed to update breakpoint counter: bad value: " + a[1]);
         d.UpdateBreakpoints([&](std::vector<CPUBreakpoint>& list) {
           // Checked again because the size above came from a separate call and the list may have
           // shrunk since. A negative index has already been refused.
           if (*i < static_cast<std::int64_t>(list.size())) list[static_cast<std::size_t>(*i)].Counter = *v;
         });
         return List(d);
       }},
      {"get-lastbpmsg",
       [](Debugger& d, const auto&) {
         const std::string m = d.TakeLastBPMessage();
         // No waiting message is answered with the "error" type, not with an empty
         // "debug-message".
         if (m.empty()) return Unrecognised();
         return Text("debug-message", m);
       }},
      // --- disassembly
      {"decode",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Fail("decode-response", "No params");
         const auto at = Arg(a, 0);
         if (!at) return Fail("decode-response", "Address param invalid");
         const DebuggerConfig c = d.Config();
         // Without a count, the configured backlog and lookahead together set it. The clamp below
         // turns -5 into 0 and 9999 into 4096, which bounds the size of the reply. "decode-dasm"
         // differs only in its reply type and in the last flag given to DecodeFrom.
         auto n = a.size() > 1 ? Arg(a, 1) : std::optional<std::int64_t>(c.CPUInstructionBacklog + c.CPUInstructionLookahead);
         if (!n) return Fail("decode-response", "Count param invalid");
         return Reply{"decode-response", DecodeJSON(d.DecodeFrom(*at, std::clamp<std::int64_t>(*n, 0, 4096), true)), true};
       }},
      {"decode-dasm",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Fail("decode-dasm-response", "No params");
         const auto at = Arg(a, 0);
         if (!at) return Fail("decode-dasm-response", "Address param invalid");
         const DebuggerConfig c = d.Config();
         auto n = a.size() > 1 ? Arg(a, 1) : std::optional<std::int64_t>(c.CPUInstructionBacklog + c.CPUInstructionLookahead);
         if (!n) return Fail("decode-dasm-response", "Count param invalid");
         return Reply{"decode-dasm-response", DecodeJSON(d.DecodeFrom(*at, std::clamp<std::int64_t>(*n, 0, 4096), false)), true};
       }},
      // --- machine and settings
      {"attach",
       [](Debugger& d, const auto& a) {
         const auto slot = Arg(a, 0);
         // The range is checked on the 64-bit number before the cast to int, so a huge value
         // cannot wrap round into a valid slot.
         if (!slot || *slot < 0 || *slot > 9) return Fail("attach-response", "Failed to attach");
         if (const Error e = d.AttachSlot(static_cast<int>(*slot)); e) return Fail("attach-response", e.message());
         return Reply{"attach-response", std::to_string(*slot), true};
       }},
      {"state-save",
       [](Debugger& d, const auto&) {
         const auto saved = d.SaveState();
         if (!saved.ok()) return Fail("state-save-response", "Save failed: " + saved.error().message());
         return Text("state-save-response", "Save ok");
       }},
      {"toggle-switch",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Fail("toggle-switch-response", "Switch name required");
         d.ToggleSoftSwitch(a[0]);
         return Text("toggle-switch-response", "Switch " + a[0] + " toggle requested");
       }},
      {"detach",
       [](Debugger& d, const auto&) {
         d.DetachFromPage();
         Reply r = Unrecognised();
         // "detach" is the one command in this table that sets `none`, which tells its reply apart
         // from the ordinary unrecognised-command error it is built from.
         r.none = true;
         return r;
       }},
      {"get-settings", [](Debugger& d, const auto&) { return Reply{"get-settings-response", ConfigJSON(d.Config()), true}; }},
      {"set-val",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Fail("set-val-response", "Setting name required");
         if (a.size() < 2) return Fail("set-val-response", "Setting value required");
         const auto v = Arg(a, 1);
         if (!v) return Fail("set-val-response", "Setting value invalid");
         if (const Error e = d.SetVal(a[0], *v); e) return Fail("set-val-response", e.message());
         // rfind from position 0 tests for the prefix alone. A name such as "6502.pc" changes the
         // CPU, so its state is the answer; other names are answered with the settings.
         if (a[0].rfind("6502.", 0) == 0) return StateNow(d, "state-response");
         return Reply{"get-settings-response", ConfigJSON(d.Config()), true};
       }},
      // --- memory
      {"memory",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Fail("decode-response", "No params");
         const auto at = Arg(a, 0);
         if (!at) return Fail("memory-response", "Address param invalid");
         const auto n = a.size() > 1 ? Arg(a, 1) : std::optional<std::int64_t>(20);
         if (!n) return Fail("memory-response", "Count param invalid");
         const auto aux = a.size() > 2 ? Arg(a, 2) : std::optional<std::int64_t>(0);
         if (!aux) return Fail("memory-response", "ForceAux param invalid");
         // Clamped before the reserve below, where a negative count would turn into an enormous
         // unsigned size.
         const std::int64_t count = std::clamp<std::int64_t>(*n, 0, kMaxMemoryRead);
         const memory::MemoryManagementUnit* unit = d.Unit();
         std::vector<int> values;
         values.reserve(static_cast<std::size_t>(count));
         for (std::int64_t i = 0; i < count; ++i) {
           // The I/O page, pages without a block and addresses past $FFFF
           // read as 0: reading for the page flips no switch.
           const auto v = unit != nullptr ? PeekBank(*unit, *at + i, *aux != 0) : std::nullopt;
           values.push_back(v.value_or(0));
         }
         return Reply{"memory-response", json{{"Address", *at}, {"Memory", values}}.dump(), true};
       }},
      {"memset",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Fail("decode-response", "No params");
         const auto at = Arg(a, 0);
         if (!at) return Fail("memset-response", "Address param invalid");
         const auto value = a.size() > 1 ? Arg(a, 1) : std::optional<std::int64_t>(0);
         if (!value || *value < 0 || *value > 255) return Fail("memset-response", "Value param invalid");
         const auto aux = a.size() > 2 ? Arg(a, 2) : std::optional<std::int64_t>(0);
         if (!aux) return Fail("memory-response", "ForceAux param invalid");
         const auto lock = a.size() > 3 ? Arg(a, 3) : std::optional<std::int64_t>(-1);
         if (!lock) return Fail("memory-response", "LockMem param invalid");
         const std::shared_ptr<mos6502::Core6502> cpu = d.CPU();
         // Only an explicit fourth argument touches the lock; the default of -1 merely passes the
         // check above. A nonzero one requests a lock on the written value, and 0 makes the
         // request without a value. So "$300 $FF 0 1" asks for $300 to be held at 255.
         if (a.size() > 3 && cpu != nullptr) {
           cpu->RequestLock(*at, *lock != 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*value)) : std::nullopt);
         }
         // The range test comes before the casts to int below, so an address beyond 16 bits never
         // reaches a block.
         if (const memory::MemoryManagementUnit* unit = d.Unit(); unit != nullptr && *at >= 0 && *at <= 0xFFFF) {
           if (memory::MemoryBlock* b = MemBlock(*unit, *at, *aux != 0, Access::kWrite)) {
             // The attribute bits above the byte stay as they are.
             memory::Word w = 0;
             // The block for reading is looked up separately, as it need not be the one for
             // writing. If it is absent or the read fails, the upper bits start from 0.
             memory::MemoryBlock* r = MemBlock(*unit, *at, *aux != 0, Access::kRead);
             if (r == nullptr || !r->Do(static_cast<int>(*at), memory::MA_READ, &w)) w = 0;
             // Only the low byte is replaced: a word of $1A0 and a value of $FF give $1FF.
             w = (w & ~memory::Word{0xFF}) | static_cast<memory::Word>(*value);
             b->Do(static_cast<int>(*at), memory::MA_WRITE, &w);
           }
         }
         return Text("memset-response", fmt::Sprintf("Wrote $%.2x %d times from $%.4x", *value, 1, *at));
       }},
      {"get-memlock",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Unrecognised();
         const auto at = Arg(a, 0);
         if (!at) return Fail("memset-response", "Address param invalid");
         const std::shared_ptr<const mos6502::Core6502> cpu = d.CPU();
         // Without a CPU no lock can be held, so the answer is false and not an error.
         return Reply{"get-memlock-response", cpu != nullptr && cpu->LockHeld(*at) ? "true" : "false", true};
       }},
      {"memsearch",
       [](Debugger& d, const auto& a) {
         // The three are the start address, the bank flag and at least one pattern entry.
         if (a.size() < 3) return Fail("memsearch-response", "memsearch needs 3 args minimum");
         const auto start = Arg(a, 0);
         if (!start) return Fail("memsearch-response", "Address param invalid");
         const auto aux = Arg(a, 1);
         if (!aux) return Fail("memsearch-response", "Aux param invalid");
         std::vector<int> pattern;
         for (std::size_t i = 2; i < a.size(); ++i) {
           // An entry starting with "?" keeps its place as -1, a number no memory byte can have.
           // The entries "$A9 ? $8D" become 169, -1, 141.
           if (!a[i].empty() && a[i][0] == '?') {
             pattern.push_back(-1);
             continue;
           }
           const auto v = ParseNumber(a[i]);
           if (!v) return Fail("memsearch-response", "Invalid value " + a[i]);
           pattern.push_back(static_cast<int>(*v));
         }
         const memory::MemoryManagementUnit* unit = d.Unit();
         const auto found = unit != nullptr ? SearchMemory(*unit, *start, *aux != 0, pattern) : std::nullopt;
         // A pattern that was not found and a slot without a memory unit both give the "error"
         // type, not a "memsearch-response".
         if (!found) return Unrecognised();
         return Reply{"memsearch-response",
                      json{{"Search", found->Search}, {"FoundAddr", found->FoundAddr}, {"Aux", found->Aux}}.dump(), true};
       }},
      {"live-rewind",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Unrecognised();
         return LiveRewind(d, a);
       }},
      {"set-heatmap",
       [](Debugger& d, const auto& a) {
         if (a.empty()) return Fail("enable-heatmap-response", "Args required for enable");
         const auto mode = Arg(a, 0);
         // Both numbers are range-checked before the casts to int, and a refused one leaves the
         // current heat map setting alone.
         if (!mode || *mode < 0 || *mode > 5) return Fail("enable-heatmap-response", "Mode invalid");
         const auto bank = a.size() > 1 ? Arg(a, 1) : std::optional<std::int64_t>(0);
         if (!bank || *bank < 0 || *bank > 255) return Fail("enable-heatmap-response", "Bank invalid");
         if (!d.SetHeatMap(static_cast<int>(*mode), static_cast<int>(*bank)))
           return Fail("enable-heatmap-response", "Heat map not available");
         // The cleared map (cooling leaves it so).
         const auto map = d.TakeHeatMap();
         return Reply{"heatmap-response", json(map ? *map : std::vector<int>(256, 0)).dump(), true};
       }},
      {"get-heatmap",
       [](Debugger& d, const auto&) {
         // With no map to take, 256 zeros are sent, so the payload is an array of numbers in
         // either case.
         const auto map = d.TakeHeatMap();
         return Reply{"heatmap-response", json(map ? *map : std::vector<int>(256, 0)).dump(), true};
       }},
  };
  return table;
}

}  // namespace

// The name must match exactly, including its case. An empty name, which DecodeCommand leaves when
// a frame has no type, is not in the table and gets the unrecognised error.
Reply HandleCommand(Debugger& dbg, const std::string& type, const std::vector<std::string>& args) {
  const auto& table = Commands();
  const auto it = table.find(type);
  if (it == table.end()) return Unrecognised();
  return it->second(dbg, args);
}

bool DecodeCommand(const std::string& text, std::string& type, std::vector<std::string>& args) {
  // Text that does not parse becomes a JSON null and fails the object test, so it is refused like
  // any other non-object. Up to here the caller's `type` and `args` are untouched; a refusal
  // further down can leave them partly filled.
  const json j = utils::ParseOutsideJSON<json>(text).value_or(json());
  if (!j.is_object()) return false;
  type.clear();
  args.clear();
  for (const auto& [key, value] : j.items()) {
    std::string k = key;
    // Keys match in any case, so "Type" and "type" are the same. The unsigned char parameter
    // matters because tolower is undefined for negative values, which plain char can give for
    // non-ASCII bytes.
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (k == "type") {
      if (!value.is_string()) return false;
      type = value.get<std::string>();
    } else if (k == "args") {
      // Null means no arguments, which is how CommandFrame writes an empty list.
      if (value.is_null()) continue;
      if (!value.is_array()) return false;
      for (const auto& v : value) {
        if (!v.is_string()) return false;
        // Arguments must be JSON strings: ["3"] is accepted and [3] refuses the whole frame.
        // Turning them into numbers is left to the commands.
        args.push_back(v.get<std::string>());
      }
    }
  }
  return true;
}

}  // namespace ambrel::debugger
