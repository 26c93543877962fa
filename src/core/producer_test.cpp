#include "core/producer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/crash.h"
#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/registration.h"
#include "core/hardware/apple2/diskii.h"
#include "core/hardware/apple2/woz/fixtures_test.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/dither.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/hires/dhr.h"
#include "core/hires/indexedvideobuffer.h"
#include "core/hires/shr.h"
#include "core/host_cells.h"
#include "core/interpreter/dialects.h"
#include "core/interpreter/failure.h"
#include "core/interpreter/interpreter_test.h"
#include "core/interpreter/runtime_cells.h"
#include "core/interpreter/vm.h"
#include "core/machine.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"
#include "core/types/cubemode.h"
#include "files/automount.h"
#include "files/files.h"
#include "files/heliprovider.h"
#include "testsupport/eventually.h"
#include "tethra/clock.h"
#include "utils/compress.h"

namespace ambrel::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Eventually;

// The test language, with one more word: "boom" fails the way an internal
// fault of a statement does.
class CrashingDialect : public interpreter::testing::TestDialect {
 public:
  Error ExecuteDirectCommand(const interpreter::testing::TokenList& tokens,
                             const interfaces::Caller& e, types::Algorithm& scope,
                             const types::CodeRef& lpc) override {
    if (tokens.Size() > 0 && tokens.Get(0)->Content == "boom") {
      throw interpreter::UnwindingFailure("boom: the statement broke");
    }
    return TestDialect::ExecuteDirectCommand(tokens, e, scope, lpc);
  }
};

// Every test runs in a fresh home folder with the user folders made.
class Home : public ::testing::Environment {
 public:
  void SetUp() override {
    root = fs::temp_directory_path() / ("ambrel-core-" + std::to_string(::getpid()));
    for (const char* d : {"logs", "settings", "MyDisks"}) {
      fs::create_directories(root / "Documents/Ambrel" / d);
    }
    ::setenv("HOME", root.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};
Home* home = static_cast<Home*>(::testing::AddGlobalTestEnvironment(new Home));

fs::path Logs() { return home->root / "Documents/Ambrel/logs"; }

class RecordingReporter final : public CrashReporter {
 public:
  Error CreateUpdateBug(const BugReport& r) override {
    std::lock_guard<std::mutex> l(mu);
    reports.push_back(r);
    return {};
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> l(mu);
    return reports.size();
  }
  std::mutex mu;
  std::vector<BugReport> reports;
};

// Keeps what arrives on a slot's bus for one kind.
class BusRecorder final : public servicebus::ServiceBusSubscriber {
 public:
  BusRecorder(int slot, servicebus::ServiceBusRequestType kind) : slot_(slot) {
    servicebus::Subscribe(slot, kind, this);
  }
  ~BusRecorder() override { servicebus::Unsubscribe(slot_, this); }
  void HandleServiceBusInjection(const servicebus::InjectionHandler&) override {}
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& r) override {
    std::lock_guard<std::mutex> l(mu);
    if (auto* t = std::any_cast<servicebus::DiskTargetString>(&r.Payload)) targets.push_back(*t);
    return {{}, false};
  }
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest&) override {}
  std::vector<servicebus::DiskTargetString> Targets() {
    std::lock_guard<std::mutex> l(mu);
    return targets;
  }

 private:
  int slot_;
  std::mutex mu;
  std::vector<servicebus::DiskTargetString> targets;
};

void ResetCells() {
  for (std::size_t s = 0; s < 10; ++s) {
    settings::SlotMachineProfile[s].Set("apple2e-en.yaml");
    settings::Disk0Path[s].Set("");
    settings::Disk1Path[s].Set("");
    settings::SmartPortPath[s].Set("");
    settings::PendingLaunch[s].Set(std::nullopt);
    settings::AllowDisklessBoot[s] = false;
    settings::DiskII13Sector[s] = false;
    PendingRestart[s].Set(std::nullopt);
    PendingMusic[s].Set({});
    PendingFreezeBytes[s].Set({});
    interpreter::PendingResume[s] = false;
    interpreter::PendingFreezeFile[s].Set("");
    FreshSlot[s] = true;
  }
  PendingPakPath.Set("");
  PendingBootMedia.Set("");
  BootToTracker = false;
  CrashReportConsent = false;
}

struct Host {
  explicit Host(bool services = false, bool states = false, bool slot0 = false) {
    ResetCells();
    // The test language calls itself "test" in snapshots.
    for (const char* name : {"fp", "test"}) {
      interpreter::RegisterDialect(name, [this] {
        auto d = std::make_shared<CrashingDialect>();
        std::lock_guard<std::mutex> l(dialectsMu);
        dialects.push_back(d);
        return d;
      });
    }
    ProducerOptions o;
    o.CrashReports = &reporter;
    o.StartServices = services;
    o.BuildSlot0 = slot0;
    o.BuiltInStates = states;
    p = std::move(Producer::NewProducer(mm, o).value());
  }
  ~Host() {
    // No reboot may still be building a machine while the machines stop.
    p->Shutdown();
    p->WaitForHelpers();
    // The slots' processors outlive the host: a later test's machine must
    // not find them still running machine code.
    for (int s = 0; s < 10; ++s) {
      if (auto vm = p->Machine(s)) {
        // A message on a slot's display (the stand-in ROM note, a profile
        // switch) is cleared by a task of its own a few seconds later,
        // which must find the memory still there.
        Eventually(
            [&] {
              auto* l = vm->GetHUDLayerByID("OOSD");
              return l == nullptr || !l->GetActive();
            },
            4s);
        vm->Stop();
        if (auto* c = apple2helpers::GetCPU(vm->Root())) c->MachineMode = false;
      }
    }
    p.reset();
    // A machine rebuilt while the host closed may still clear its note.
    Eventually([] { return apple2helpers::OSDClearsPending() == 0; }, 5s);
    ResetCells();
  }
  // Held while read: the slot's task may swap the dialect (a bootstrap)
  // while a test polls the one it had.
  std::shared_ptr<CrashingDialect> Dialect(int slot) {
    return std::static_pointer_cast<CrashingDialect>(p->Machine(slot)->Root().GetDialect());
  }
  Error Type(int slot, const std::string& line) {
    return p->Machine(slot)
        ->ExecuteRequest("vm.interpreter.command", {std::vector<std::string>{line}})
        .second;
  }

  // How many of the languages made for machines are still held: each
  // machine holds its own, so this counts the machines still alive.
  int LiveDialects() {
    std::lock_guard<std::mutex> l(dialectsMu);
    return static_cast<int>(std::count_if(dialects.begin(), dialects.end(),
                                          [](const auto& d) { return !d.expired(); }));
  }

  memory::MemoryMap mm;
  RecordingReporter reporter;
  std::mutex dialectsMu;
  std::vector<std::weak_ptr<CrashingDialect>> dialects;
  std::unique_ptr<Producer> p;
};

fs::path MakeFile(const std::string& name, std::size_t size) {
  const fs::path f = home->root / name;
  std::ofstream out(f, std::ios::binary);
  out.seekp(static_cast<std::streamoff>(size) - 1);
  out.put('\0');
  return f;
}

std::size_t CountFiles(const std::string& suffix) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(Logs())) n += e.path().string().ends_with(suffix);
  return n;
}

