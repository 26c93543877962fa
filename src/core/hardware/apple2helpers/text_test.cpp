/*
 * Drives the text output, window, on-screen display, video mode and palette helpers on a fresh
 * TestSlot per test, then checks layer cells, registers and what a fake dialect or card recorded.
 * Text goes in through RealPut, one code at a time, and results are read straight from the layer's
 * 80 by 48 cells. In the 40-column screen a character covers two cells each way, so column c
 * starts at cell 2c. Bus subscriptions and slot settings outlive a TestSlot, so the tests that
 * change them put them back.
 */
#include "core/hardware/apple2helpers/text.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/slot_test.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/settings/settings.h"

namespace ambrel::apple2helpers {
namespace {

using testing::TestSlot;

// The slot keeps its state between codes, so a sequence such as Ctrl-D plus a command may also be
// split over several calls.
void Send(TestSlot& s, std::initializer_list<std::int32_t> codes) {
  for (auto c : codes) RealPut(s, c);
}

// A cell of 0 counts as blank, and so does a space with bit 7 set: 0xA0 & 0x7F is 0x20.
bool Blank(TestSlot& s) {
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 80; ++x) {
      const auto w = s.Text().GetValueXY(x, y);
      if (w != 0 && (w & 0x7F) != 0x20) return false;
    }
  }
  return true;
}

TEST(RealPut, CtrlDCollectsADOSCommandForTheDialect) {
  TestSlot s;
  TEXT40(s);
  // The closing CR LF must give one command, with neither byte in its text and nothing left on the
  // screen.
  Send(s, {4, 'C', 'A', 'T', 'A', 'L', 'O', 'G', 13, 10});
  EXPECT_TRUE(Blank(s));
  ASSERT_EQ(s.dialect->commands.size(), 1u);
  EXPECT_EQ(s.dialect->commands[0], "CATALOG");
  EXPECT_FALSE(s.dosCommand);

  // Ctrl-D then LF at once: no command.
  Send(s, {4, 10});
  // The dialect's list accumulates over the test, so a size still at 1 means the empty command was
  // dropped.
  EXPECT_EQ(s.dialect->commands.size(), 1u);
  EXPECT_FALSE(s.dosCommand);

  // A failing command is reported by the dialect.
  s.dialect->fail = Error("FILE NOT FOUND");
  Send(s, {4, 'R', 'U', 'N', ' ', 'X', 10});
  ASSERT_EQ(s.dialect->reported.size(), 1u);
  EXPECT_EQ(s.dialect->reported[0], "FILE NOT FOUND");
}

// Takes every character sent to a card of its slot, as a printer card would.
struct CardRecorder : servicebus::ServiceBusSubscriber {
  std::vector<std::pair<int, int>> got;  // card, byte
  void HandleServiceBusInjection(const servicebus::InjectionHandler&) override {}
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest&) override {}
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& r) override {
    // The cast throws std::bad_any_cast for another payload type, so this recorder may subscribe
    // to CardOutputByte requests only.
    const auto& out = std::any_cast<const servicebus::CardOutput&>(r.Payload);
    got.emplace_back(out.Card, out.Byte);
    return {{}, true};
  }
};

