// The program's input host over a real slot host: the hot keys and meta
// commands, typed into the key handler, reach slot 0's machine, the mixer
// and the on-screen display.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/audio_bridges.h"
#include "app/frame/frame_test.h"
#include "app/keymap/input_state.h"
#include "app/keymap/keyhandler.h"
#include "app/slothost_adapter.h"
#include "app/window_hosts.h"
#include "brumelle/driver/driver.h"
#include "clientperipherals/soundpod.h"
#include "core/dialect/applesoft/registration.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/host_cells.h"
#include "core/interpreter/between_steps.h"
#include "core/interpreter/runtime_cells.h"
#include "core/interpreter/vm.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/producer.h"
#include "core/types/layerspecmm.h"
#include "core/types/textbuffer.h"
#include "fmt/console.h"
#include "testsupport/eventually.h"
#include "tethra/clock.h"

namespace ambrel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Eventually;

// Gives the whole run its own HOME, so that paths built from that variable, such as the MyAudio
// folder of the recordings, land in a temporary folder that goes away when the tests end.
class Home : public ::testing::Environment {
 public:
  void SetUp() override {
    // The process id keeps two runs at the same time out of each other's folder.
    root = fs::temp_directory_path() / ("ambrel-app-machine-" + std::to_string(::getpid()));
    fs::create_directories(root / "Documents/Ambrel");
    ::setenv("HOME", root.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};
// Registered while statics are initialised, before the tests run. googletest owns the object and
// deletes it; the pointer stays only so that a test can look under `root`.
Home* home = static_cast<Home*>(::testing::AddGlobalTestEnvironment(new Home));

// Puts the input host over a real slot host and a silent mixer. Tests either type codes into
// `keys`, which calls `input`, or call `input` directly, and then look at slot 0's machine, the
// mixer or the display. `parts.driver` stays null here, so layer clearing is tested with another
// fixture.
class MachineHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { applesoft::RegisterApplesoft(); }

  MachineHostTest() {
    out = std::move(driver::Open("null", 44100, 2).value());
    EXPECT_FALSE(pod.StartAudio(out.get()));
    host_ = SlotHostFactory()(mm);
    parts.slotHost = [this] { return host_.get(); };
    parts.sound = [this] { return &pod; };
  }

  // The order matters: the producer and its helpers end first, then each machine that exists is
  // stopped, and the pending display clears are waited for, since they still write slot memory.
  // Only then is the host released.
  ~MachineHostTest() override {
    core::Producer& p = *ProducerOf(host_.get());
    p.Shutdown();
    p.WaitForHelpers();
    for (int s = 0; s < 10; ++s) {
      if (auto vm = p.Machine(s)) vm->Stop();
    }
    // Shown messages clear themselves a few seconds later, in slot memory.
    Eventually([] { return apple2helpers::OSDClearsPending() == 0; }, 5s);
    host_.reset();
    // Members are destroyed in reverse order, so `pod` goes before `out`. Without this stop the
    // output could still pull from a mixer that is gone.
    out->Stop();
    // These cells belong to the process, not to the fixture; a name left here would carry over
    // into the next test.
    for (auto& f : interpreter::PendingFreezeFile) f.Set("");
  }

  core::Producer& P() { return *ProducerOf(host_.get()); }
  interfaces::SlotRoles Slot() { return P().GetInterpreter(0); }
  // Dereferenced unchecked, so this and `CPU()` may be used only while slot 0 has a machine with a
  // display.
  interfaces::Display Screen() { return *Slot().Take<interfaces::Display>(); }
  mos6502::Core6502& CPU() { return *apple2helpers::GetCPU(Screen()); }
  // The core's speed fields, read on the machine's own loop, which writes them.
  struct Speed {
    double user = 0, warp = 0;
    bool mode = false;
  };
  // The work shares ownership of the result, so its target outlives this call if need be. The
  // request's error is dropped: a read that did not run gives zeros, which match none of the
  // expected speeds, and the polling caller tries again.
  Speed ReadSpeed() {
    auto out = std::make_shared<Speed>();
    interpreter::LoopWork read = [out](const interfaces::SlotRoles& on) {
      const mos6502::Core6502& c = *apple2helpers::GetCPU(*on.Take<interfaces::Display>());
      *out = Speed{c.UserWarp, c.Warp, c.UserWarpMode};
      return Error();
    };
    (void)P().Machine(0)->ExecuteRequest("vm.plus.run", {std::any(read)});
    return *out;
  }

  void Press(std::int32_t code) { keys.OnKeyEvent(code, 0, 1); }
  // A starter and its value key; the next frame's check runs the command.
  void Meta(std::int32_t starter, char value) {
    Press(starter);
    Press(value);
    keys.CheckMetaMode(0);
  }

  types::LayerSpecMapped& OSD() { return *P().Machine(0)->GetHUDLayerByID("OOSD"); }
  std::string OSDText() {
    auto lines = apple2helpers::OSDStrings(Screen());
    return lines.empty() ? "" : lines.front();
  }

  memory::MemoryMap mm;
  std::unique_ptr<backend::SlotHost> host_;
  std::unique_ptr<driver::Output> out;  // silent, pulling from the mixer
  clientperipherals::SoundPod pod;
  WindowParts parts;
  // Holds a reference to `parts`, and `keys` below refers to `mm`, `state`, `input` and `clock`,
  // so the order of these declarations has to stay.
  ProgramInputHost input{parts};
  keymap::InputState state;
  tethra::FakeClock clock;
  keymap::KeyHandler keys{mm, state, input, clock};
};

TEST_F(MachineHostTest, SpeedCommandSetsTheSlotsCPUAndOneTimesClearsTheUsersWarp) {
  struct Case {
    char key;
    double warp;
    const char* shown;
  };
  // The 1x case comes last on purpose: it follows 0.25, which left the warp mode on, so finding
  // the mode off shows that 1x cleared it.
  for (const Case& c :
       {Case{'6', 8, "800% Speed"}, Case{'1', 0.25, "25% Speed"}, Case{'3', 1, "100% Speed"}}) {
    Meta(0xE087, c.key);
    // The speed is set by way of the timer task, so the new value is polled for and not expected
    // right after the key.
    EXPECT_TRUE(Eventually([&] { return ReadSpeed().user == c.warp; }, 10s)) << c.key;
    const Speed now = ReadSpeed();
    EXPECT_EQ(now.warp, c.warp) << c.key;
    EXPECT_EQ(now.mode, c.warp != 1) << c.key;
    // `rfind` from position 0 matches only at the start, making this a prefix test; the display
    // may hold more text after it.
    EXPECT_EQ(OSDText().rfind(c.shown, 0), 0u) << OSDText();
  }
}

TEST_F(MachineHostTest, PauseKeyTogglesTheSlotsWorld) {
  ASSERT_FALSE(Slot().Get<interfaces::Pacing>()->IsWaitingForWorld());
  Press(0xE08F);
  // No polling is needed, as the pause is switched on the calling thread before the key event
  // returns.
  EXPECT_TRUE(Slot().Get<interfaces::Pacing>()->IsWaitingForWorld());
  Press(0xE08F);
  EXPECT_FALSE(Slot().Get<interfaces::Pacing>()->IsWaitingForWorld());
}

TEST_F(MachineHostTest, VolumeKeysMoveTheMixersVolumeAndShowItsBarUntilHidden) {
  const double before = pod.Mixer().GetVolume();
  Press(0xE309);
  // One press adds 0.1 and stops at full volume: 0.5 becomes 0.6, while 0.95 becomes 1.0.
  EXPECT_NEAR(pod.Mixer().GetVolume(), std::min(1.0, before + 0.1), 1e-6);
  EXPECT_TRUE(OSD().GetActive());
  EXPECT_EQ(OSDText().rfind("VOLUME ", 0), 0u) << OSDText();
  Press(0xE30A);
  // Coming back to the starting value relies on the press up not having been cut off at 1.0.
  EXPECT_NEAR(pod.Mixer().GetVolume(), before, 1e-6);
  // The bar's panel goes off by itself after the delay the key asks for.
  input.HideOSDLater(0, 10);
  EXPECT_TRUE(Eventually([&] { return !OSD().GetActive(); }, 10s));
}

TEST_F(MachineHostTest, HotKeyMessagesReachTheSlotsDisplay) {
  Press(0xE075);  // arrow keys as paddles
  EXPECT_TRUE(OSD().GetActive());
  EXPECT_EQ(OSDText().rfind("Arrow keys: Paddles", 0), 0u) << OSDText();
  Press(0xE075);
  EXPECT_EQ(OSDText().rfind("Arrow keys: Arrows", 0), 0u) << OSDText();
  // A slot without a machine shows nothing, and nothing is built for it.
  input.OSDPanel(0, false);
  EXPECT_FALSE(OSD().GetActive());
  input.OSDPanel(0, true);
  EXPECT_TRUE(OSD().GetActive());
  input.OSDShow(5, "nobody");
  EXPECT_EQ(P().Machine(5), nullptr);
}

TEST_F(MachineHostTest, ResetKeyRaisesTheResetLineAndWakesTheCore) {
  // Halted and suspended are set by hand first, so the checks below can pass only if the reset key
  // changed them.
  CPU().SetHalted(true);
  CPU().Suspended.store(true);
  Press(0xE091);
  EXPECT_FALSE(CPU().Halted());
  EXPECT_FALSE(CPU().Suspended.load());
  EXPECT_TRUE(CPU().SuspendAcknowledged.load());
  // Slot 0 runs BASIC, not machine code: the line waits for the core.
  EXPECT_TRUE(CPU().ResetLine.load());
  // Nothing has taken the reset by now, so the line is lowered again before teardown.
  CPU().ResetLine.store(false);
}

TEST_F(MachineHostTest, SaveStateWritesTheNumberedFileAndRestoreAsksForIt) {
  const std::string folder = input.SaveDirectory(0);
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::is_directory(folder));
  // The '2' key goes with file number 1, in saving and in restoring alike.
  const std::string file = folder + "/Ambrel1.frz";
  EXPECT_FALSE(input.FileExists(file));
  Meta(0xE083, '2');
  ASSERT_TRUE(Eventually([&] { return input.FileExists(file); }, 20s)) << file;
  EXPECT_GT(fs::file_size(file), 0u);
  // Restore: the pending state names the file and the slot is to restart.
  Meta(0xE07C, '2');
  EXPECT_EQ(interpreter::PendingFreezeFile[0].Get(), file);
  // A number without a file changes nothing.
  interpreter::PendingFreezeFile[0].Set("");
  Meta(0xE07C, '8');
  EXPECT_EQ(interpreter::PendingFreezeFile[0].Get(), "");
}