std::vector<std::uint8_t> Read(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MachineBuild, AnAppleSlotStartsFromItsProfileWithThePowerUpPattern) {
  Host h;
  ASSERT_FALSE(h.p->CreateVM(2, nullptr));
  auto vm = h.p->Machine(2);
  ASSERT_TRUE(vm && vm->Running());
  EXPECT_EQ(vm->Root().GetSpec(), "apple2e-en.yaml");
  ASSERT_NE(vm->GetHUDLayerByID("TEXT"), nullptr);
  EXPECT_NE(vm->GetHUDLayerByID("TEXT")->Control, nullptr);
  EXPECT_EQ(SlotCPUModel[2].Get(), "65C02");
  // Words the running machine's start leaves alone (it clears the text
  // page and sets up the program's pointers as soon as its loop runs).
  for (int a : {0x00, 0x04, 0x6000, 0x9FFC}) {
    EXPECT_EQ(h.mm.ReadGlobal(2, a) & 0xFF, 0u) << a;
    EXPECT_EQ(h.mm.ReadGlobal(2, a + 2) & 0xFF, 0xFFu) << a;
    EXPECT_EQ(h.mm.ReadGlobal(2, 0x10000 + a + 3) & 0xFF, 0xFFu) << a;
  }
  // Keys typed for the slot stay in its own buffer.
  memory::InputView(h.mm).KeyBufferAdd(2, 'A');
  EXPECT_EQ(memory::InputView(h.mm).KeyBufferSize(2), 1);
}

// What a program left for pictures and cameras goes with its machine: a
// rebuilt slot draws pictures over the whole page again, with camera 0.
TEST(MachineBuild, ANewMachineForgetsThePictureRectangleAndCamera) {
  Host h;
  ASSERT_FALSE(h.p->CreateVM(2, nullptr));
  apple2helpers::SetImageTarget(2, apple2helpers::DitherRect{20, 10, 100, 50});
  apple2helpers::SetImageTarget(3, apple2helpers::DitherRect{1, 2, 3, 4});
  h.mm.WriteGlobal(2, memory::OCameraConfigure, 5);
  ASSERT_FALSE(h.p->CreateVM(2, nullptr));
  EXPECT_FALSE(apple2helpers::ImageTarget(2).has_value());
  EXPECT_EQ(h.mm.ReadGlobal(2, memory::OCameraConfigure), 0u);
  EXPECT_EQ(apple2helpers::ImageTarget(3), (apple2helpers::DitherRect{1, 2, 3, 4})) << "another slot keeps its own";
  apple2helpers::SetImageTarget(3, std::nullopt);
}

TEST(MachineBuild, ARebuildClearsMemoryWithoutThrowingTheOldMachinesSwitches) {
  Host h;
  ASSERT_FALSE(h.p->CreateVM(2, nullptr));
  ASSERT_FALSE(h.p->CreateVM(2, nullptr));
  // Reading the Disk II card's page through the old machine would have
  // switched drive 1's motor on and selected drive 2, lighting its lamp.
  EXPECT_EQ(h.mm.ReadGlobal(2, memory::OLED0), 0u);
  EXPECT_EQ(h.mm.ReadGlobal(2, memory::OLED1), 0u);
}

TEST(MachineBuild, TheStartUpKeepsNoMachineBesideSlot0s) {
  Host h(/*services=*/false, /*states=*/false, /*slot0=*/true);
  ASSERT_NE(h.p->Machine(0), nullptr);
  // Slot 0 is built and then rebuilt: the first build is gone, and only
  // the machine in the table holds a language.
  EXPECT_EQ(h.LiveDialects(), 1);
  // A later rebuild keeps the machine it replaces while it is held, and
  // frees it once it is not.
  auto first = h.p->Machine(0);
  h.p->RebootVM(0);
  h.p->WaitForHelpers();
  EXPECT_NE(h.p->Machine(0), first);
  EXPECT_EQ(h.LiveDialects(), 2);
  first.reset();
  h.p->RebootServicePass();
  EXPECT_EQ(h.LiveDialects(), 1);
}

// A main program with two control programs beside it.
VMLauncherConfig WithTwoControlPrograms() {
  VMLauncherConfig c;
  c.RunFile = "/local/main.bas";
  c.Dialect = "fp";
  c.Controls = {"/local/ctl1.apl", "/local/ctl2.apl"};
  return c;
}

// The ways a slot is rebuilt; each leaves its old machine to the host, and
// its devices to no one (a Spectrum maps no Apple II I/O page; a reset slot
// has no new machine to replace them).
struct Rebuild {
  const char* name;
  std::function<void(Host&, int slot)> run;
};
const Rebuild kRebuilds[] = {
    {"reboot", [](Host& h, int slot) { h.p->RebootVM(slot); }},
    {"profile change",
     [](Host& h, int slot) {
       settings::SlotMachineProfile[static_cast<std::size_t>(slot)].Set("zx-spectrum-48k.yaml");
       h.p->RebootVM(slot);
     }},
    {"full reset",
     [](Host& h, int) {
       FullResetRequest = true;
       h.p->RebootServicePass();
     }},
    {"crash",
     [](Host& h, int slot) {
       auto crashed = h.p->Machine(slot);
       h.Type(slot, "boom");
       ASSERT_TRUE(Eventually([&] { return memory::ControlView(h.mm).IntGetSlotRestart(slot); }));
       h.p->RebootServicePass();
       h.p->WaitForHelpers();
       ASSERT_NE(h.p->Machine(slot), crashed);
       // The crash's files go, so the crash tests count only their own.
       std::vector<fs::path> made;
       for (const auto& e : fs::directory_iterator(Logs())) {
         const std::string name = e.path().string();
         if (name.ends_with(kCrashLogSuffix) || name.ends_with(kCrashStateSuffix)) made.push_back(e.path());
       }
       for (const auto& f : made) fs::remove(f);
     }},
};

