#include "app/keymap/keyhandler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/keymap/input_test.h"
#include "app/keymap/keytable.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/memory/softregisters.h"
#include "core/settings/render_switches.h"
#include "ui/menu_v5.h"

namespace ambrel::keymap {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using Word = memory::Word;

class KeyHandlerTest : public ::testing::Test, public InputBench {
 protected:
  static constexpr int P = kActionPress, R = kActionRepeat, U = kActionRelease;
  void SetUp() override {
    for (int s = 0; s < 10; ++s) settings::SpeedLock[s] = false;
    settings::SetMouseMode(0);
  }
  void Key(std::int32_t code, int action = P) { keys.OnKeyEvent(code, 0, action); }
  KeyHandler keys{*mm, state, host, clock};
};

TEST_F(KeyHandlerTest, PlainKeysReachEverySlotsBuffer) {
  Key('a');
  Key(0xE07B);  // a Control+Shift letter without a command
  Key('b', U);  // releases never type
  for (int s : {0, 5, 9}) EXPECT_THAT(Keys(s), ElementsAre(Word('a'), Word(0xE07B))) << s;

  // Control+C empties the selected slot's buffer first.
  Key('x');
  Key(3);
  EXPECT_THAT(Keys(0), ElementsAre(Word(3)));
  EXPECT_THAT(Keys(1), ElementsAre(Word('a'), Word(0xE07B), Word('x'), Word(3)));

  // Upper-case-only slots, and a held paddle button, raise letters.
  mm->WriteInterpreterMemory(0, 699126, 1);
  Key('q');
  mm->WriteInterpreterMemory(0, 699126, 0);
  memory::InputView(*mm).IntSetPaddleButton(0, 1, 1);
  Key('r');
  EXPECT_THAT(Keys(0), ElementsAre(Word('Q'), Word('R')));
}

// A host whose splash shows until the test takes it away.
struct SplashHost : RecordingHost {
  bool splash = true;
  bool SplashActive() override { return splash; }
};

TEST_F(KeyHandlerTest, KeysTypedDuringTheSplashWaitForTheFirstMachine) {
  SplashHost splash;
  KeyHandler k(*mm, state, splash, clock);
  k.OnKeyEvent('a', 0, P);
  k.OnKeyEvent('b', 0, U);
  k.OnKeyEvent('c', 0, R);
  k.DeliverKeyRequests();
  EXPECT_EQ(memory::InputView(*mm).KeyBufferSize(0), 0);
  EXPECT_FALSE(k.MetaActive(0));
  // The first frame after the splash delivers them, in order, once.
  splash.splash = false;
  k.DeliverKeyRequests();
  k.DeliverKeyRequests();
  EXPECT_THAT(Keys(0), ElementsAre(Word('a'), Word('c')));
}

// A long line typed fast during the splash (automation, a paste tool)
// reaches the first machine whole, past the sixteen words of its queue.
TEST_F(KeyHandlerTest, ALongLineTypedDuringTheSplashArrivesWhole) {
  SplashHost splash;
  KeyHandler k(*mm, state, splash, clock);
  std::vector<Word> typed;
  for (int i = 0; i < 600; ++i) {
    typed.push_back(Word('A' + i % 26));
    k.OnKeyEvent(static_cast<std::int32_t>(typed.back()), 0, P);
  }
  splash.splash = false;
  k.DeliverKeyRequests();
  EXPECT_EQ(Keys(0), typed);
}

TEST_F(KeyHandlerTest, AKeyTypedBeforeTheFirstFrameAfterTheSplashComesLast) {
  SplashHost splash;
  KeyHandler k(*mm, state, splash, clock);
  k.OnKeyEvent('a', 0, P);
  k.OnKeyEvent('b', 0, P);
  splash.splash = false;
  k.OnKeyEvent('c', 0, P);  // no frame has run since the splash ended
  k.DeliverKeyRequests();
  EXPECT_THAT(Keys(0), ElementsAre(Word('a'), Word('b'), Word('c')));
}

TEST_F(KeyHandlerTest, SpeedCommandsSetBothCoresAndTheLock) {
  Key(0xE087);  // Control+Shift+W
  EXPECT_TRUE(keys.MetaActive(0));
  Key('6');
  keys.CheckMetaMode(0);  // the next frame runs it
  EXPECT_FALSE(keys.MetaActive(0));
  EXPECT_THAT(host.calls, ElementsAre("speed 0 8"));
  EXPECT_THAT(host.osd, ElementsAre("0:800% Speed"));
  EXPECT_THAT(host.tones, ElementsAre(967, 768, 488));
  EXPECT_TRUE(settings::SpeedLock[0]);
  EXPECT_TRUE(settings::FastSpeedFlag);

  Key(0xE087);
  Key('3');
  keys.CheckMetaMode(0);
  EXPECT_EQ(host.calls.back(), "speed 0 1");
  EXPECT_EQ(host.osd.back(), "0:100% Speed");
  EXPECT_FALSE(settings::SpeedLock[0]);
  EXPECT_FALSE(settings::FastSpeedFlag);
  EXPECT_EQ(memory::InputView(*mm).KeyBufferSize(0), 0) << "a completed command types nothing";
}

TEST_F(KeyHandlerTest, AStarterWithoutItsValueGoesToTheKeyBuffers) {
  // A key the command does not take: the letter is dropped, the starter typed.
  Key(0xE087);
  Key('q');
  EXPECT_FALSE(keys.MetaActive(0));
  EXPECT_THAT(host.calls, IsEmpty());
  for (int s : {0, 7}) EXPECT_THAT(Keys(s), ElementsAre(Word(0xE087))) << s;

  // No key at all: one second later the frame check closes it the same way.
  Key(0xE074);
  clock.Advance(std::chrono::milliseconds(900));
  keys.CheckMetaMode(0);
  EXPECT_TRUE(keys.MetaActive(0));
  clock.Advance(std::chrono::milliseconds(200));
  keys.CheckMetaMode(0);
  EXPECT_FALSE(keys.MetaActive(0));
  EXPECT_THAT(Keys(3), ElementsAre(Word(0xE087), Word(0xE074)));

  // A tool that owns the keyboard gets the starter at once, without tones.
  host.tones.clear();
  state.DisableMetaMode[0] = true;
  Keys(0);
  Key(0xE074);
  EXPECT_FALSE(keys.MetaActive(0));
  EXPECT_THAT(Keys(0), ElementsAre(Word(0xE074)));
  EXPECT_EQ(memory::InputView(*mm).KeyBufferSize(1), 2) << "only the tool's slot gets it";
  EXPECT_THAT(host.tones, IsEmpty());
}

TEST_F(KeyHandlerTest, MetaCommandsChangeTheirWords) {
  struct Case {
    std::int32_t starter;
    char value;
    std::vector<LayerIdentity> layers;
    int word;
    Word want;
    std::string shown;
  };
  const LayerIdentity lores{true, 0x4C4F4752};  // "LOGR"
  const LayerIdentity hgr{true, 0x48475231};    // "HGR1"
  const Case cases[] = {
      {0xE074, '4', {}, 760132, 3, "0:Voxel Depth: 4x"},
      {0xE077, '5', {{false, 0x48475231}, lores}, 760644, 1, "0:Video: Color Voxels"},
      {0xE077, '3', {hgr}, 760645, 2, "0:Video: Color Raster"},
      {0xE084, '3', {}, 760647, 2, "0:Color Mode: Green"},
  };
  for (const Case& c : cases) {
    host.osd.clear();
    host.layers = c.layers;
    Key(c.starter);
    Key(c.value);
    keys.CheckMetaMode(0);
    EXPECT_EQ(mm->ReadInterpreterMemory(0, c.word), c.want) << c.shown;
    EXPECT_THAT(host.osd, ElementsAre(c.shown));
  }
  // A text-only slot has no render mode to change.
  host.osd.clear();
  host.layers = {};
  Key(0xE077);
  Key('5');
  keys.CheckMetaMode(0);
  EXPECT_THAT(host.osd, IsEmpty());

  // The aspect command stays quiet while aspect changes are off.
  interpreter::AllowPerspChange = false;
  Key(0xE071);
  Key('3');
  keys.CheckMetaMode(0);
  EXPECT_THAT(host.osd, IsEmpty());
  interpreter::AllowPerspChange = true;
  Key(0xE071);
  Key('3');
  keys.CheckMetaMode(0);
  EXPECT_THAT(host.osd, ElementsAre("0:Aspect: 1.46"));
  EXPECT_EQ(state.AspectIndex[0], 2);
  // The widest ratio is the menu's: every camera of the slot takes it.
  Key(0xE071);
  Key('5');
  keys.CheckMetaMode(0);
  EXPECT_EQ(host.osd.back(), "0:Aspect: 1.78");
  EXPECT_DOUBLE_EQ(ui::SlotAspect(*mm, 0), ui::kAspectRatios[4]);
  EXPECT_DOUBLE_EQ(ui::kAspectRatios[4], 1.78889);
  // The scan-line key stores what the menu's item of that level stores.
  const double scanLines = settings::ScanLineIntensity;
  Key(0xE079);
  Key('3');
  keys.CheckMetaMode(0);
  EXPECT_DOUBLE_EQ(settings::ScanLineIntensity, static_cast<double>(0.66f));
  settings::ScanLineIntensity = scanLines;

  // Mouse mode through the settings; lower-case recording letters act too.
  Key(0xE07D);
  Key('3');
  keys.CheckMetaMode(0);
  EXPECT_EQ(settings::ActiveMouseMode.load(), 2);
  EXPECT_EQ(settings::MouseStickLeft.load(), 80);
  Key(0xE082);
  Key('w');
  keys.CheckMetaMode(0);
  EXPECT_EQ(host.calls.back(), "record W");
}

TEST_F(KeyHandlerTest, ControlInterfacePairsRunWithoutOpeningTheMode) {
  memory::InputView(*mm).MetaKeySet(2, 0xE087, '2');
  state.SelectedSlot = 2;
  keys.CheckKeyInserts();
  EXPECT_THAT(host.calls, ElementsAre("speed 2 0.5"));
  EXPECT_THAT(host.tones, IsEmpty());
  EXPECT_EQ(memory::InputView(*mm).MetaKeyPeek(2).first, 0u);
}

TEST_F(KeyHandlerTest, HotKeysAndWhatAToolKeepsOfThem) {
  Key(0xE0A3);  // Control+Shift+4 selects slot 3
  EXPECT_EQ(state.SelectedSlot, 3);
  EXPECT_EQ(state.AudioSlot, 3);
  EXPECT_EQ(state.ToneSlot, 3);
  Key(0xE08F);
  Key(0xE092);
  EXPECT_THAT(host.calls, ElementsAre("select 3", "pause 3", "screenshot"));

  // The menu key opens the menu once; while it is open the menu reads it.
  Key(0xE093);
  EXPECT_TRUE(memory::ControlView(*mm).IntGetSlotMenu(3));
  Key(0xE093);
  EXPECT_THAT(Keys(3), ElementsAre(Word(0xE093)));

  // With a tool owning the keyboard, word left and the toggles type.
  host.calls.clear();
  state.DisableMetaMode[3] = true;
  for (std::int32_t c : {0xE05B, 0xE075, 0xE088, 0xE073}) Key(c);
  EXPECT_THAT(Keys(3), ElementsAre(Word(0xE05B), Word(0xE075), Word(0xE088), Word(0xE073)));
  EXPECT_FALSE(state.ArrowsAsPaddles);
  EXPECT_FALSE(settings::CPUUserInterrupt[3]);
  Key(0xE08F);
  Key(0xE306);
  EXPECT_THAT(host.calls, ElementsAre("pause 3", "ascend 8"));
  state.DisableMetaMode[3] = false;
  Key(0xE05B);
  EXPECT_EQ(host.calls.back(), "flashback 3");

  // The catalogue key types once the catalogue is open.
  Key(0xE068);
  EXPECT_TRUE(memory::ControlView(*mm).IntGetSlotInterrupt(3));
  Keys(0);
  Key(0xE068);
  EXPECT_THAT(Keys(0), ElementsAre(Word(0xE068)));
}

TEST_F(KeyHandlerTest, KeypadNumbersComposeCodes) {
  const struct {
    std::vector<std::int32_t> in;
    std::vector<Word> out;
  } cases[] = {
      {{324, 321, 320, 335}, {324, 321, 320, 335}},
      {{321, 320, 328, 329, 335}, {321, 320, 328, 329, 0x441}},
  };
  for (const auto& c : cases) {
    for (std::int32_t k : c.in) Key(k);
    EXPECT_EQ(Keys(0), c.out);
  }
}

TEST_F(KeyHandlerTest, ArrowPaddlesAndAltButtons) {
  Key(0xE075);  // arrows become paddles
  Key(0xE000);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleValue(0, 0), 0u);
  Key(0xE001);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleValue(4, 0), 127u);
  Key(0xE000, U);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleValue(9, 0), 255u);
  EXPECT_EQ(memory::InputView(*mm).KeyBufferSize(0), 0);

  // Left Alt presses paddle button 0 everywhere and types nothing.
  Key(0xE801);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleButton(6, 0), 1u);
  Key(0xE801, U);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleButton(6, 0), 0u);
  EXPECT_EQ(memory::InputView(*mm).KeyBufferSize(0), 0);
  state.AltPassThrough[0] = true;
  Key(0xE802);
  EXPECT_THAT(Keys(0), ElementsAre(Word(0xE802)));
}