TEST_F(MachineHostTest, AFailedSaveSaysSoOnTheSlotsDisplay) {
  const std::string path = input.SaveDirectory(0) + "/no/such/folder/x.frz";
  // `SaveState` returns nothing and works on the timer task, so a failure can be seen only on the
  // console and the slot's display.
  input.SaveState(0, path);
  // The message starts the display's first line (the path wraps onto the next).
  EXPECT_TRUE(Eventually([&] { return OSDText().rfind("cannot write freeze snapshot", 0) == 0; }, 20s));
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(MachineHostTest, FontBankLoadsTheProfilesFontAndMissingBanksChangeNothing) {
  const auto fonts = settings::SlotFonts[0].Get();
  ASSERT_FALSE(fonts.empty());
  // Both cells are put to known values first, so the checks after the key prove that this load set
  // them.
  core::SlotTextFontFile[0].Set("");
  interpreter::FontChanged = false;
  Meta(0xE076, '0');
  EXPECT_EQ(core::SlotTextFontFile[0].Get(), fonts[0]);
  EXPECT_TRUE(interpreter::FontChanged.load());
  EXPECT_EQ(OSDText().rfind("Switch to font bank #0", 0), 0u) << OSDText();
  // An index equal to the count is one past the last font. The negative one below is refused
  // before the cast to an unsigned size, which would turn it into a huge index.
  EXPECT_FALSE(input.LoadFont(0, static_cast<int>(fonts.size())));
  EXPECT_FALSE(input.LoadFont(0, -1));
}

TEST_F(MachineHostTest, MixerSlotToneAndPaste) {
  input.SetMixerSlot(3);
  EXPECT_EQ(pod.Mixer().SlotSelect.load(), 3);
  EXPECT_EQ(AudioSlot.load(), 3);
  input.SetMixerSlot(0);
  EXPECT_EQ(AudioSlot.load(), 0);

  brumelle::Voice* beep = pod.Mixer().CreateVoice(0, "beep");
  ASSERT_NE(beep, nullptr);
  // Silenced first, so that 0.5 afterwards can only come from the tone reaching this very voice.
  beep->SetVolume(0);
  input.MakeTone(967, 200);
  EXPECT_EQ(beep->Volume(), 0.5);
  // Control+Shift+Y lists the sounding voices (and swaps the disks).
  fmt::SetConsoleVerbose(true);
  ::testing::internal::CaptureStdout();
  Press(0xE089);
  const std::string listed = ::testing::internal::GetCapturedStdout();
  fmt::SetConsoleVerbose(false);
  EXPECT_NE(listed.find("ON: beep"), std::string::npos) << listed;

  input.Paste(0, U"HOME");
  EXPECT_TRUE(Eventually([&] { return Slot().Get<interfaces::TextInput>()->GetBuffer().String() == "HOME"; }, 10s))
      << Slot().Get<interfaces::TextInput>()->GetBuffer().String();
}

TEST_F(MachineHostTest, SynthesiserRecordingsStartAndStop) {
  input.Recording(0, 'P');
  EXPECT_TRUE(pod.Mixer().IsRecording());
  // The hot keys record without exclusion, so the event recording starts beside the mixed output
  // and the space has two recordings to stop.
  input.Recording(0, 'A');
  EXPECT_TRUE(pod.Mixer().Selected().IsRecording());
  input.Recording(0, ' ');
  EXPECT_FALSE(pod.Mixer().IsRecording());
  EXPECT_FALSE(pod.Mixer().Selected().IsRecording());
  EXPECT_FALSE(fs::is_empty(home->root / "Documents/Ambrel/MyAudio"));
}

TEST_F(MachineHostTest, EndRemotesAsksTheHostsLoop) {
  // A non-zero offset serves as the marker: its return to 0, 0 shows that the loop handled the
  // request.
  P().SetMasterLayerPos(0, 10, 20);
  input.EndRemotes();
  // The host's loop (every 500 ms) ends the connections and puts the
  // layers back.
  std::thread loop([this] { P().Run(); });
  EXPECT_TRUE(Eventually(
      [&] {
        return P().GetMasterLayerPos(0) == std::vector<double>{0, 0};
      },
      10s));
  // Makes `Run` return; without it the join below would wait for ever.
  P().Shutdown();
  loop.join();
}

// The layer tables of the frame driver, without machines.
struct OtherSlotLayers : frame::testing::FrameFixture {
  OtherSlotLayers() {
    mm.AllocateSlot(1);
    testsupport::MapRAM(mm, 1);
    drv.layers.InitLayerPointers();
    parts.driver = &drv;
  }
  types::LayerSpecMapped TextOf(int slot) {
    mm.CreateMemoryHint(slot, "TEXT", {{0x30000, 4096}});
    auto s = testsupport::WriteDescriptor(types::NewSlotWords(mm, slot), false, 0, "TEXT",
                                          types::LF_TEXT_KORVEL, 0, 80, 48);
    // The dirty mark is what makes the next layer check build a layer from this descriptor.
    s.SetDirty(true);
    return s;
  }
  void Show(int slot, bool on) { mm.WriteInterpreterMemory(slot, memory::OActiveState, on); }

  WindowParts parts;
  ProgramInputHost input{parts};
};

// Slot 0 is the control: the clearing starts at slot 1, so its layer must survive. The test never
// marks slot 1 dirty again itself, so the rebuild at the end also proves that the clearing did,
// and that the mark outlasted a check made while the slot was hidden.
TEST_F(OtherSlotLayers, ClearingDropsSlotsOneToNineUntilTheyAreShownAgain) {
  auto zero = TextOf(0), one = TextOf(1);
  Show(0, true);
  Show(1, true);
  drv.layers.CheckLayersForDirtyAllocs();
  ASSERT_TRUE(drv.layers.slots[0].text[0]);
  ASSERT_TRUE(drv.layers.slots[1].text[0]);
  input.ClearOtherSlotLayers();
  EXPECT_TRUE(drv.layers.slots[0].text[0]);
  EXPECT_FALSE(drv.layers.slots[1].text[0]);
  Show(1, false);
  drv.layers.CheckLayersForDirtyAllocs();
  EXPECT_FALSE(drv.layers.slots[1].text[0]) << "a hidden slot stays empty";
  Show(1, true);
  drv.layers.CheckLayersForDirtyAllocs();
  EXPECT_TRUE(drv.layers.slots[1].text[0]) << "a slot shown again is built from its descriptor";
}

}  // namespace
}  // namespace ambrel::app