TEST(Retire, AReplacedMachineStaysWhileItsRolesAreHeldAndGoesOnceTheyAreNot) {
  for (const Rebuild& r : kRebuilds) {
    SCOPED_TRACE(r.name);
    Host h;
    ASSERT_FALSE(h.p->CreateVM(3, nullptr));
    std::weak_ptr<interpreter::VM> old = h.p->Machine(3);
    // A control interface's thread uses the slot's roles all through the
    // rebuild, as a request that arrived just before it would.
    interfaces::SlotRoles held = h.p->GetInterpreter(3);
    ASSERT_NE(held.Get<interfaces::ProcessorHost>(), nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> uses{0};
    std::thread user([&] {
      while (!stop.load()) {
        EXPECT_EQ(held.Get<interfaces::ProcessorHost>()->GetMemIndex(), 3);
        uses.fetch_add(1);
        std::this_thread::yield();
      }
    });
    r.run(h, 3);
    h.p->WaitForHelpers();
    h.p->RebootServicePass();
    EXPECT_FALSE(old.expired()) << "nothing is freed while its roles are held";
    EXPECT_GE(h.p->Retired(), 1u);
    stop = true;
    user.join();
    EXPECT_GT(uses.load(), 0);
    held = nullptr;
    EXPECT_FALSE(old.expired()) << "a machine goes at the host's next pass, not in the holder's hands";
    h.p->RebootServicePass();
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(h.p->Retired(), 0u);
    // The slot goes on as an Apple II, which finds none of the old one's
    // devices to tell it is done.
    settings::SlotMachineProfile[3].Set("apple2e-en.yaml");
    h.p->RebootVM(3);
    h.p->WaitForHelpers();
    h.p->RebootServicePass();
    EXPECT_EQ(h.p->Retired(), 0u);
  }
}

TEST(Retire, RepeatedRebuildsKeepOnlyTheSlotsMachine) {
  Host h;
  ASSERT_FALSE(h.p->CreateVM(2, nullptr));
  std::vector<std::weak_ptr<interpreter::VM>> built;
  for (int n = 0; n < 42; ++n) {
    // Reboots and profile changes in turn, between the two machine kinds.
    settings::SlotMachineProfile[2].Set(n % 4 < 2 ? "apple2e-en.yaml" : "zx-spectrum-48k.yaml");
    h.p->RebootVM(2);
    h.p->WaitForHelpers();
    built.push_back(h.p->Machine(2));
    // Each rebuild frees the machine before it: nothing piles up.
    ASSERT_EQ(h.p->Retired(), 0u) << n;
  }
  EXPECT_EQ(std::count_if(built.begin(), built.end(), [](const auto& w) { return !w.expired(); }),
            1);
  EXPECT_EQ(h.LiveDialects(), 1);
}

TEST(Retire, AFullResetFreesControlProgramsAndTheSlotTheyFollow) {
  Host h;
  const VMLauncherConfig c = WithTwoControlPrograms();
  ASSERT_FALSE(h.p->CreateVM(4, &c));
  std::vector<std::weak_ptr<interpreter::VM>> old;
  for (int s : {4, 5, 6}) old.push_back(h.p->Machine(s));
  ASSERT_EQ(h.p->Machine(5)->Parent(), h.p->Machine(4).get());
  // A control program rebuilt on its own goes back under its slot; the
  // machine it replaced keeps following the slot until it goes itself.
  h.p->RebootVM(5);
  h.p->WaitForHelpers();
  EXPECT_EQ(h.p->Machine(5)->Parent(), h.p->Machine(4).get());
  old.push_back(h.p->Machine(5));
  FullResetRequest = true;
  h.p->RebootServicePass();
  h.p->WaitForHelpers();
  for (int s : {4, 5, 6}) EXPECT_EQ(h.p->Machine(s), nullptr) << s;
  // The reset slots' devices went with them: the old machines go at the
  // next pass, the parent after its followers.
  h.p->RebootServicePass();
  for (std::size_t i = 0; i < old.size(); ++i) EXPECT_TRUE(old[i].expired()) << i;
  EXPECT_EQ(h.p->Retired(), 0u);
  for (int s : {4, 5, 6}) ASSERT_FALSE(h.p->CreateVM(s, nullptr)) << s;
  h.p->WaitForHelpers();
  h.p->RebootServicePass();
  EXPECT_EQ(h.p->Retired(), 0u);
  EXPECT_EQ(h.LiveDialects(), 3);
}

TEST(MachineBuild, AProfileThatCannotBeReadLeavesTheSlotEmpty) {
  Host h;
  settings::SlotMachineProfile[4].Set("no-such-machine.yaml");
  EXPECT_TRUE(h.p->CreateVM(4, nullptr));
  EXPECT_EQ(h.p->Machine(4), nullptr);
  EXPECT_FALSE(CreatingVM[4].load());
  EXPECT_FALSE(interpreter::RenderSuspended.load());
  EXPECT_TRUE(h.p->CreateVM(10, nullptr)) << "slots are 0..9";
}

TEST(BootConfig, EachRequestGivesItsConfiguration) {
  Host h;
  // Nothing asked of an Apple II slot: its cold start, a NEW at the prompt.
  auto cold = h.p->BuildBootConfig(3);
  ASSERT_TRUE(cold);
  EXPECT_EQ(cold->RunCommand, "NEW");
  EXPECT_EQ(cold->Dialect, "fp");
  EXPECT_TRUE(cold->Disks.empty());
  auto zero = h.p->BuildBootConfig(0);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->RunFile, "/boot/boot.apl");
  EXPECT_EQ(zero->Dialect, "fp");

  settings::AllowDisklessBoot[3] = true;
  auto diskless = h.p->BuildBootConfig(3);
  ASSERT_TRUE(diskless);
  EXPECT_EQ(diskless->Disks, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(diskless->SmartPort, "");

  settings::VMLauncherConfig launch;
  launch.RunCommand = "list";
  launch.Dialect = "int";
  settings::PendingLaunch[3].Set(launch);
  auto pending = h.p->BuildBootConfig(3);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->RunCommand, "list");
  EXPECT_FALSE(settings::PendingLaunch[3].Get().has_value()) << "requests are one-shot";

  PendingRestart[3].Set(settings::RState{"run x", "logo", "/local", false});
  auto restart = h.p->BuildBootConfig(3);
  ASSERT_TRUE(restart);
  EXPECT_EQ(restart->RunCommand, "run x");
  EXPECT_EQ(restart->Dialect, "logo");
}

TEST(Launch, AProgramIsTypedInItsDialectsWords) {
  Host h;
  for (auto [dialect, line] : {std::pair{"fp", "RUN \"/local/demo.bas\""},
                               std::pair{"logo", "LOAD \"/local/demo.bas"}}) {
    interpreter::RegisterDialect(dialect, [] { return std::make_shared<CrashingDialect>(); });
    VMLauncherConfig c;
    c.RunFile = "/local/demo.bas";
    c.Dialect = dialect;
    ASSERT_FALSE(h.p->CreateVM(2, &c)) << dialect;
    const auto parsed = h.Dialect(2)->Parsed();
    ASSERT_FALSE(parsed.empty());
    EXPECT_EQ(parsed.back(), line);
  }
  VMLauncherConfig blanks;
  blanks.RunCommand = "  ";
  blanks.Dialect = "fp";
  ASSERT_FALSE(h.p->CreateVM(2, &blanks));
  EXPECT_TRUE(h.Dialect(2)->Parsed().empty()) << "a blank command types nothing";
}

TEST(Launch, ControlProgramsRunAsDependantsAndStopWithTheirSlot) {
  Host h;
  const VMLauncherConfig c = WithTwoControlPrograms();
  ASSERT_FALSE(h.p->CreateVM(4, &c));
  for (int s : {5, 6}) {
    auto vm = h.p->Machine(s);
    ASSERT_TRUE(vm && vm->Running()) << s;
    EXPECT_EQ(vm->Parent(), h.p->Machine(4).get());
    EXPECT_EQ(h.mm.ReadGlobal(s, memory::OActiveState), 0u) << "control programs run unseen";
  }
  EXPECT_EQ(h.Dialect(5)->Parsed().back(), "RUN \"/local/ctl1.apl\"");
  h.p->Machine(4)->Stop();
  EXPECT_FALSE(h.p->Machine(5)->Running());
  EXPECT_FALSE(h.p->Machine(6)->Running());
}

TEST(Launch, ControlProgramsPastSlotNineAreRefused) {
  Host h;
  ASSERT_FALSE(h.p->CreateVM(8, nullptr));
  Error e = StartControlPrograms(*h.p, *h.p->Machine(8), {"/local/a.apl", "/local/b.apl"});
  EXPECT_EQ(e.message(), "control program /local/b.apl: no slot left after slot 8");
  ASSERT_TRUE(h.p->Machine(9) && h.p->Machine(9)->Running()) << "the first still starts";
  EXPECT_EQ(h.p->Machine(9)->Parent(), h.p->Machine(8).get());
  EXPECT_EQ(h.Dialect(9)->Parsed().back(), "RUN \"/local/a.apl\"");
}

TEST(Launch, AFreezeOfOneSlotRestoresIntoANewMachineOfAnother) {
  Host h(/*services=*/false, /*states=*/true);
  ASSERT_FALSE(h.p->CreateVM(1, nullptr));
  for (int a = 0x800; a < 0x900; ++a) h.mm.WriteInterpreterMemory(1, a, static_cast<memory::Word>(a & 0xFF));
  auto saved = h.p->Freeze(1);
  ASSERT_TRUE(saved) << saved.error().message();
  auto state = h.p->Options().Snapshots->Load(*saved);
  ASSERT_TRUE(state) << state.error().message();
  VMLauncherConfig c;
  c.Freeze = *state;
  Error restored = h.p->CreateVM(6, &c);
  ASSERT_FALSE(restored) << restored.message();
  for (int a = 0x800; a < 0x900; ++a) {
    ASSERT_EQ(h.mm.ReadInterpreterMemory(6, a) & 0xFF, static_cast<memory::Word>(a & 0xFF)) << a;
  }
  VMLauncherConfig damaged;
  damaged.Freeze = std::any(std::string("not a snapshot"));
  EXPECT_TRUE(h.p->CreateVM(6, &damaged)) << "a restore that fails is reported";
}