TEST(RealPut, PRNumberSendsTheTextToThatSlotsCardUntilAScreenIsChosen) {
  TestSlot s;
  TEXT40(s);
  CardRecorder card;
  servicebus::Subscribe(s.GetMemIndex(), servicebus::CardOutputByte, &card);
  // Unsubscribes on leaving the test, even through a failed ASSERT. It is declared after card and
  // so destroyed before it, which keeps the bus from holding a pointer to a dead recorder.
  struct Leave {
    int slot;
    CardRecorder* card;
    ~Leave() { servicebus::Unsubscribe(slot, card); }
  } leave{s.GetMemIndex(), &card};

  // Printed while the hook still points at the screen, so this A must be absent from the card's
  // bytes.
  Send(s, {'A'});
  SelectOutput(s, 1);
  EXPECT_EQ(s.GetMemory(0x36), 0x00u);
  EXPECT_EQ(s.GetMemory(0x37), 0xC1u);
  Send(s, {'H', 'I', 13, 0xE101, 4, 'X', 10});  // a colour code and a DOS command print nothing
  SelectOutput(s, 9);                            // no such slot: the hook stays
  Send(s, {'!'});
  using P = std::pair<int, int>;
  // Bit 7 is set on each byte: H, 0x48, arrives as 0xC8 and the return, 13, as 0x8D.
  EXPECT_EQ(card.got, (std::vector<P>{{1, 'H' | 0x80}, {1, 'I' | 0x80}, {1, 13 | 0x80}, {1, '!' | 0x80}}));
  // The screen keeps what was printed.
  EXPECT_EQ(types::pokeToAscii(s.Text().GetValueXY(2, 0)) & 0x7F, static_cast<std::uint64_t>('H'));

  // Each round starts from card 6, so the hook has to be moved back and cannot merely have stayed
  // at $FDF0.
  for (int screen : {0, 3}) {
    SelectOutput(s, 6);
    SelectOutput(s, screen);
    EXPECT_EQ(s.GetMemory(0x36) | s.GetMemory(0x37) << 8, 0xFDF0u) << screen;
    Send(s, {'Z'});
  }
  // Still the four bytes from slot 1: neither Z reached card 6.
  EXPECT_EQ(card.got.size(), 4u);
}

TEST(RealPut, ControlCodes) {
  TestSlot s;
  TEXT40(s);
  // Ctrl-F takes the next code as its colour, so 65 sets colour 1 and no A appears.
  Send(s, {6, 65});
  EXPECT_EQ(s.Text().FGColor, 1u);
  EXPECT_TRUE(Blank(s));

  Send(s, {'A', 13, 10, 'B'});
  EXPECT_EQ(s.Text().CY, 2);  // one line feed for CR LF (two cells a row)
  // The second-lowest hex digit picks foreground, background or shade, and the lowest is the
  // value: 0xE113 is background 3.
  Send(s, {0xE105, 0xE113, 0xE122});
  EXPECT_EQ(s.Text().FGColor, 5u);
  EXPECT_EQ(s.Text().BGColor, 3u);
  EXPECT_EQ(s.Text().Shade, 2u);
  Send(s, {15});
  EXPECT_EQ(s.Text().Attribute, types::VA_INVERSE);
  // 14 ends inverse and 12 clears the screen, which removes the A and B printed above.
  Send(s, {14, 12});
  EXPECT_EQ(s.Text().Attribute, types::VA_NORMAL);
  EXPECT_TRUE(Blank(s));
  EXPECT_EQ(s.lastChar, 12);
}

TEST(TextGeometry, FontScalesTheWindow) {
  TestSlot s;
  TEXT40(s);
  EXPECT_EQ(GetColumns(s), 40);
  EXPECT_EQ(GetTextBottomMargin(s), 24);
  // Row 24 is the last one, and its lower cell is 24 * 2 - 1 = 47.
  SetTextBottomMargin(s, 24);
  EXPECT_EQ(s.Text().EY, 47);
  // Cells 40 to 47 are eight cells high, which is four rows of two.
  SetRealWindow(s, 0, 40, 79, 47);
  EXPECT_EQ(GetRows(s), 4);
  SetRealWindow(s, 0, 0, 79, 47);
  s.Text().CX = 10;
  // Column 30 is cell 60. The right edge stays at 79, and the cursor, at 10 and now outside the
  // window, is pulled to the new edge. The full sizes below ignore the narrowed window.
  SetTextLeftMargin(s, 30);
  EXPECT_EQ(s.Text().SX, 60);
  EXPECT_EQ(s.Text().EX, 79);
  EXPECT_EQ(s.Text().CX, 60);
  EXPECT_EQ(GetFullColumns(s), 40);
  EXPECT_EQ(GetFullRows(s), 24);
}

TEST(TextLayers, MissingLayersFailTheTask) {
  TestSlot s;
  s.hud.clear();
  EXPECT_THROW(RealPut(s, 'A'), Failure);
  EXPECT_THROW(Clearscreen(s), Failure);
  // The plain lookup answers null for a missing layer, where the drawing calls above throw.
  EXPECT_EQ(GETHUD(s, "TEXT"), nullptr);
}

