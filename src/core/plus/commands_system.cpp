// System information, slot lifecycle, launch, freeze and redirection
// commands, and the run-control switches.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/monitor.h"
#include "core/host_cells.h"
#include "core/interfaces/producable.h"
#include "core/interfaces/remote_control.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/plus/families.h"
#include "core/plus/plus.h"
#include "core/settings/slot_routing.h"
#include "files/files.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::plus {

namespace {

constexpr int kRedirectWord = 700115;
constexpr int kSlotActive = 761667;
constexpr int kSlotVideoStep = 761668;
constexpr int kForceRender = 761673;

interfaces::Producable* Host(interfaces::SlotWiring* e) { return e ? e->GetProducer() : nullptr; }

// The host's interpreter of a slot index (clamped to 0..9), or none.
interfaces::SlotRoles SlotOf(interfaces::SlotWiring* e, std::int64_t index) {
  return dialect::CoreFunction::SlotInterpreter(e, static_cast<int>(std::clamp<std::int64_t>(index, 0, 9)));
}

Result<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
  auto r = files::Files().ReadBytesViaProvider(files::GetPath(path), files::GetFilename(path));
  if (r.error) return r.error;
  return r.record.Content;
}

void PendFreeze(memory::MemoryMap* mm, int slot, std::vector<std::uint8_t> bytes) {
  core::PendingFreezeBytes[static_cast<std::size_t>(slot)].Set(std::move(bytes));
  if (mm) memory::ControlView(*mm).IntSetSlotRestart(slot, 1);
}

// ---- system information and utilities

class PlusUpTime final : public PlusCommand {
 public:
  PlusUpTime() {
    Configure("UPTIME", "UPTIME{v}");
    QueryMayOmit = true;
  }

 protected:
  Error Work(TokenList&) override {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    PushNumber((now - Interpreter.Get<interfaces::Pacing>()->GetStartTime()) / 1000000);
    return {};
  }
};

class PlusBootTime final : public PlusCommand {
 public:
  PlusBootTime() {
    Configure("UPTIME", "BOOTTIME{v}");
    QueryMayOmit = true;
  }

 protected:
  Error Work(TokenList&) override {
    PushNumber(Interpreter.Get<interfaces::Pacing>()->GetStartTime() / 1000000000);
    return {};
  }
};

class PlusExit final : public PlusCommand {
 public:
  PlusExit() {
    Configure("EXIT", "EXIT{}");
    QueryMayOmit = true;
  }

 protected:
  Error Work(TokenList&) override {
    Interpreter.Get<interfaces::TextOutput>()->PutStr("Trying to exit " + Interpreter.Get<interfaces::SlotWiring>()->GetName());
    if (auto* parent = Interpreter.Get<interfaces::SlotWiring>()->GetParent().Get<interfaces::SlotWiring>()) {
      parent->SetChild(nullptr);
      Interpreter.Get<interfaces::SlotWiring>()->SetParent(nullptr);
    }
    PushOne();
    return {};
  }
};

class PlusMonitor final : public PlusCommand {
 public:
  PlusMonitor() {
    Configure("VIDEOMODE", "ALTCASE{n}", 0, 0);
    SkipBase = true;
  }

 protected:
  Error Work(TokenList&) override {
    apple2helpers::Monitor m(Interpreter);
    m.Manual("");
    return {};
  }
};

// The file catalogue on the calling slot, through the hook the program
// installs; the call returns when the user leaves it.
class PlusCatalog final : public PlusCommand {
 public:
  PlusCatalog() {
    Configure("VIDEOMODE", "ALTCASE{n}", 0, 0);
    SkipBase = true;
  }

 protected:
  Error Work(TokenList&) override {
    if (auto hook = interpreter::CatalogHook.Get()) (void)hook(Interpreter);
    return {};
  }
};

