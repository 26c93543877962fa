/*
 * Tests the typed views over a slot's memory against the raw words beneath them. Most cases set
 * something through a view and then read it back through the view, through ReadGlobal at the fixed
 * offset, or both, so a change of word layout shows up as well as a change of behaviour. Some go
 * the other way and write raw words to see how the views take values they did not store. Each test
 * builds its own map, but the settings variables are global, so tests that switch a flag there put
 * it back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>

#include "core/memory/memorymap.h"
#include "core/memory/audio_view.h"
#include "core/memory/camera_view.h"
#include "core/memory/control_view.h"
#include "core/memory/display_view.h"
#include "core/memory/input_view.h"
#include "core/memory/keyqueue.h"
#include "core/memory/video_view.h"
#include "core/settings/settings.h"

namespace ambrel::memory {
namespace {

// A map whose slots 0 to 5 have memory and take their own keys.
std::unique_ptr<MemoryMap> Map() {
  // Slots 0 to 5 get memory; a higher one, such as slot 7 in the lighting test, stays without.
  auto mm = NewMemoryMap();
  for (int s = 0; s < 6; ++s) {
    mm->AllocateSlot(s);
    // Needed for slots 1 to 5: in a new map their keys would land in slot 0, as the fresh map in
    // the Routing test shows.
    InputView(*mm).IntEnableKeyRedirect(s, -1, false);
  }
  return mm;
}

TEST(KeyBuffer, QueueOrderAndCapacity) {
  auto mm = Map();
  InputView input(*mm);
  // Keys past the sixteen words wait behind them: the words hold the
  // oldest, and the slot takes every key in order.
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(input.KeyBufferAdd(0, 'A' + i));
  EXPECT_EQ(input.KeyBufferSize(0), 40);
  // The count word covers just the sixteen words, so it stays at 16 while KeyBufferSize also
  // counts the 24 keys waiting behind them.
  EXPECT_EQ(mm->ReadGlobal(0, OKeyBufferCount), Word(kKeyBufferSize));
  EXPECT_EQ(mm->ReadGlobal(0, OKeyBuffer + 15), Word('A' + 15));
  // OPaddles is OKeyBuffer + 16, the word right after the buffer, so a seventeenth key written
  // there would show up as a paddle value.
  EXPECT_EQ(mm->ReadGlobal(0, OPaddles), 0u) << "no key written past the words";
  EXPECT_EQ(input.KeyBufferGet(0), Word('A'));
  // Taking 'A' moves the other fifteen keys down one word, which frees the last word for key
  // number 17, 'A' + 16.
  EXPECT_EQ(mm->ReadGlobal(0, OKeyBuffer + 15), Word('A' + 16)) << "the next waiting key moved in";
  for (int i = 1; i < 40; ++i) EXPECT_EQ(input.KeyBufferGet(0), Word('A' + i));
  EXPECT_EQ(input.KeyBufferSize(0), 0);
  EXPECT_EQ(input.KeyBufferGet(0), 0u);

  input.KeyBufferAdd(0, 'A');
  input.KeyBufferAdd(0, 'B');
  EXPECT_EQ(input.KeyBufferGet(0), Word('A'));
  EXPECT_EQ(input.KeyBufferSize(0), 1);
  EXPECT_EQ(input.KeyBufferPeek(0), Word('B'));
  EXPECT_EQ(input.KeyBufferGet(0), Word('B'));
  EXPECT_EQ(input.KeyBufferGet(0), 0u);
  EXPECT_EQ(input.KeyBufferPeek(0), 0u);

  // Emptying drops the waiting keys too; a queue with no room left refuses
  // the key and says so.
  for (int i = 0; i < 20; ++i) input.KeyBufferAdd(0, 'x');
  input.KeyBufferEmpty(0);
  EXPECT_EQ(input.KeyBufferSize(0), 0);
  EXPECT_EQ(input.KeyBufferGet(0), 0u);
  const int room = kKeyBufferSize + KeyQueue::kKeyOverflowRoom;
  // Keys start at 1 because 0 is what an empty queue returns. ASSERT ends the test at the first
  // failure instead of repeating it for every key.
  for (int i = 0; i < room; ++i) ASSERT_TRUE(input.KeyBufferAdd(0, 1 + i));
  EXPECT_FALSE(input.KeyBufferAdd(0, 'q'));
  for (int i = 0; i < room; ++i) ASSERT_EQ(input.KeyBufferGet(0), Word(1 + i));
  EXPECT_EQ(mm->ReadGlobal(0, OKeyBufferCount), 0u);

  // A count word a program filled with garbage never reads past the buffer.
  mm->WriteGlobal(0, OKeyBufferCount, 1000);
  // The count of 1000 is taken as 16, the size of the buffer, and the next take counts down from
  // there to 15.
  EXPECT_EQ(input.KeyBufferSize(0), 16);
  const Word first = mm->ReadGlobal(0, OKeyBuffer);
  EXPECT_EQ(input.KeyBufferGet(0), first);
  EXPECT_EQ(input.KeyBufferSize(0), 15);
  EXPECT_EQ(mm->ReadGlobal(0, OPaddles), 0u);
}

// Words emptied from outside (a count written to 0) while keys wait behind
// them: the waiting keys move in, none is lost.
TEST(KeyBuffer, WaitingKeysFollowWordsEmptiedFromOutside) {
  auto mm = Map();
  InputView input(*mm);
  for (int i = 0; i < 20; ++i) input.KeyBufferAdd(2, 'a' + i);
  mm->WriteGlobal(2, OKeyBufferCount, 0);
  // The sixteen keys in the words, 'a' to 'p', went with the count. A peek is enough to bring the
  // waiting ones forward; it need not be a take.
  EXPECT_EQ(input.KeyBufferPeek(2), Word('a' + 16));
  for (int i = 16; i < 20; ++i) EXPECT_EQ(input.KeyBufferGet(2), Word('a' + i));
  EXPECT_EQ(input.KeyBufferGet(2), 0u);
}

// A peer of a share link writes the words themselves, key then count: the
// queue takes what it wrote.
TEST(KeyBuffer, WordsWrittenFromOutsideAreQueued) {
  auto mm = Map();
  InputView input(*mm);
  mm->WriteGlobal(1, OKeyBuffer, 'p');
  mm->WriteGlobal(1, OKeyBuffer + 1, 'q');
  mm->WriteGlobal(1, OKeyBufferCount, 2);
  // The added key must line up behind the two already in the words, so the add has to go by the
  // count word as it stands in memory.
  input.KeyBufferAdd(1, 'r');
  EXPECT_EQ(input.KeyBufferGet(1), Word('p'));
  EXPECT_EQ(input.KeyBufferGet(1), Word('q'));
  EXPECT_EQ(input.KeyBufferGet(1), Word('r'));
}

TEST(KeyBuffer, BreakKeys) {
  auto mm = Map();
  InputView input(*mm);
  input.KeyBufferAdd(0, 'x');
  EXPECT_FALSE(input.KeyBufferHasBreak(0));
  input.KeyBufferAdd(0, 0x10003);  // Ctrl-C with a modifier above bit 16
  // The break key sits behind 'x', so the search looks past the head of the queue.
  EXPECT_TRUE(input.KeyBufferHasBreak(0));
  EXPECT_FALSE(input.KeyBufferHasSpecialBreak(0));
  input.KeyBufferAdd(0, 0xE073);
  EXPECT_TRUE(input.KeyBufferHasSpecialBreak(0));
}

TEST(KeyBuffer, Routing) {
  auto mm = Map();
  InputView input(*mm);
  // While input is toggled to slot 3, keys and paddle values sent to slot 0 are dropped, not
  // passed on to slot 3. The -1 below lifts this.
  input.InputToggle(3);
  input.KeyBufferAdd(0, 'k');
  EXPECT_EQ(input.KeyBufferSize(0), 0);
  EXPECT_EQ(mm->ReadGlobal(0, OKeyBufferCount), 0u);
  input.KeyBufferAdd(3, 'k');
  EXPECT_EQ(input.KeyBufferSize(3), 1);
  input.IntSetPaddleValue(0, 0, 10);
  EXPECT_EQ(mm->ReadGlobal(0, OPaddles), 0u) << "blocked input drops paddles too";
  input.InputToggle(-1);

  // With a key index set, both adding and taking for slot 2 work on slot 5's buffer. Write-only
  // keeps the redirection for adding alone, so 'k' stays in slot 5 until the flag is cleared and
  // slot 2 can take it.
  input.KeyIndex(2) = 5;
  input.KeyBufferAdd(2, 'k');
  EXPECT_EQ(mm->ReadGlobal(5, OKeyBufferCount), 1u);
  EXPECT_EQ(mm->ReadGlobal(2, OKeyBufferCount), 0u);
  input.KeyIndexWriteOnly(2) = true;
  EXPECT_EQ(input.KeyBufferGet(2), 0u)
      << "write-only redirection takes from its own buffer";
  input.KeyIndexWriteOnly(2) = false;
  EXPECT_EQ(input.KeyBufferGet(2), Word('k'));

  // A new map routes every slot's added keys to slot 0 until the machine
  // switches redirection off.
  auto fresh = NewMemoryMap();
  fresh->AllocateSlot(1);
  InputView(*fresh).KeyBufferAdd(1, 'q');
  EXPECT_EQ(fresh->ReadGlobal(0, OKeyBufferCount), 1u);
  InputView(*fresh).IntEnableKeyRedirect(1, -1, false);
  InputView(*fresh).KeyBufferAdd(1, 'q');
  EXPECT_EQ(fresh->ReadGlobal(1, OKeyBufferCount), 1u);

  // The key-redirect command: typed keys queue in the target, and the slot
  // still takes from its own buffer.
  input.KeyIndex(2) = -1;
  input.IntEnableKeyRedirect(1, 4, true);
  input.KeyBufferAdd(1, 'r');
  EXPECT_EQ(mm->ReadGlobal(4, OKeyBufferCount), 1u);
  EXPECT_EQ(input.KeyBufferGet(1), 0u);
}

TEST(KeyBuffer, KeyMapAndNoRedirect) {
  auto mm = Map();
  InputView input(*mm);
  // The map is applied as a key is added: 'a' is queued as 'b', and 'z', mapped to 0, is not
  // queued at all, which leaves one key after two adds.
  input.SetKeyMap(0, {{'a', 'b'}, {'z', 0}});
  input.KeyBufferAdd(0, 'a');
  input.KeyBufferAdd(0, 'z');
  EXPECT_EQ(input.KeyBufferSize(0), 1);
  EXPECT_EQ(input.KeyBufferGet(0), Word('b'));

  input.KeyBufferAdd(0, 'x');
  input.KeyBufferAdd(0, 'y');
  // This add replaces what was queued: 'x' and 'y' are gone and 'n' is the only key left.
  input.KeyBufferAddNoRedirect(0, 'n');
  EXPECT_EQ(input.KeyBufferSize(0), 1);
  EXPECT_EQ(input.KeyBufferGetNoRedirect(0), Word('n'));
  EXPECT_EQ(input.KeyBufferGetNoRedirect(0), 0u);
}

TEST(SoftRegisters, MetaKeyPaddlesMouseCounters) {
  auto mm = Map();
  InputView input(*mm);
  ControlView control(*mm);
  input.MetaKeySet(0, 'm', 3);
  EXPECT_EQ(input.MetaKeyPeek(0), (std::pair<Word, Word>{'m', 3}));
  EXPECT_EQ(input.MetaKeyGet(0), (std::pair<Word, Word>{'m', 3}));
  EXPECT_EQ(input.MetaKeyPeek(0), (std::pair<Word, Word>{0, 0}));

  settings::InvertPaddle0[1] = true;
  // One word holds a paddle's value in bits 8 and up and its button in the low byte. The button
  // 0x1FF is cut to 0xFF, and the inverted value is 255 - 10 = 245.
  input.IntSetPaddleButton(1, 0, 0x1FF);
  input.IntSetPaddleValue(1, 0, 10);
  EXPECT_EQ(mm->ReadGlobal(1, OPaddles), (245u << 8) | 0xFF);
  EXPECT_EQ(input.IntGetPaddleValue(1, 0), 245u);
  EXPECT_EQ(input.IntGetPaddleButton(1, 4), 0xFFu) << "paddle numbers wrap at 4";
  settings::InvertPaddle0[1] = false;

  // Paddle 0 is stored as paddle 2. A map target of 4 does not wrap to 0 as a paddle number given
  // to the button getter does; the value is dropped.
  input.SetPaddleMap(1, {{0, 2}, {1, 4}});
  input.IntSetPaddleValue(1, 0, 7);
  input.IntSetPaddleValue(1, 1, 9);
  EXPECT_EQ(input.IntGetPaddleValue(1, 2), 7u);
  EXPECT_EQ(input.IntGetPaddleValue(1, 1), 0u) << "mapped to 4: ignored";

  input.IntSetMouseButtons(0, false, true);
  input.IntSetMouseX(0, 40);
  input.IntSetMouseY(0, 12);
  EXPECT_EQ(input.IntGetMouseButtons(0), (std::pair<bool, bool>{false, true}));
  EXPECT_EQ(input.IntGetMousePos(0), (std::pair<Word, Word>{40, 12}));

  EXPECT_FALSE(control.IntGetSlotMenu(0));
  input.IntBumpCounter(0, 56);
  EXPECT_TRUE(control.IntGetSlotMenu(0)) << "counter 56 is the slot-menu word";
  // Counter numbers wrap at 256, so 312 bumps counter 56 a second time. Reading the slot menu left
  // the count alone, while IntGetCounter returns it and sets it back to 0.
  input.IntBumpCounter(0, 56 + 256);
  EXPECT_EQ(input.IntGetCounter(0, 56), 2u);
  EXPECT_EQ(input.IntGetCounter(0, 56), 0u);
}

TEST(SoftRegisters, TintFlagsAndStates) {
  auto mm = Map();
  VideoView video(*mm);
  CameraView camera(*mm);
  DisplayView display(*mm);
  ControlView control(*mm);
  display.IntSetVideoTintRGBA(0, 255, 128, 0, 255);
  // Bit 32 marks the word as a colour, with red in the highest of the four bytes below it: 255,
  // 128, 0, 255 becomes 0xFF8000FF. A plain tint such as 2 lacks the mark and reads as four zeros.
  EXPECT_EQ(mm->ReadGlobal(0, OVideoTint), (Word{1} << 32) | 0xFF8000FFu);
  EXPECT_EQ(display.IntGetVideoTintRGBA(0), (std::array<int, 4>{255, 128, 0, 255}));
  display.IntSetVideoTint(0, 2);
  EXPECT_EQ(display.IntGetVideoTintRGBA(0), (std::array<int, 4>{0, 0, 0, 0}));

  control.IntSetSlotRestart(0, 0x101);
  EXPECT_EQ(mm->ReadGlobal(0, OSlotRestart), 1u) << "flags keep their low byte";
  control.IntSetSlotRestart(0, 0x100);
  EXPECT_FALSE(control.IntGetSlotRestart(0));

  std::vector<int> logged;
  mm->SetCallback(0, [&](int, int o, Word) { logged.push_back(o); });
  video.IntSetLayerState(0, 1);
  display.SetBGColor(0, 1, 2, 3, 4);
  control.IntSetCPUBreak(0, 1);
  EXPECT_EQ(video.IntGetLayerState(0), 1u);
  EXPECT_EQ(display.GetBGColor(0), (std::array<int, 4>{1, 2, 3, 4}));
  EXPECT_EQ(logged, std::vector<int>{OCPUBreak}) << "only the plain register is logged";
  // The callback holds a reference to the local vector, which is destroyed before the map, so it
  // is unhooked here.
  mm->SetCallback(0, nullptr);

  control.IntSetTargetSlot(0, 3);
  // A stored target carries 0x80 beside the slot number, so 3 becomes 0x83.
  EXPECT_EQ(mm->ReadGlobal(0, OTargetSlot), 0x83u);
  EXPECT_EQ(control.IntGetTargetSlot(0), 3);
  control.IntSetTargetSlot(0, -1);
  EXPECT_EQ(control.IntGetTargetSlot(0), -1);
  camera.SetCameraConfigure(0, 5);
  EXPECT_EQ(camera.GetCameraConfigure(0), 5u);
}

TEST(SoftRegisters, TextsInRegisters) {
  auto mm = Map();
  DisplayView display(*mm);
  AudioView audio(*mm);
  display.IntSetOverlay(0, "/local/over.png");
  EXPECT_EQ(display.IntGetOverlay(0), "/local/over.png");
  // One byte over kRegisterTextMax: the text is not cut short but stored as empty, and the earlier
  // path is no longer returned. Exactly 128 bytes still fit.
  display.IntSetOverlay(0, std::string(129, 'x'));
  EXPECT_EQ(mm->ReadGlobal(0, OOverlayLen), 0u);
  EXPECT_EQ(display.IntGetOverlay(0), "");
  display.IntSetOverlay(0, std::string(128, 'y'));
  EXPECT_EQ(display.IntGetOverlay(0), std::string(128, 'y'));

  // A multi-byte character sits at its byte position and reads back whole,
  // even over a longer text stored before.
  display.IntSetOverlay(0, "zzzzzz");
  display.IntSetOverlay(0, "caf\xC3\xA9!");
  // The length counts bytes, not characters. The accented letter takes bytes 3 and 4, so its code
  // point 0xE9 stands in word 3 and '!' in word 5; a reader has to step over word 4.
  EXPECT_EQ(mm->ReadGlobal(0, OOverlayLen), 6u);
  EXPECT_EQ(mm->ReadGlobal(0, OOverlayPath + 3), 0xE9u);
  EXPECT_EQ(mm->ReadGlobal(0, OOverlayPath + 5), Word('!'));
  EXPECT_EQ(display.IntGetOverlay(0), "caf\xC3\xA9!");

  mm->WriteGlobal(0, OOverlayLen, 500);
  EXPECT_EQ(display.IntGetOverlay(0), "") << "a length above 128 reads as empty";

  audio.IntSetBrumellePath(0, true, "song.bru");
  EXPECT_EQ(audio.IntGetBrumellePath(0), (std::pair<bool, std::string>{true, "song.bru"}));
}

TEST(SoftRegisters, BackdropAndLights) {
  auto mm = Map();
  DisplayView display(*mm);
  display.IntSetBackdrop(0, "sky.png", 3, true, 1.5, 2.0, -1.0);
  EXPECT_TRUE(display.IntGetBackdropIsNew(0));
  auto b = display.IntGetBackdrop(0);
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.path, "sky.png");
  EXPECT_EQ(b.camera, 3);
  EXPECT_TRUE(b.follow);
  EXPECT_FLOAT_EQ(b.opacity, 1.0f) << "clamped to 1";
  EXPECT_FLOAT_EQ(b.zoom, 2.0f);
  EXPECT_FLOAT_EQ(b.zoomFactor, 0.0f) << "clamped to 0";
  // The mark is bit 31 of the length word, so clearing it must leave the length below it intact,
  // or the path would be lost.
  display.IntClearBackdropIsNew(0);
  EXPECT_FALSE(display.IntGetBackdropIsNew(0));
  EXPECT_EQ(display.IntGetBackdrop(0).path, "sky.png");
  // An empty path makes the backdrop not ok, yet the other values are still stored: the zoom of -3
  // is clamped to 0.
  display.IntSetBackdrop(0, "", 9, false, 0.5, -3, 1);
  EXPECT_EQ(display.IntGetBackdrop(0).camera, 3) << "a camera outside 1..7 is not stored";
  EXPECT_FALSE(display.IntGetBackdrop(0).ok);
  EXPECT_FLOAT_EQ(display.IntGetBackdrop(0).zoom, 0.0f);

  display.IntSetBackdropPos(0, 1.5, -2, 3);
  EXPECT_EQ(display.IntGetBackdropPos(0), (std::array<double, 3>{1.5, -2, 3}));

  display.IntSetAmbientLevel(0, 9);
  display.IntSetDiffuseLevel(0, -1);
  EXPECT_FLOAT_EQ(display.IntGetAmbientLevel(0), 5.0f);
  EXPECT_FLOAT_EQ(display.IntGetDiffuseLevel(0), 0.0f);
  // Written past the setter, as float64 bits, so only the getter can bring 7 down to the upper
  // bound of 5.
  mm->WriteGlobal(0, OAmbientLevel, std::bit_cast<Word>(7.0));
  EXPECT_FLOAT_EQ(display.IntGetAmbientLevel(0), 5.0f) << "getters clamp too";
  EXPECT_FLOAT_EQ(display.IntGetAmbientLevel(7), 0.0f) << "a slot without memory";
}

TEST(SoftRegisters, SlotResetRestoresDefaults) {
  auto mm = Map();
  VideoView video(*mm);
  DisplayView display(*mm);
  ControlView control(*mm);
  video.IntSetHGRRender(1, 5);
  display.IntSetOverlay(1, "x");
  control.IntSetUppercaseOnly(1, true);
  display.SetBGColor(1, 9, 9, 9, 9);
  // Both settings start at values other than those expected below, so the checks prove that
  // SlotReset writes them.
  settings::RenderModeDirty[1] = 0;
  settings::CPURecordTiming = 3;
  control.SlotReset(1);
  EXPECT_EQ(video.IntGetDHGRRender(1), 2u);
  EXPECT_EQ(video.IntGetHGRRender(1), 2u);
  EXPECT_EQ(video.IntGetGRRender(1), 1u);
  EXPECT_EQ(display.IntGetVideoTint(1), 0u);
  EXPECT_EQ(video.IntGetVoxelDepth(1), 1u);
  EXPECT_EQ(settings::RenderModeDirty[1], 1);
  EXPECT_EQ(settings::LastVoxelDepth[1], 8);
  EXPECT_EQ(settings::CPURecordTiming, 10);
  EXPECT_EQ(display.IntGetOverlay(1), "");
  auto b = display.IntGetBackdrop(1);
  EXPECT_EQ(b.camera, 7);
  EXPECT_FLOAT_EQ(b.opacity, 1.0f);
  EXPECT_FLOAT_EQ(b.zoom, 16.0f);
  EXPECT_FLOAT_EQ(display.IntGetAmbientLevel(1), 1.0f);
  EXPECT_FLOAT_EQ(display.IntGetDiffuseLevel(1), 1.0f);
  EXPECT_FALSE(control.IntGetUppercaseOnly(1));
  EXPECT_EQ(display.GetBGColor(1), (std::array<int, 4>{0, 0, 0, 0}));

  // With the video defaults switched off for the slot, a reset keeps the HGR mode of 5 instead of
  // going back to 2.
  settings::ApplyVideoDefaults[2] = false;
  video.IntSetHGRRender(2, 5);
  control.SlotReset(2);
  EXPECT_EQ(video.IntGetHGRRender(2), 5u);
  settings::ApplyVideoDefaults[2] = true;
}

}  // namespace
}  // namespace ambrel::memory