TEST(OSD, ProgressBarCells) {
  TestSlot s;
  // The seven letters leave 33 of the 40 columns for the bar; half of that is 16.5, cut to 16
  // filled cells, so columns 7 to 22 are filled and 23 to 39 empty.
  OSDShowProgress(s, "LOADING", 0.5);
  auto& t = s.Text("OOSD");
  EXPECT_TRUE(s.GetHUDLayerByID("OOSD")->GetActive());
  // Font 5: a character covers 2 x 2 cells.
  auto code = [&](int col) { return t.GetValueXY(col * 2, 0) & 0x7FF; };
  auto put = [](std::uint64_t c) { return types::asciiToPoke(c, types::VA_NORMAL, false) & 0x7FF; };
  EXPECT_EQ(code(0), put('L'));
  for (int i = 7; i < 7 + 16; ++i) EXPECT_EQ(code(i), put(kOSDBarFilled)) << i;
  for (int i = 23; i < 40; ++i) EXPECT_EQ(code(i), put(kOSDBarEmpty)) << i;
}

// Messages come from any thread (the window's, the timer task's, a Logo
// routine's): shown from two at once, the display ends with one whole
// message, never a mix of the two.
TEST(Concurrency, OSDMessagesFromTwoThreads) {
  TestSlot s;
  auto& t = s.Text("OOSD");
  // Reads the cells directly, so it is called only after the other thread has been joined.
  auto text = [&](int n) {
    std::string out;
    for (int col = 0; col < n; ++col)
      out += static_cast<char>(types::pokeToAscii(t.GetValueXY(col * 2, 0)) & 0x7F);
    return out;
  };
  // Both labels are seven characters long, so they occupy the same columns and a mixture would
  // show up in the comparison.
  std::thread other([&] {
    for (int i = 0; i < 50; ++i) OSDShowProgress(s, "VOLUME ", 0.5);
  });
  for (int i = 0; i < 50; ++i) OSDShowProgress(s, "LOADING", 0.25);
  other.join();
  const std::string shown = text(7);
  EXPECT_TRUE(shown == "VOLUME " || shown == "LOADING") << shown;
}

TEST(Layers, VideoModesAndPalettes) {
  TestSlot s;
  EXPECT_EQ(GetVideoMode(s), "TEXT");
  s.GetGFXLayerByID("HGR2")->SetActive(true);
  EXPECT_EQ(GetActiveVideoModes(s), (std::vector<std::string>{"HGR2", "HGR1"}));
  s.GetGFXLayerByID("SHR1")->SetActive(true);
  s.GetGFXLayerByID("HGR1")->SetActive(true);
  // With several graphics layers active at once, the single-mode query answers HGR1.
  EXPECT_EQ(GetVideoMode(s), "HGR1");
  GFXDisable(s);
  EXPECT_EQ(GetActiveVideoModes(s).size(), 0u);

  // Colour 18 lands on entry 2, as 18 modulo 16 does, while -1 is ignored and does not wrap round
  // to entry 15.
  SetColorRGBA(s, "HGR1", 18, 1, 2, 3, 255);
  EXPECT_EQ(s.GetGFXLayerByID("HGR1")->GetPaletteColor(2)->Blue, 3);
  SetColorRGBA(s, "HGR1", -1, 9, 9, 9, 9);
  EXPECT_EQ(s.GetGFXLayerByID("HGR1")->GetPaletteColor(15)->Red, 0);

  MonitorPanel(s, true);
  EXPECT_EQ(SelectedHUD(s), "MONI");
  MonitorPanel(s, false);
  EXPECT_EQ(SelectedHUD(s), "TEXT");
  EXPECT_TRUE(s.GetHUDLayerByID("TEXT")->GetActive());
  // A machine that draws its own picture keeps its text layers, whatever
  // profile the slot names.
  const int slot = s.GetMemIndex();
  // The setting is process-wide and indexed by slot, so it is cleared again below for later tests
  // that use this slot.
  settings::SlotOwnPicture[slot] = true;
  MonitorPanel(s, true);
  EXPECT_EQ(SelectedHUD(s), "MONI");
  EXPECT_TRUE(s.GetHUDLayerByID("TEXT")->GetActive());
  MonitorPanel(s, false);
  settings::SlotOwnPicture[slot] = false;
  EXPECT_TRUE(s.GetHUDLayerByID("TEXT")->GetActive());
}

}  // namespace
}  // namespace ambrel::apple2helpers