TEST(Select, OnlyTheChosenSlotIsShownAndTakesKeys) {
  Host h;
  ASSERT_FALSE(h.p->CreateVM(0, nullptr));
  h.p->SetContext(13);
  EXPECT_EQ(h.p->Context(), 0) << "slot 3 has no machine yet";
  h.p->Select(14);
  ASSERT_NE(h.p->Machine(4), nullptr) << "selecting makes the machine";
  EXPECT_EQ(h.p->Context(), 4);
  EXPECT_EQ(h.p->InputContext(), 4);
  for (int s = 0; s < 10; ++s) {
    EXPECT_EQ(memory::InputView(h.mm).KeyIndex(s).load(), s == 4 ? 4 : 99) << s;
    if (h.mm.HasMemory(s)) {
      EXPECT_EQ(h.mm.ReadGlobal(s, memory::OActiveState), s == 4 ? 1u : 0u) << s;
    }
  }
  auto before = h.p->Machine(4);
  h.p->Activate(4);
  EXPECT_EQ(h.p->Machine(4), before) << "activating a running slot keeps its machine";
  h.p->SetInputContext(-1);
  EXPECT_EQ(h.p->InputContext(), 4);
  for (int s = 0; s < 10; ++s) EXPECT_EQ(memory::InputView(h.mm).KeyIndex(s).load(), s);
  EXPECT_TRUE(h.p->GetInterpreter(-3));
  EXPECT_TRUE(h.p->GetInterpreter(12));
  EXPECT_NE(h.p->Machine(9), nullptr);
  h.p->DropInterpreter(0);
  EXPECT_TRUE(h.p->Machine(0)->Running()) << "slot 0 is never dropped";
}

TEST(Crash, AFailingStatementIsCapturedAndTheSlotRebuiltWhileOthersRun) {
  Host h(/*services=*/true);
  ASSERT_FALSE(h.p->CreateVM(3, nullptr));
  ASSERT_FALSE(h.p->CreateVM(4, nullptr));
  settings::Disk0Path[3].Set("local:/nowhere/game.dsk");
  auto crashed = h.p->Machine(3);
  auto other = h.p->Machine(4);
  h.Type(3, "boom");
  ASSERT_TRUE(Eventually([&] {
    auto now = h.p->Machine(3);
    return now && now != crashed && now->Running();
  })) << "the reboot service rebuilds the slot";
  EXPECT_EQ(h.p->Machine(4), other);
  EXPECT_TRUE(other->Running());
  EXPECT_EQ(settings::Disk0Path[3].Get(), "") << "the rebuilt slot boots without its media";

  ASSERT_EQ(CountFiles(kCrashLogSuffix), 1u);
  ASSERT_EQ(CountFiles(kCrashStateSuffix), 1u);
  for (const auto& e : fs::directory_iterator(Logs())) {
    const auto bytes = Read(e.path());
    if (e.path().string().ends_with(kCrashLogSuffix)) {
      const std::string log(bytes.begin(), bytes.end());
      const auto lines = utils::Split(log, '\n');
      ASSERT_GE(lines.size(), 6u);
      EXPECT_EQ(lines[0], "");
      EXPECT_EQ(lines[1], "boom: the statement broke");
      EXPECT_TRUE(utils::HasPrefix(lines[3], "Build: ")) << lines[3];
      EXPECT_NE(log.find("Level: vm\n"), std::string::npos);
    } else {
      EXPECT_EQ(utils::UnXZBytes(bytes).size(), 8388608u);
    }
  }
  EXPECT_EQ(h.reporter.Count(), 0u) << "no report leaves without consent";

  // A second crash, with consent: a new pair of files beside the first.
  CrashReportConsent = true;
  auto second = h.p->Machine(3);
  h.Type(3, "boom");
  ASSERT_TRUE(Eventually([&] { return h.p->Machine(3) != second && h.p->Machine(3)->Running(); }));
  EXPECT_EQ(CountFiles(kCrashLogSuffix), 2u) << "crash files are never overwritten";
  EXPECT_EQ(CountFiles(kCrashStateSuffix), 2u);
  ASSERT_EQ(h.reporter.Count(), 1u);
  EXPECT_EQ(h.reporter.reports[0].Summary, "System crashed");
  EXPECT_NE(h.reporter.reports[0].Body.find("occurred in Slot#3"), std::string::npos);
  EXPECT_EQ(utils::UnGZIPBytes(h.reporter.reports[0].Attachments.at(0).Content).size(), 8388608u);
}

TEST(Crash, ACaptureThatCannotBeWrittenSaysSoOnTheSlotsDisplay) {
  Host h;
  ASSERT_FALSE(h.p->CreateVM(3, nullptr));
  auto vm = h.p->Machine(3);
  ASSERT_TRUE(vm);
  // A plain file stands where the capture's folder would be made.
  fs::create_directories(Logs());
  std::ofstream(Logs() / "blocked") << "in the way";
  const CrashFiles f = CaptureCrash(*vm, "boom: the statement broke", "trace", "/local/logs/blocked", nullptr);
  EXPECT_EQ(f.Log, "");
  EXPECT_EQ(f.State, "");
  ASSERT_NE(vm->GetInterpreter(), nullptr);
  std::string shown;
  for (const std::string& line : apple2helpers::OSDStrings(*vm->GetInterpreter())) shown += line;
  EXPECT_NE(shown.find("Cannot write the crash log"), std::string::npos) << shown;
  EXPECT_NE(shown.find("blocked"), std::string::npos) << shown;
}

TEST(Crash, ACrashStopsTheMachinesDependants) {
  Host h;
  VMLauncherConfig c;
  c.Controls = {"/local/ctl.apl"};
  c.RunFile = "/local/main.bas";
  c.Dialect = "fp";
  ASSERT_FALSE(h.p->CreateVM(7, &c));
  ASSERT_TRUE(h.p->Machine(8)->Running());
  h.Type(7, "boom");
  EXPECT_TRUE(Eventually([&] { return memory::ControlView(h.mm).IntGetSlotRestart(7); }));
  EXPECT_FALSE(h.p->Machine(8)->Running());
}

// A Logo clock whose waits go in turns of 300 ms: a routine killed inside
// WAIT stays in its turn well after the kill.
class DrowsyClock final : public logo::LogoClock {
 public:
  void Sleep(std::chrono::nanoseconds d) override {
    std::this_thread::sleep_for(d >= 10ms ? std::chrono::nanoseconds(300ms) : d);
  }
};

// A routine killed inside WAIT leaves the slot's list at once, but its task
// still ends the wait (which asks the slot whether it restarts): the slot's
// teardown right after the kill waits for that task before the slot's
// interpreter and memory go, as the rebuild that follows frees them.
TEST(Teardown, ASlotTornDownRightAfterAKillWaitsForTheKilledRoutinesTask) {
  Host h;
  logo::RegisterLogo();
  VMLauncherConfig c;
  c.Dialect = "logo";
  c.RunCommand = " ";
  ASSERT_FALSE(h.p->CreateVM(3, &c));
  auto vm = h.p->Machine(3);
  auto* logo = dynamic_cast<logo::DialectLogo*>(vm->GetInterpreter()->GetDialect().get());
  ASSERT_NE(logo, nullptr);
  // Set while the slot's loop waits for its next line.
  logo->Driver->Clock = std::make_shared<DrowsyClock>();
  const std::shared_ptr<logo::CoroutineRegistry> routines = logo->Driver->Coroutines;
  ASSERT_FALSE(h.Type(3, "make \"id logoid [wait 100000]"));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard l(routines->crt);
    return routines->m.size() == 1 && routines->m.begin()->second->IsRunning();
  })) << "the routine runs";
  std::this_thread::sleep_for(20ms);  // into its wait
  ASSERT_FALSE(h.Type(3, "kill :id"));
  {
    std::lock_guard l(routines->crt);
    EXPECT_TRUE(routines->m.empty()) << "the killed routine is no longer listed";
  }
  vm->Stop();
  {
    std::lock_guard l(routines->crt);
    EXPECT_TRUE(routines->tasks.empty()) << "the teardown waited for the routine's task";
  }
  vm.reset();
  h.p->RebootVM(3);
}