class PlusTest final : public PlusCommand {
 public:
  PlusTest() {
    Configure("TEST", "TEST{x,y,z,frog}");
    Named({{"x", TokenType::NUMBER, "1"},
           {"y", TokenType::NUMBER, "2"},
           {"z", TokenType::NUMBER, "3"},
           {"frog", TokenType::STRING, "frog"}});
    Kinds({TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    PushOne();
    return {};
  }
};

class PlusSplash final : public PlusCommand {
 public:
  PlusSplash() {
    Configure("SPLASH", "SPLASH{image}");
    Named({{"image", TokenType::STRING, ""}});
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    PushText("");
    return {};
  }
};

// ---- slot lifecycle

class PlusActivateSlot final : public PlusCommand {
 public:
  PlusActivateSlot() {
    Configure("Activate", "Activate{name}", 2, 2);
    Kinds({TokenType::NUMBER, TokenType::STRING});
  }

 protected:
  Error Work(TokenList& args) override {
    const std::int64_t n = Int(args);
    const std::string line = Text(args);
    const interfaces::SlotRoles target = SlotOf(Interpreter.Get<interfaces::SlotWiring>(), n - 1);
    if (!target) return Error("invalid slot");
    if (Error e = OnMachine(target, [line](const interfaces::SlotRoles& t) {
          t.Get<interfaces::SlotWiring>()->SetDisabled(false);
          return t.Get<interfaces::ProgramStore>()->Parse(line);
        }))
      return e;
    PushOne();
    return {};
  }
};

// `@vm.enable`, `@vm.disable`, `@system.disableslot`: the slot's shown and
// video-step words.
class PlusShowSlot : public PlusCommand {
 public:
  PlusShowSlot(std::uint64_t value, bool stopMachine) : value_(value), stop_(stopMachine) {
    Configure("SETCLASSICCPU", "SETCLASSICCPU{}", 1, 1);
    Kinds({});
  }

 protected:
  Error Work(TokenList& args) override {
    const std::int64_t n = Int(args);
    const int slot = stop_ ? (n >= 2 && n <= 7 ? static_cast<int>(n - 1) : -1) : SlotIndex(n);
    if (slot < 0) return Error("invalid slot");
    auto* host = Host(Interpreter.Get<interfaces::SlotWiring>());
    if (stop_ && host) {
      if (const interfaces::SlotRoles target = host->GetInterpreter(slot))
        (void)OnMachine(target, [](const interfaces::SlotRoles& t) {
          if (auto* remote = t.Get<interfaces::RemoteControl>()) remote->EndRemote();
          return Error();
        });
    }
    if (auto* mm = Mem()) {
      mm->WriteGlobal(slot, kSlotActive, value_);
      mm->WriteGlobalSilent(slot, kSlotVideoStep, value_);
    }
    if (stop_ && host) host->DropInterpreter(slot);
    PushOne();
    return {};
  }

 private:
  std::uint64_t value_;
  bool stop_;
};

class PlusEnableSlot final : public PlusShowSlot {
 public:
  PlusEnableSlot() : PlusShowSlot(1, false) {}
};
class PlusDisableSlotV final : public PlusShowSlot {
 public:
  PlusDisableSlotV() : PlusShowSlot(0, false) {}
};
class PlusDisableSlot final : public PlusShowSlot {
 public:
  PlusDisableSlot() : PlusShowSlot(0, true) {}
};

class PlusForceRenderSlot final : public PlusCommand {
 public:
  PlusForceRenderSlot() {
    Configure("SETCLASSICCPU", "SETCLASSICCPU{}", 2, 2);
    Kinds({TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList& args) override {
    const int slot = SlotIndex(Int(args));
    const std::int64_t v = Int(args);
    if (slot < 0) return Error("invalid slot");
    if (auto* mm = Mem()) mm->WriteGlobal(slot, kForceRender, static_cast<std::uint64_t>(v));
    PushOne();
    return {};
  }
};

class PlusSelectSlot final : public PlusCommand {
 public:
  PlusSelectSlot() {
    Configure("SETCLASSICCPU", "SETCLASSICCPU{}", 1, 1);
    Kinds({});
  }

 protected:
  Error Work(TokenList& args) override {
    const int slot = SlotIndex(Int(args));
    if (slot < 0) return Error("invalid slot");
    if (auto* host = Host(Interpreter.Get<interfaces::SlotWiring>())) host->Select(slot);
    PushOne();
    return {};
  }
};

class PlusInputSwitch final : public PlusCommand {
 public:
  PlusInputSwitch() {
    Configure("Activate", "Activate{name}");
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList& args) override {
    const std::int64_t n = Int(args);
    // The host takes the index modulo 10: a negative one names no slot.
    if (n < 0) return Error("invalid slot");
    if (auto* host = Host(Interpreter.Get<interfaces::SlotWiring>())) host->SetContext(static_cast<int>(n % 10));
    PushOne();
    return {};
  }
};

class PlusPause : public PlusCommand {
 public:
  explicit PlusPause(bool followRedirect = false) {
    Configure("PAUSE", "PAUSE{v}");
    Named({{"ms", TokenType::NUMBER, "1000"}});
    Kinds({TokenType::NUMBER});
    NoRedirect = !followRedirect;
  }

 protected:
  Error Work(TokenList&) override {
    const std::int64_t ms = std::max<std::int64_t>(0, IntOf("ms"));
    if (Error e = OnMachine(Interpreter, [ms](const interfaces::SlotRoles& t) {
          t.Get<interfaces::ProcessorHost>()->WaitAdd(std::chrono::milliseconds(ms));
          return Error();
        }))
      return e;
    PushOne();
    return {};
  }
};

class PlusSlotPause final : public PlusPause {
 public:
  PlusSlotPause() : PlusPause(true) {}
};

class PlusReboot final : public PlusCommand {
 public:
  PlusReboot() {
    Configure("REBOOT", "REBOOT{}");
    SkipBase = true;
  }

 protected:
  Error Work(TokenList&) override {
    if (auto* mm = Mem()) memory::ControlView(*mm).IntSetSlotRestart(Slot(), 1);
    PushOne();
    return {};
  }
};

class PlusSlotID final : public PlusCommand {
 public:
  PlusSlotID() {
    Configure("Activate", "Activate{name}", 0, 0);
    Kinds({});
  }

 protected:
  Error Work(TokenList&) override {
    PushNumber(Slot() + 1);
    return {};
  }
};

// ---- launch, freeze and redirection

class PlusLaunch final : public PlusCommand {
 public:
  PlusLaunch() {
    Configure("VIDEOMODE", "ALTCASE{n}");
    Named({{"file", TokenType::STRING, ""}});
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    if (Query) return {};
    const std::string f = TextOf("file");
    // The console, not standard output: that may carry a protocol.
    fmt::Println(f);
    auto bytes = ReadFile(f);
    if (!bytes.ok()) {
      fmt::Println(bytes.error().message());
      return bytes.error();
    }
    if (f.size() >= 4 && files::HasSuffix(f, ".frz")) PendFreeze(Mem(), Slot(), std::move(*bytes));
    return {};
  }
};

class PlusLaunchDebug final : public PlusCommand {
 public:
  PlusLaunchDebug() {
    Configure("REBOOT", "REBOOT{}");
    Named({{"file", TokenType::STRING, ""}});
    Kinds({});
  }

 protected:
  Error Work(TokenList&) override {
    if (auto hook = LaunchDebugHook.Get()) hook(TextOf("file"));
    PushOne();
    return {};
  }
};

class PlusSpawn final : public PlusCommand {
 public:
  PlusSpawn() {
    Configure("SPAWN", "SPAWN{name}");
    Named({{"dialect", TokenType::STRING, "FP"}});
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    const std::string d = TextOf("dialect");
    const interfaces::SlotRoles child = Interpreter.Get<interfaces::SlotWiring>()->NewChild(d);
    auto* wiring = child.Get<interfaces::SlotWiring>();
    auto* run = child.Get<interfaces::ExecutionControl>();
    if (wiring == nullptr || run == nullptr) return Error("cannot start " + d);
    Interpreter.Get<interfaces::TextOutput>()->PutStr("Started " + wiring->GetName());
    Interpreter.Get<interfaces::SlotWiring>()->SetChild(child);
    wiring->SetParent(Interpreter);
    (void)run->Bootstrap(d, false);
    if (interpreter::Offline) wiring->SetWorkDir("/local/");
    PushOne();
    return {};
  }
};

class PlusThaw final : public PlusCommand {
 public:
  PlusThaw() {
    Configure("CD", "CD{path}");
    Named({{"path", TokenType::STRING, "~"}, {"slot", TokenType::NUMBER, "0"}});
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    if (Query) {
      PushText(Interpreter.Get<interfaces::SlotWiring>()->GetWorkDir());
      return {};
    }
    const std::int64_t given = IntOf("slot");
    const int slot = given == 0 ? Slot() : SlotIndex(given);
    if (slot < 0) return Error("invalid slot");
    std::string p = TextOf("path");
    if (p.empty() || p[0] != '/') p = "/" + utils::Trim(Interpreter.Get<interfaces::SlotWiring>()->GetWorkDir(), "/") + "/" + p;
    auto bytes = ReadFile(p);
    if (!bytes.ok()) return bytes.error();
    PendFreeze(Mem(), slot, std::move(*bytes));
    return {};
  }
};

class PlusVMLaunch final : public PlusCommand {
 public:
  PlusVMLaunch() {
    Configure("SPAWN", "SPAWN{name}");
    Named({{"dialect", TokenType::STRING, "FP"}});
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    const std::string d = TextOf("dialect");
    if (Error e = OnMachine(Interpreter, [d](const interfaces::SlotRoles& t) {
          apple2helpers::SwitchToDialect(t, d);
          t.Get<interfaces::SlotWiring>()->SetWorkDir("/local/");
          return Error();
        }))
      return e;
    PushOne();
    return {};
  }
};

class PlusVMLaunchPAK final : public PlusCommand {
 public:
  PlusVMLaunchPAK() {
    Configure("SPAWN", "SPAWN{name}");
    Named({{"dialect", TokenType::STRING, "FP"}});
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    core::PendingPakPath.Set(TextOf("dialect"));
    if (auto* mm = Mem()) memory::ControlView(*mm).IntSetSlotRestart(0, 1);
    PushOne();
    return {};
  }
};

class PlusVMRestore final : public PlusCommand {
 public:
  PlusVMRestore() {
    Configure("SETCLASSICCPU", "SETCLASSICCPU{}", 2, 2);
    Kinds({TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList& args) override {
    const int slot = SlotIndex(Int(args));
    const std::string f = Text(args);
    if (slot < 0) return Error("invalid slot");
    // Through the file system's providers only: a program names no host
    // path outside what the file system mounts.
    auto bytes = ReadFile(f);
    if (!bytes.ok()) return bytes.error();
    PendFreeze(Mem(), slot, std::move(*bytes));
    PushOne();
    return {};
  }
};

class PlusSlotDo final : public PlusCommand {
 public:
  PlusSlotDo() {
    Configure("Activate", "Activate{name}");
    Named({{"vm", TokenType::NUMBER, "1"}, {"command", TokenType::STRING, ""}});
    Kinds({TokenType::NUMBER, TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    const std::string line = TextOf("command");
    const interfaces::SlotRoles target =
        SlotOf(Interpreter.Get<interfaces::SlotWiring>(), std::max<std::int64_t>(IntOf("vm"), 0) - 1);
    if (!target) return Error("invalid slot");
    if (Error e = OnMachine(target, [line](const interfaces::SlotRoles& t) {
          t.Get<interfaces::Pacing>()->ResumeTheWorld();
          t.Get<interfaces::SlotWiring>()->SetDisabled(false);
          return t.Get<interfaces::ProgramStore>()->Parse(line);
        }))
      return e;
    PushOne();
    return {};
  }
};

class PlusVarSlot final : public PlusCommand {
 public:
  PlusVarSlot() {
    Configure("Activate", "Activate{name}");
    Named({{"vm", TokenType::NUMBER, "1"}, {"varname", TokenType::NUMBER, "255"}});
    Kinds({TokenType::NUMBER, TokenType::STRING});
  }

 protected:
  Error Work(TokenList&) override {
    const std::int64_t index = (std::max<std::int64_t>(IntOf("vm"), 0) - 1) % 10;
    const interfaces::SlotRoles target = SlotOf(Interpreter.Get<interfaces::SlotWiring>(), index);
    if (!target) return Error("invalid slot");
    const std::string name = TextOf("varname");
    TokenPtr result;
    if (Error e = OnMachine(target, [&result, name](const interfaces::SlotRoles& t) {
          TokenList expr;
          expr.Push(types::NewToken(TokenType::VARIABLE, name));
          auto v = t.Get<interfaces::ProgramStore>()->ParseTokensForResult(expr);
          if (!v.ok()) return v.error();
          result = (*v)->Copy();
          return Error();
        }))
      return e;
    if (result) PushResult(result);
    return {};
  }
};

class PlusVMSpeaker final : public PlusCommand {
 public:
  PlusVMSpeaker() {
    Configure("SETCLASSICCPU", "SETCLASSICCPU{}", 2, 2);
    Kinds({TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList& args) override {
    const int a = SlotIndex(Int(args));
    const int b = SlotIndex(Int(args));
    if (a < 0) return Error("invalid slot");
    if (b < 0) return Error("invalid target slot");
    auto& cell = settings::SpeakerRedirects[static_cast<std::size_t>(a)];
    if (a == b) cell.Set(std::nullopt);
    else cell.Set(settings::SpeakerRedirect{b, 1});
    PushOne();
    return {};
  }
};

class PlusKeyRedirect final : public PlusCommand {
 public:
  PlusKeyRedirect() {
    Configure("Select", "Select{index}");
    Named({{"srcvm", TokenType::NUMBER, "1"}, {"targetvm", TokenType::NUMBER, "1"}});
    Kinds({TokenType::NUMBER});
    NoRedirect = true;
  }

 protected:
  Error Work(TokenList&) override {
    const std::int64_t s = std::max<std::int64_t>(1, IntOf("srcvm")) - 1;
    const std::int64_t t = std::max<std::int64_t>(1, IntOf("targetvm")) - 1;
    if (s > 9) return Error("invalid slot");
    LogLine(fmt::Sprintf("enable key redirect from %d to %d", s, t));
    if (auto* mm = Mem()) {
      memory::InputView(*mm).KeyIndexWrite(s) = static_cast<int>(std::min<std::int64_t>(t, 99));
      memory::InputView(*mm).KeyIndexWriteOnly(s) = true;
    }
    PushOne();
    return {};
  }
};

class PlusSlotDefault final : public PlusCommand {
 public:
  PlusSlotDefault() {
    Configure("Select", "Select{index}", 0, 0);
    Kinds({});
    NoRedirect = true;
  }

 protected:
  Error Work(TokenList&) override {
    if (auto* mm = Mem()) mm->WriteGlobal(Slot(), kRedirectWord, 0);
    PushOne();
    return {};
  }
};

class PlusSlotSelect final : public PlusCommand {
 public:
  PlusSlotSelect() {
    Configure("Select", "Select{index}");
    Named({{"vm", TokenType::NUMBER, "1"}});
    Kinds({TokenType::NUMBER});
    NoRedirect = true;
  }

 protected:
  Error Work(TokenList&) override {
    const std::int64_t t = std::clamp<std::int64_t>(IntOf("vm"), 1, 0x80) - 1;  // -1E30 is the first
    const int c = Slot();
    if (auto* mm = Mem())
      mm->WriteGlobal(c, kRedirectWord, t == c ? 0 : static_cast<std::uint64_t>(t) | 0x80);
    PushOne();
    return {};
  }
};

class PlusSlotTarget final : public PlusCommand {
 public:
  PlusSlotTarget() {
    Configure("Select", "Select{index}", 0, 0);
    Kinds({});
    NoRedirect = true;
  }

 protected:
  Error Work(TokenList&) override {
    const std::uint64_t w = Mem() ? Mem()->ReadGlobal(Slot(), kRedirectWord) : 0;
    PushNumber((w & 0x80) ? static_cast<std::int64_t>(w & 0x7F) + 1 : Slot() + 1);
    return {};
  }
};

// ---- run-control switches

enum class Switch { Break, Restore, Audio };

class PlusSwitch : public PlusCommand {
 public:
  explicit PlusSwitch(Switch which) : which_(which) {
    Configure("NOBREAK", which == Switch::Restore ? "NORESTORE{TRUE|FALSE}" : "NOBREAK{TRUE|FALSE}");
    Named({{"enabled", TokenType::NUMBER, "0"}});
    Kinds({TokenType::STRING});
  }

 protected:
  Error Work(TokenList& args) override {
    const std::string v = utils::ToUpper(Text(args));
    if (v == "1" || v == "0") {
      const bool on = v == "1";
      switch (which_) {
        case Switch::Break: Interpreter.Get<interfaces::ExecutionControl>()->SetBreakable(!on); break;
        case Switch::Restore: Interpreter.Get<interfaces::TextOutput>()->SetSaveAndRestoreText(!on); break;
        case Switch::Audio: Interpreter.Get<interfaces::SlotAudio>()->SetIgnoreMyAudio(on); break;
      }
    }
    PushOne();
    return {};
  }

 private:
  Switch which_;
};

class PlusNoBreak final : public PlusSwitch {
 public:
  PlusNoBreak() : PlusSwitch(Switch::Break) {}
};
class PlusNoRestore final : public PlusSwitch {
 public:
  PlusNoRestore() : PlusSwitch(Switch::Restore) {}
};
class PlusNoAudio final : public PlusSwitch {
 public:
  PlusNoAudio() : PlusSwitch(Switch::Audio) {}
};

}  // namespace

void AddSystemTypes(ConstructorTable& t) {
  t["PlusUpTime"] = Make<PlusUpTime>;
  t["PlusBootTime"] = Make<PlusBootTime>;
  t["PlusExit"] = Make<PlusExit>;
  t["PlusMonitor"] = Make<PlusMonitor>;
  t["PlusCatalog"] = Make<PlusCatalog>;
  t["PlusTest"] = Make<PlusTest>;
  t["PlusSplash"] = Make<PlusSplash>;
  t["PlusActivateSlot"] = Make<PlusActivateSlot>;
  t["PlusDisableSlot"] = Make<PlusDisableSlot>;
  t["PlusEnableSlot"] = Make<PlusEnableSlot>;
  t["PlusDisableSlotV"] = Make<PlusDisableSlotV>;
  t["PlusForceRenderSlot"] = Make<PlusForceRenderSlot>;
  t["PlusSelectSlot"] = Make<PlusSelectSlot>;
  t["PlusInputSwitch"] = Make<PlusInputSwitch>;
  t["PlusPause"] = Make<PlusPause>;
  t["PlusSlotPause"] = Make<PlusSlotPause>;
  t["PlusReboot"] = Make<PlusReboot>;
  t["PlusSlotID"] = Make<PlusSlotID>;
  t["PlusLaunch"] = Make<PlusLaunch>;
  t["PlusLaunchDebug"] = Make<PlusLaunchDebug>;
  t["PlusSpawn"] = Make<PlusSpawn>;
  t["PlusThaw"] = Make<PlusThaw>;
  t["PlusVMLaunch"] = Make<PlusVMLaunch>;
  t["PlusVMLaunchPAK"] = Make<PlusVMLaunchPAK>;
  t["PlusVMRestore"] = Make<PlusVMRestore>;
  t["PlusSlotDo"] = Make<PlusSlotDo>;
  t["PlusVarSlot"] = Make<PlusVarSlot>;
  t["PlusVMSpeaker"] = Make<PlusVMSpeaker>;
  t["PlusKeyRedirect"] = Make<PlusKeyRedirect>;
  t["PlusSlotDefault"] = Make<PlusSlotDefault>;
  t["PlusSlotSelect"] = Make<PlusSlotSelect>;
  t["PlusSlotTarget"] = Make<PlusSlotTarget>;
  t["PlusNoBreak"] = Make<PlusNoBreak>;
  t["PlusNoRestore"] = Make<PlusNoRestore>;
  t["PlusNoAudio"] = Make<PlusNoAudio>;
}

void LogLine(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
  std::fflush(stderr);
}

}  // namespace ambrel::plus