TEST_F(KeyHandlerTest, KeysDuringPlaybackSteerThePlayer) {
  host.playing = true;
  Key('1');
  Key('8');
  Key('a');
  EXPECT_THAT(host.calls, ElementsAre("playback 4 true", "playback 1 false", "break 0"));
  EXPECT_EQ(memory::InputView(*mm).KeyBufferSize(0), 0);
}

TEST_F(KeyHandlerTest, CameraKeysAndCapsLock) {
  for (std::int32_t c : {0xE305, 0xE018, 0xE012, 0xE010, 0xE01B}) Key(c);
  EXPECT_THAT(host.calls,
              ElementsAre("strafe 8", "zoom 1.100", "roll -1", "orbit -1.00 0.00 0",
                          "orbit 0.00 1.00 0"));
  Key(0xE016);
  EXPECT_EQ(mm->ReadInterpreterMemory(0, 990406), 1u);
  Key(0xE016);
  EXPECT_EQ(mm->ReadInterpreterMemory(0, 990406), 0u);
}

TEST_F(KeyHandlerTest, QueuedKeyRequestsWaitForAnEmptyBufferInsteadOfBlocking) {
  keys.QueueKeyRequest({'A', 0, P, 0});
  keys.QueueKeyRequest({'B', 0, P, 0});
  keys.DeliverKeyRequests();
  EXPECT_EQ(memory::InputView(*mm).KeyBufferSize(0), 1);
  // The machine has not read 'A': the next frame delivers nothing and
  // returns at once.
  keys.DeliverKeyRequests();
  EXPECT_EQ(keys.PendingKeyRequests(), 1u);
  EXPECT_EQ(memory::InputView(*mm).KeyBufferGet(0), Word('A'));
  keys.DeliverKeyRequests();
  EXPECT_EQ(memory::InputView(*mm).KeyBufferGet(0), Word('B'));
  EXPECT_EQ(keys.PendingKeyRequests(), 0u);
}