TEST(Media, ADroppedDiskGoesIntoTheDriveItWasDroppedOn) {
  Host h;
  // Listening before the machine's card does, which takes the request.
  BusRecorder inserts(2, servicebus::DiskIIInsertFilename);
  ASSERT_FALSE(h.p->CreateVM(2, nullptr));
  const fs::path dsk = MakeFile("game.dsk", 143360);
  ASSERT_FALSE(h.p->VMMediaChange(2, 2, dsk.string()));
  ASSERT_EQ(inserts.Targets().size(), 1u);
  EXPECT_EQ(inserts.Targets()[0].Drive, 1);
  EXPECT_EQ(inserts.Targets()[0].Filename, "local:" + dsk.string());
  EXPECT_EQ(settings::Disk1Path[2].Get(), "local:" + dsk.string());
  EXPECT_EQ(settings::Disk0Path[2].Get(), "") << "drive 1 is left alone";
}

TEST(Media, AHardDiskDroppedOnASpectrumSlotRebuildsItAsAnAppleII) {
  Host h(/*services=*/true);
  settings::SlotMachineProfile[5].Set("zx-spectrum-48k.yaml");
  ASSERT_FALSE(h.p->CreateVM(5, nullptr));
  auto spectrum = h.p->Machine(5);
  const fs::path hdv = MakeFile("big.hdv", 32 * 1024 * 1024);
  ASSERT_FALSE(h.p->VMMediaChange(5, 1, hdv.string()));
  EXPECT_EQ(settings::SlotMachineProfile[5].Get(), "apple2e-en.yaml");
  EXPECT_EQ(settings::SmartPortPath[5].Get(), "local:" + hdv.string());
  EXPECT_TRUE(Eventually([&] {
    auto vm = h.p->Machine(5);
    return vm && vm != spectrum && vm->Root().GetSpec() == "apple2e-en.yaml";
  }));
}

// A WOZ 2 image whose INFO chunk names the machines it runs on and its
// boot-sector format.
fs::path FlaggedWoz(int compat, int bootFormat) {
  using namespace apple2::woz::testing;
  const fs::path dir = ScratchDir();
  WriteFile(dir / "orig.dsk", SectorImage(3));
  RunWoz({"make2", (dir / "orig.dsk").string(), (dir / "d.woz").string(), "32"});
  auto bytes = ReadFile(dir / "d.woz");
  bytes[20 + 38] = static_cast<std::uint8_t>(bootFormat);
  bytes[20 + 40] = static_cast<std::uint8_t>(compat & 0xFF);
  bytes[20 + 41] = static_cast<std::uint8_t>(compat >> 8);
  memory::MemByteSlice view(bytes);
  apple2::woz::Write32(view, 8, apple2::woz::ImageCRC(view, static_cast<int>(bytes.size())));
  const fs::path woz = dir / "flagged.woz";
  WriteFile(woz, view.Bytes());
  return woz;
}

// The words on the slot's on-screen display, without the blanks and line
// ends that wrapping puts between them.
std::string OSDText(interpreter::VM& vm) {
  auto* l = vm.GetHUDLayerByID("OOSD");
  if (l == nullptr || !l->Control) return "";
  std::string all;
  for (const auto& row : l->Control->GetStrings()) {
    for (char c : row) {
      if (!std::isspace(static_cast<unsigned char>(c))) all += c;
    }
  }
  return all;
}


TEST(Media, AWozImageSwitchesToTheMachinesItRunsOn) {
  Host h;
  struct Case {
    int compat, bootFormat;
    bool changed;
    std::string profile;
    bool thirteen;
  };
  for (const Case& c : {Case{0x0002, 0, true, "apple2-plus.yaml", false},
                        Case{0x0000, 0, false, "apple2e-en.yaml", false},
                        Case{0x0010, 2, true, "apple2e-en.yaml", true}}) {
    settings::SlotMachineProfile[3].Set("apple2e-en.yaml");
    settings::DiskII13Sector[3] = false;
    const fs::path woz = FlaggedWoz(c.compat, c.bootFormat);
    auto [changed, profile] = h.p->IsReconfigureNeeded(3, "local:" + woz.string(), "apple2e-en.yaml");
    EXPECT_EQ(changed, c.changed) << c.compat;
    EXPECT_EQ(profile, c.profile) << c.compat;
    EXPECT_EQ(settings::SlotMachineProfile[3].Get(), c.profile) << c.compat;
    EXPECT_EQ(settings::DiskII13Sector[3].load(), c.thirteen) << c.compat;
  }
}

TEST(Media, ABootDiskForThePlusOnlyRebuildsTheSlotAsAPlusAndSaysSo) {
  Host h;
  ASSERT_FALSE(h.p->CreateVM(3, nullptr));
  settings::Disk0Path[3].Set("local:" + FlaggedWoz(0x0002, 0).string());
  h.p->RebootVM(3);
  auto vm = h.p->Machine(3);
  ASSERT_TRUE(vm);
  EXPECT_EQ(vm->Root().GetSpec(), "apple2-plus.yaml");
  EXPECT_TRUE(Eventually([&] {
    return OSDText(*h.p->Machine(3)).find("Profile:apple2-plus.") != std::string::npos;
  })) << OSDText(*h.p->Machine(3));
}

// A 13-sector DOS 3.2 image: 35 tracks of 13 sectors, its table of
// contents naming that shape (written where either sector layout looks).
fs::path ThirteenSectorImage(const std::string& name) {
  std::vector<std::uint8_t> image(116480, 0);
  for (std::size_t vtoc : {std::size_t{17 * 13 * 256}, std::size_t{17 * 16 * 256}}) {
    image[vtoc + 0x01] = 17;
    image[vtoc + 0x02] = 12;
    image[vtoc + 0x03] = 2;
    image[vtoc + 0x27] = 122;
    image[vtoc + 0x34] = 35;
    image[vtoc + 0x35] = 13;
    image[vtoc + 0x37] = 1;
  }
  const fs::path f = home->root / name;
  std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                           static_cast<std::streamsize>(image.size()));
  return f;
}

TEST(Media, TheRestartsCompatibilityCheckSettlesProfileAndSectorMode) {
  Host h;
  const fs::path thirteen = ThirteenSectorImage("old.dsk");
  struct Case {
    std::string path, profile;
    bool thirteenBefore;
    bool changed;
    std::string profileAfter;
    bool thirteenAfter;
  };
  for (const Case& c : {
           Case{"big.hdv", "zx-spectrum-48k.yaml", false, false, "apple2e-en.yaml", false},
           Case{"vol.2mg", "apple2.yaml", false, false, "apple2.yaml", false},
           Case{"game.po", "zx-spectrum-48k.yaml", false, false, "zx-spectrum-48k.yaml", false},
           Case{"game.d13", "apple2e-en.yaml", false, true, "apple2e-en.yaml", true},
           Case{"game.d13", "apple2e-en.yaml", true, false, "apple2e-en.yaml", true},
           Case{"local:" + thirteen.string(), "apple2e-en.yaml", true, false, "apple2e-en.yaml", true},
           Case{"local:" + thirteen.string(), "apple2e-en.yaml", false, true, "apple2e-en.yaml", true},
       }) {
    settings::SlotMachineProfile[4].Set(c.profile);
    settings::DiskII13Sector[4] = c.thirteenBefore;
    EXPECT_EQ(h.p->CheckSystemCompat(4, c.path), c.changed) << c.path << " " << c.thirteenBefore;
    EXPECT_EQ(settings::SlotMachineProfile[4].Get(), c.profileAfter) << c.path;
    EXPECT_EQ(settings::DiskII13Sector[4].load(), c.thirteenAfter) << c.path << " " << c.thirteenBefore;
  }
}