// A machine that reads raw key events gets no typed codes in its key
// buffer, unless a full-screen text view over it reads them; keys sent from
// outside go there always.
TEST_F(KeyHandlerTest, AKeyEventMachinesBufferTakesKeysOnlyForAView) {
  host.keyEvents = true;
  Key('a');
  EXPECT_THAT(Keys(0), IsEmpty());
  state.TextViewOpen[0] = true;
  Key(27);
  state.TextViewOpen[0] = false;
  EXPECT_THAT(Keys(0), ElementsAre(Word(27)));
  keys.QueueKeyRequest({'B', 0, P, 0});
  keys.DeliverKeyRequests();
  EXPECT_THAT(Keys(0), ElementsAre(Word('B')));
  host.keyEvents = false;
}

// The swap key swaps the drives of a machine that has them (its Disk II
// card takes the swap on the slot's bus) and says so; a machine without
// them gets no swap and no note, whatever its profile is called.
TEST_F(KeyHandlerTest, DiskSwapGoesToAMachineWithDiskIIDrives) {
  state.SelectedSlot = 3;
  Key(0xE089);
  EXPECT_THAT(host.osd, IsEmpty());
  EXPECT_THAT(host.calls, Not(Contains("swap 3")));
  BusRecorder drives(3, {servicebus::DiskIISwap});
  Key(0xE089);
  EXPECT_THAT(host.calls, Contains("swap 3"));
  EXPECT_THAT(host.osd, ElementsAre("3:Apple II swap disks"));
}