TEST(Media, ALaunchOnTheBusActsByTheFilesKind) {
  Host h;
  BusRecorder smartport(2, servicebus::SmartPortInsertFilename);
  ASSERT_FALSE(h.p->CreateVM(2, nullptr));
  const fs::path twomg = MakeFile("vol.2mg", 819200);
  servicebus::LaunchEmulatorTarget t{twomg.string(), 1, false};
  servicebus::SendServiceBusMessage(2, servicebus::LaunchFile, t);
  ASSERT_EQ(smartport.Targets().size(), 1u);
  EXPECT_EQ(smartport.Targets()[0].Drive, 0);
  EXPECT_EQ(settings::SmartPortPath[2].Get(), "local:" + twomg.string());
  servicebus::InjectServiceBusMessage(2, servicebus::LaunchFile, t);
  EXPECT_EQ(smartport.Targets().size(), 1u) << "an injected launch waits";
  h.p->RebootServicePass();
  EXPECT_EQ(smartport.Targets().size(), 2u);

  // The path is quoted: bare, the dialect reads it as program text.
  servicebus::LaunchEmulatorTarget prog{"C:\\my_games\\demo.bas", 1, false};
  servicebus::SendServiceBusMessage(2, servicebus::LaunchFile, prog);
  auto launch = settings::PendingLaunch[2].Get();
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->RunCommand, "run \"/fs/C:/my_games/demo.bas\"");
  EXPECT_EQ(launch->WorkingDir, "/fs/C:/my_games/");
  EXPECT_TRUE(memory::ControlView(h.mm).IntGetSlotRestart(2));
}

TEST(Services, AFailedPlayIsReportedAndTheMusicServiceGoesOn) {
  Host h;
  ASSERT_FALSE(h.p->CreateVM(1, nullptr));
  for (int round = 0; round < 2; ++round) {
    PendingMusic[1].Set({"/local/none.ogg", 0, 0});
    h.p->MusicServicePass();
    EXPECT_EQ(PendingMusic[1].Get().Path, "") << round;
  }
}

TEST(Services, ARestartRegisterRebuildsTheSlotOnce) {
  Host h;
  ASSERT_FALSE(h.p->CreateVM(5, nullptr));
  auto before = h.p->Machine(5);
  h.p->RestartSlot(5);
  h.p->RebootServicePass();
  EXPECT_FALSE(memory::ControlView(h.mm).IntGetSlotRestart(5));
  EXPECT_TRUE(Eventually([&] { return h.p->Machine(5) != before; }));
}


// A clock that keeps every pause and how many keys the slot held then; its
// pauses hold the typing until the test opens them.
class TypingClock final : public tethra::Clock {
 public:
  TypingClock(memory::MemoryMap& mm, int slot) : mm_(mm), slot_(slot) {}
  tethra::TimePoint Now() const override { return {}; }
  void Sleep(tethra::Duration d) override {
    std::unique_lock<std::mutex> l(mu_);
    pauses_.push_back({d, memory::InputView(mm_).KeyBufferSize(slot_)});
    cv_.notify_all();
    cv_.wait(l, [&] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> l(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool WaitFor(std::size_t n) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, 30s, [&] { return pauses_.size() >= n; });
  }
  std::vector<std::pair<tethra::Duration, int>> Pauses() {
    std::lock_guard<std::mutex> l(mu_);
    return pauses_;
  }

 private:
  memory::MemoryMap& mm_;
  int slot_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  std::vector<std::pair<tethra::Duration, int>> pauses_;
};

TEST(Typing, InjectedTextIsTypedACharacterEveryHalfSecondWithoutHoldingTheCaller) {
  ResetCells();
  memory::MemoryMap mm;
  TypingClock clock(mm, 0);
  ProducerOptions o;
  o.Clock = &clock;
  o.StartServices = false;
  o.BuildSlot0 = false;
  o.BuiltInStates = false;
  auto p = std::move(Producer::NewProducer(mm, o).value());
  // Both calls return while the typing task holds the first key's pause.
  p->InjectCommands(0, "A\xC3\xA9\r");
  ASSERT_TRUE(clock.WaitFor(1));
  p->InjectCommands(0, "B");
  clock.Open();
  ASSERT_TRUE(clock.WaitFor(4));
  const std::vector<std::pair<tethra::Duration, int>> expected = {
      {500ms, 1}, {500ms, 2}, {500ms, 3}, {500ms, 4}};
  EXPECT_EQ(clock.Pauses(), expected) << "each key, the last one too, is followed by its pause";
  for (memory::Word key : {memory::Word{'A'}, memory::Word{0xE9}, memory::Word{'\r'}, memory::Word{'B'}}) {
    EXPECT_EQ(memory::InputView(mm).KeyBufferGet(0), key) << "one key per code point, in order";
  }
}

TEST(Typing, AtMostSixtyFourKilobytesWaitToBeTyped) {
  ResetCells();
  memory::MemoryMap mm;
  TypingClock clock(mm, 0);
  ProducerOptions o;
  o.Clock = &clock;
  o.StartServices = false;
  o.BuildSlot0 = false;
  o.BuiltInStates = false;
  auto p = std::move(Producer::NewProducer(mm, o).value());
  p->InjectCommands(0, "A");
  ASSERT_TRUE(clock.WaitFor(1));
  p->InjectCommands(0, std::string(kMaxTypeIn + 1000, 'x'));
  clock.Open();
  ASSERT_TRUE(clock.WaitFor(1 + kMaxTypeIn));
  p.reset();  // joins the typing task
  EXPECT_EQ(clock.Pauses().size(), 1 + kMaxTypeIn);
}

TEST(MachineBuild, EveryScreenKindGetsItsScreenObjectOverTheLayersMemory) {
  Host h;
  ASSERT_FALSE(h.p->CreateVM(2, nullptr));
  auto vm = h.p->Machine(2);
  auto layer = [&](const char* id) {
    auto* l = vm->GetGFXLayerByID(id);
    EXPECT_NE(l, nullptr) << id;
    return l;
  };
  auto* xgr = dynamic_cast<hires::IndexedVideoBuffer*>(layer("XGR1")->HControl.get());
  ASSERT_NE(xgr, nullptr);
  xgr->Plot(0, 0, 5);
  EXPECT_EQ((h.mm.ReadGlobal(2, 0x31000) >> 24) & 0xFF, 5u) << "pixel 0 is the first word's top lane";
  EXPECT_NE(dynamic_cast<hires::DHGRScreen*>(layer("DHR1")->HControl.get()), nullptr);
  EXPECT_NE(dynamic_cast<hires::SuperHiResBuffer*>(layer("SHR1")->HControl.get()), nullptr);
  ASSERT_NE(layer("VCTR")->VControl, nullptr);
  auto& cube = layer("CUBE")->CubeControl;
  ASSERT_NE(cube, nullptr);
  cube->Plot(1, 2, 3, 4);
  EXPECT_EQ(cube->ColorAt(1, 2, 3), 4);
}

TEST(Presentation, ASlotStaysFreshUntilAStateIsAppliedToIt) {
  {
    Host h;
    ASSERT_FALSE(h.p->CreateVM(3, nullptr));
    EXPECT_TRUE(FreshSlot[3].load()) << "no presentation state was applied";
  }
  Host h(/*services=*/false, /*states=*/true);
  ASSERT_FALSE(h.p->CreateVM(3, nullptr));
  EXPECT_FALSE(FreshSlot[3].load()) << "the user's default state was applied";
}

TEST(BootConfig, TheDisksASnapshotRestoresAreWhatTheRebuiltSlotBoots) {
  Host h(/*services=*/false, /*states=*/true);
  ASSERT_FALSE(h.p->CreateVM(1, nullptr));
  settings::Disk0Path[1].Set("/local/MyDisks/work.dsk");
  settings::Disk1Path[1].Set("/local/MyDisks/data.dsk");
  auto saved = h.p->Freeze(1);
  ASSERT_TRUE(saved) << saved.error().message();
  auto state = h.p->Options().Snapshots->Load(*saved);
  ASSERT_TRUE(state);
  VMLauncherConfig c;
  c.Freeze = *state;
  ASSERT_FALSE(h.p->CreateVM(6, &c));
  auto boot = h.p->BuildBootConfig(6);
  ASSERT_TRUE(boot) << "the restored drives boot the slot";
  EXPECT_EQ(boot->Disks, (std::vector<std::string>{"/local/MyDisks/work.dsk", "/local/MyDisks/data.dsk"}));
  settings::Disk0Path[1].Set("");
  settings::Disk1Path[1].Set("");
  settings::Disk0Path[6].Set("");
  settings::Disk1Path[6].Set("");
}

TEST(RestartInPlace, APendingResumeKeepsMemoryAndProfileAndRunsTheProcessorOn) {
  Host h;
  for (auto [slot, profile] : {std::pair{3, "apple2e-en.yaml"}, std::pair{5, "apple2.yaml"}}) {
    const auto s = static_cast<std::size_t>(slot);
    settings::SlotMachineProfile[s].Set(profile);
    ASSERT_FALSE(h.p->CreateVM(slot, nullptr)) << profile;
    auto vm = h.p->Machine(slot);
    h.mm.WriteInterpreterMemory(slot, 0x6000, 42);
    // The processor runs on into a loop of its own (JMP $6010), so no stop
    // hands the slot to the monitor while the state is read.
    for (auto [a, b] : {std::pair{0x6010, 0x4C}, std::pair{0x6011, 0x10}, std::pair{0x6012, 0x60}}) {
      h.mm.WriteInterpreterMemory(slot, a, b);
    }
    if (auto* c = apple2helpers::GetCPU(vm->Root())) c->PC = 0x6010;
    interpreter::PendingResume[s] = true;
    h.p->RestartInPlace(slot);
    EXPECT_EQ(h.p->Machine(slot), vm) << "the machine is kept";
    EXPECT_EQ(vm->Root().GetSpec(), profile);
    EXPECT_EQ(h.mm.ReadInterpreterMemory(slot, 0x6000) & 0xFF, 42u) << profile;
    if (std::string(profile) == "apple2.yaml") {
      EXPECT_TRUE(interpreter::PendingResume[s].load()) << "this profile has no executor start";
    } else {
      EXPECT_FALSE(interpreter::PendingResume[s].load());
      EXPECT_EQ(vm->GetInterpreter()->GetState(), types::EntityState::kExec6502);
    }
  }
}

TEST(RestartInPlace, APendingFreezeImageIsRestoredAndADamagedOneChangesNothing) {
  Host h(/*services=*/false, /*states=*/true);
  ASSERT_FALSE(h.p->CreateVM(1, nullptr));
  for (int a = 0x6000; a < 0x6100; ++a) h.mm.WriteInterpreterMemory(1, a, static_cast<memory::Word>(a & 0xFF));
  auto saved = h.p->Freeze(1);
  ASSERT_TRUE(saved) << saved.error().message();
  ASSERT_FALSE(h.p->CreateVM(6, nullptr));
  PendingFreezeBytes[6].Set(*saved);
  h.p->RestartInPlace(6);
  EXPECT_TRUE(PendingFreezeBytes[6].Get().empty()) << "the request is used up";
  // The launch flag the restore raises is not looked at: the slot's own
  // next turn recomputes it, so whether it still shows is a race.
  for (int a = 0x6000; a < 0x6100; ++a) {
    ASSERT_EQ(h.mm.ReadInterpreterMemory(6, a) & 0xFF, static_cast<memory::Word>(a & 0xFF)) << a;
  }

  ASSERT_FALSE(h.p->CreateVM(7, nullptr));
  h.mm.WriteInterpreterMemory(7, 0x6000, 7);
  PendingFreezeBytes[7].Set({1, 2, 3});
  h.p->RestartInPlace(7);
  EXPECT_TRUE(PendingFreezeBytes[7].Get().empty());
  EXPECT_EQ(h.mm.ReadInterpreterMemory(7, 0x6000) & 0xFF, 7u) << "a damaged image leaves the slot as it was";
}

TEST(RestartInPlace, Slot0WithNothingToBootRunsTheBootProgramOrTheTracker) {
  Host h;
  for (bool tracker : {false, true}) {
    BootToTracker = tracker;
    PendingBootMedia.Set("local:/disks/later.dsk");
    ASSERT_FALSE(h.p->CreateVM(0, nullptr));
    h.p->RestartInPlace(0);
    const auto parsed = h.Dialect(0)->Parsed();
    ASSERT_FALSE(parsed.empty()) << tracker;
    if (tracker) {
      EXPECT_EQ(parsed.back(), "@music.edit{}");
    } else {
      // The boot program runs, then NEW takes it away (this dialect runs no
      // program, so the NEW follows at once).
      ASSERT_GE(parsed.size(), 2u);
      EXPECT_EQ(parsed[parsed.size() - 2], "run \"/boot/boot\"");
      EXPECT_EQ(parsed.back(), "NEW");
    }
    EXPECT_EQ(settings::Disk0Path[0].Get(), "local:/disks/later.dsk") << "the disk dropped meanwhile waits";
    EXPECT_EQ(PendingBootMedia.Get(), "");
    settings::Disk0Path[0].Set("");
  }
}

TEST(RestartInPlace, ARestartRequestedFromAnyThreadIsCarriedOutBesideIt) {
  Host h;
  ASSERT_FALSE(h.p->CreateVM(2, nullptr));
  PendingRestart[2].Set(settings::RState{"list", "fp", "/local", false});
  h.p->RestartInterpreter(2);
  EXPECT_TRUE(Eventually([&] {
    return !PendingRestart[2].Get().has_value() && !h.Dialect(2)->Parsed().empty() &&
           h.Dialect(2)->Parsed().back() == "list";
  }));
}

// A pak in the user's disks folder whose start file is a BASIC program;
// with `music`, its start-up state names that music file, which the pak
// does not hold (as the catalog's paks name "music.ogg").
fs::path MakePak(const std::string& name, const std::string& music = "") {
  filerecord::FileRecord hello;
  hello.FileName = "HELLO.bas";
  const std::string text = "10 PRINT 1\n";
  hello.Content.assign(text.begin(), text.end());
  auto store = std::make_shared<files::FileSystemStore>(files::Files());
  auto made = files::NewHeliContainerFromFile({hello}, "/local/MyDisks/" + name, "apple2e-en", store);
  EXPECT_TRUE(made) << made.error().message();
  if (made && !music.empty()) {
    const std::string audio = "init\n  music\n    source\n      " + music + "\n";
    EXPECT_FALSE((*made)->SetFileContent("", "audio.cfg", {audio.begin(), audio.end()}));
  }
  return home->root / "Documents/Ambrel/MyDisks" / name;
}

// The program slot 0's current language was last given.
std::string LastTyped(Host& h) {
  auto vm = h.p->Machine(0);
  if (!vm || !vm->Running()) return "";
  const auto parsed = static_cast<CrashingDialect&>(*vm->Root().GetDialect()).Parsed();
  return parsed.empty() ? "" : parsed.back();
}

TEST(Pak, ADroppedPakRebuildsSlot0AndRunsItsStartProgram) {
  // The second pak names music it does not hold: it boots all the same.
  for (const auto& [name, music] : {std::pair{"game.pak", ""}, std::pair{"tune.pak", "music.ogg"}}) {
    SCOPED_TRACE(name);
    Host h;
    ASSERT_FALSE(h.p->CreateVM(0, nullptr));
    ASSERT_FALSE(h.p->CreateVM(4, nullptr));
    h.p->Select(4);
    const fs::path host = MakePak(name, music);
    ASSERT_TRUE(fs::exists(host));

    auto before = h.p->Machine(0);
    ASSERT_FALSE(h.p->VMMediaChange(4, 1, host.string()));
    EXPECT_EQ(h.p->Context(), 0) << "a pak always boots in slot 0";
    const std::string run = "RUN \"/fs" + host.string() + "/HELLO.bas\"";
    EXPECT_TRUE(Eventually([&] { return h.p->Machine(0) != before && LastTyped(h) == run; })) << run;
  }
}

TEST(Pak, ABootstrappedPakRestartsSlot0IntoItsStartProgram) {
  Host h;
  ASSERT_FALSE(h.p->CreateVM(0, nullptr));
  ASSERT_FALSE(h.p->CreateVM(3, nullptr));
  MakePak("demo.pak");
  EXPECT_EQ(h.p->BootStrap("/local/MyDisks/nothing.pak").message().empty(), false)
      << "a pak that cannot be read is reported";
  EXPECT_TRUE(h.p->Machine(3)->Running()) << "and stops nothing";

  ASSERT_FALSE(h.p->BootStrap("/local/MyDisks/demo.pak"));
  EXPECT_FALSE(h.p->Machine(3)->Running()) << "a pak takes the whole program";
  EXPECT_EQ(SlotPakfile[0].Get(), "/local/MyDisks/demo.pak");
  EXPECT_EQ(settings::SlotMachineProfile[0].Get(), "apple2e-en.yaml");
  ASSERT_TRUE(memory::ControlView(h.mm).IntGetSlotRestart(0));
  h.p->RebootServicePass();
  EXPECT_TRUE(Eventually([&] { return LastTyped(h) == "RUN HELLO"; })) << LastTyped(h);
  SlotPakfile[0].Set("");
}


TEST(Media, ADroppedSpectrumSnapshotSaysWhyItCannotBeRestored) {
  Host h;
  ASSERT_FALSE(h.p->CreateVM(2, nullptr));
  const fs::path sna = MakeFile("game.sna", 49179);
  const std::string profile = settings::SlotMachineProfile[2].Get();
  const Error err = h.p->VMMediaChange(2, 1, sna.string());
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("Z80: "), std::string::npos) << err.message();
  EXPECT_EQ(settings::SlotMachineProfile[2].Get(), profile) << "a file that does not read changes nothing";
  EXPECT_FALSE(memory::ControlView(h.mm).IntGetSlotRestart(2))
      << "nothing to restore, so no rebuild";
  EXPECT_FALSE(settings::PendingLaunch[2].Get().has_value());
  EXPECT_NE(OSDText(*h.p->Machine(2)).find("Z80:only.z80snapshotscanberead"),
            std::string::npos)
      << OSDText(*h.p->Machine(2));
}