TEST_F(KeyHandlerTest, RawKeysGoToTheSelectedSlotsBus) {
  BusRecorder bus(4, {servicebus::SpectrumKey});
  state.SelectedSlot = 4;
  keys.OnRawKeyEvent(65, 38, 1, P);
  ASSERT_EQ(bus.got.size(), 1u);
  const auto d = std::any_cast<servicebus::KeyEventData>(bus.got[0].Payload);
  EXPECT_EQ(d.Key, U'A');
  EXPECT_EQ(d.ScanCode, 38);
}

// A Spectrum types the window's characters itself: they reach no key
// buffer, and the selected slot's keyboard gets each as a typed character.
TEST_F(KeyHandlerTest, TypedCharactersGoToTheSelectedSpectrumsBus) {
  host.keyEvents = true;
  BusRecorder bus(4, {servicebus::SpectrumKey});
  BusRecorder other(5, {servicebus::SpectrumKey});
  state.SelectedSlot = 4;
  Key('+');
  EXPECT_THAT(Keys(4), IsEmpty());
  ASSERT_EQ(bus.got.size(), 1u);
  const auto d = std::any_cast<servicebus::KeyEventData>(bus.got[0].Payload);
  EXPECT_EQ(d.Key, U'+');
  EXPECT_TRUE(d.Typed);
  EXPECT_THAT(other.got, IsEmpty());
  host.keyEvents = false;
}

}  // namespace
}  // namespace ambrel::keymap