TEST(Media, AHostileSnapshotOrTapeIsRefusedOnTheScreenAndTheSlotRunsOn) {
  Host h(/*services=*/false, /*states=*/true);
  ASSERT_FALSE(h.p->CreateVM(2, nullptr));
  // Nested aliases that stand for 10^9 nodes, and a tape header claiming
  // 2^36 frames of eight channels.
  std::string bomb = "created: 2026-01-01T00:00:00Z\nl:\n  - &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int level = 1; level < 9; ++level) {
    bomb += fmt::Sprintf("  - &l%d [", level);
    for (int i = 0; i < 10; ++i) bomb += fmt::Sprintf("%s*l%d", i ? ", " : "", level - 1);
    bomb += "]\n";
  }
  std::string flac = std::string("fLaC\x80\0\0\x22\x10\0\x10\0\0\0\0\0\0\0", 18) +
                     std::string("\x0a\xc4\x4e\xff\xff\xff\xff\xff", 8) + std::string(16, '\0');
  struct {
    const char* name;
    std::string bytes, shown;
  } cases[] = {{"x.frz", bomb, "notavalidfreezefile"}, {"x.wav", flac, "Tape:WAV"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = fs::temp_directory_path() / fmt::Sprintf("ambrel-hostile-%d-%s", ::getpid(), c.name);
    std::ofstream(file, std::ios::binary) << c.bytes;
    auto before = h.p->Machine(2);
    EXPECT_TRUE(h.p->VMMediaChange(2, 1, file.string()));
    fs::remove(file);
    EXPECT_FALSE(memory::ControlView(h.mm).IntGetSlotRestart(2)) << "the slot is not rebuilt";
    EXPECT_TRUE(interpreter::PendingFreezeFile[2].Get().empty());
    EXPECT_EQ(h.p->Machine(2), before);
    EXPECT_NE(OSDText(*h.p->Machine(2)).find(c.shown), std::string::npos) << OSDText(*h.p->Machine(2));
  }
}

// A 140K DOS-order disk whose boot sector writes a line on the text screen
// and then keeps reading the drive's data latch, so the motor stays on.
fs::path BootingDisk(const std::string& name, const std::string& text) {
  std::vector<std::uint8_t> image(143360, 0);
  const std::uint8_t code[] = {0x01,              // one sector, loaded at $0800
                               0xA0, 0x00,        // LDY #0
                               0xB9, 0x20, 0x08,  // LDA $0820,Y
                               0xF0, 0x06,        // BEQ done
                               0x99, 0x00, 0x04,  // STA $0400,Y
                               0xC8,              // INY
                               0xD0, 0xF5,        // BNE
                               0xBD, 0x8C, 0xC0,  // done: LDA $C08C,X
                               0x4C, 0x0E, 0x08};  // JMP done
  std::copy(std::begin(code), std::end(code), image.begin());
  for (std::size_t i = 0; i < text.size(); ++i) image[0x20 + i] = static_cast<std::uint8_t>(text[i] | 0x80);
  const fs::path f = home->root / name;
  std::ofstream out(f, std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return f;
}

TEST(Media, ARestartWithADiskInDrive1BootsItFromTheFirmware) {
  Host h(true);
  const std::string text = "BOOTED";
  const fs::path dsk = BootingDisk("boot.dsk", text);
  settings::Disk0Path[0].Set("local:" + dsk.string());
  ASSERT_FALSE(h.p->CreateVM(0, nullptr));
  h.p->RestartSlot(0);
  h.p->RebootServicePass();
  auto onScreen = [&] {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((h.mm.ReadInterpreterMemory(0, 0x400 + static_cast<int>(i)) & 0xFF) != (static_cast<unsigned>(text[i]) | 0x80)) return false;
    }
    return true;
  };
  EXPECT_TRUE(Eventually(onScreen, 10s)) << "the boot sector's line is on the text page";
}

TEST(Shutdown, EverySlotsChangedDisksAreWrittenBackWhenTheMachinesStop) {
  Host h;
  const std::vector<std::uint8_t> image = Read(BootingDisk("source.dsk", "SAVED"));
  std::vector<fs::path> files;
  for (int slot : {2, 5}) {
    ASSERT_FALSE(h.p->CreateVM(slot, nullptr));
    apple2::IOCardDiskII* card = apple2::FindDiskII(h.p->Machine(slot)->Root());
    ASSERT_NE(card, nullptr);
    files.push_back(home->root / "Documents/Ambrel" / ("changed" + std::to_string(slot) + ".woz"));
    ASSERT_TRUE(card->InsertHelperBin(0, image, "local:" + files.back().string()));
    // Written to, with the motor's stop (and so the usual write-back)
    // still ahead.
    card->GetDisk(0)->SetModified(true);
  }
  h.p->Stop();
  for (const fs::path& f : files) EXPECT_TRUE(fs::exists(f)) << f;
}

}  // namespace
}  // namespace ambrel::core
