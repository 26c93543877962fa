// The ESC/P and ImageWriter II interpreters, driven on the test's thread
// (no task) into a renderer that records what it is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hardware/apple2/escpdevice.h"
#include "core/hardware/apple2/imagewriteriidevice.h"
#include "testsupport/slot_handle.h"

namespace ambrel::apple2 {
namespace {

using common::FxFontStyle;

// One recorded LetterAt call. Positions are in inches from the page's corner, and the style is
// held by value, so a later style command can't alter what an earlier letter shows.
struct Letter {
  double x, y;
  char32_t ch;
  FxFontStyle style;
  common::FxColor colour;
};
struct Dots {
  double x, y;
  std::vector<std::uint8_t> columns;
  double hdpi, vdpi;
  common::FxColor colour;
};

// Takes the place of a real output: it keeps letters and dots in call order and counts pages and
// documents, so a test can compare what the interpreter sent without any drawing.
class RecordingDriver : public common::OutputDriver {
 public:
  std::vector<Letter> letters;
  std::vector<Dots> dots;
  int finalized = 0, flushed = 0, documents = 0;

  void FinalizePage() override { ++finalized; }
  Error Flush(interfaces::SlotDisplay&) override {
    ++flushed;
    return Error();
  }
  void LetterAt(double x, double y, char32_t ch, const FxFontStyle& style,
                common::FxColor colour) override {
    letters.push_back({x, y, ch, style, colour});
  }
  void NewPage() override {}
  void PlotDots(double x, double y, std::span<const std::uint8_t> columns, double hdpi,
                double vdpi, common::FxColor colour) override {
    // The columns are copied out because a span only borrows its bytes, and the tests read them
    // long after the call has returned.
    dots.push_back({x, y, {columns.begin(), columns.end()}, hdpi, vdpi, colour});
  }
  // Counted as the sign of a new document, which is how the reset test tells a restart on the same
  // page from a fresh BeginDocument.
  void SetPageSize(double, double, double, double) override { ++documents; }
};

// A printer wired to a recorder, with its document already begun. The printer is built from the
// slot and the driver, so both must stay declared before it: members are built in declaration
// order and destroyed in reverse.
template <class Printer>
struct Rig {
  testsupport::SlotHandle slot;
  std::shared_ptr<RecordingDriver> d = std::make_shared<RecordingDriver>();
  Printer p{d, slot};
  Rig() { p.BeginDocument(); }
  // Bytes come as ints so that one braced list can mix characters, control codes and values above
  // 127 without narrowing errors. Write only queues them; InterpretQueued must follow before the
  // recorder or the printer's state is looked at. State carries over from one Feed to the next.
  void Feed(const std::vector<int>& bytes) {
    std::vector<std::uint8_t> b(bytes.begin(), bytes.end());
    p.Write(b);
    p.InterpretQueued();
  }
  void Text(const std::string& s) { Feed(std::vector<int>(s.begin(), s.end())); }
};
using ESCP = Rig<ESCPDevice>;
using Writer = Rig<ImageWriterIIDevice>;

// The count is checked after each feed, so a page that closes early fails as surely as one that
// closes late. At a sixth, 66 feeds make 11 in; at an eighth, 87 feeds make 10.875 in and already
// close the page.
TEST(ESCPDevice, PageHoldsSixtySixLinesAtASixthAndEightySevenAtAnEighth) {
  for (auto [setup, lines] : {std::pair{std::vector<int>{}, 66}, {{27, '0'}, 87}}) {
    ESCP r;
    r.Feed(setup);
    for (int i = 1; i <= lines; ++i) {
      r.Feed({10});
      ASSERT_EQ(r.d->finalized, i == lines ? 1 : 0) << "line feed " << i;
    }
    EXPECT_DOUBLE_EQ(r.p.ypos, 0);
  }
}

TEST(ESCPDevice, CharactersAdvanceByTheirPitchAndNeverWrap) {
  ESCP r;
  r.Text("AB");
  ASSERT_EQ(r.d->letters.size(), 2u);
  EXPECT_DOUBLE_EQ(r.d->letters[0].x, 0.25);
  EXPECT_DOUBLE_EQ(r.d->letters[0].y, 0);
  // Pica is 10 characters to the inch, so the second letter is 0.1 in after the left margin of
  // 0.25.
  EXPECT_DOUBLE_EQ(r.d->letters[1].x, 0.35);
  r.Feed({27, 'M', 14, 'C'});  // elite, expanded
  // Elite is 12 to the inch and expanded doubles the width, hence 1/6 in for the C, which starts
  // at 0.45. The sum is rounded along the way, so the comparison has a tolerance.
  EXPECT_NEAR(r.p.xpos, 0.45 + 1.0 / 6, 1e-12);
  r.Feed({20, 15, 'D'});  // expanded off, condensed
  EXPECT_EQ(r.d->letters.back().style.pitch, common::kCondensed);
  for (int i = 0; i < 200; ++i) r.Text("x");
  // The head runs past 8.5 in while the last letter is still at height 0: no line feed was slipped
  // in.
  EXPECT_GT(r.p.xpos, 8.5);
  EXPECT_DOUBLE_EQ(r.d->letters.back().y, 0);
  // High bits: 0xC1 prints 'A'; 141 is a carriage return, 138 a line feed.
  r.Feed({0xC1, 141, 138});
  EXPECT_EQ(r.d->letters.back().ch, U'A');
  EXPECT_DOUBLE_EQ(r.p.xpos, 0.25);
  EXPECT_DOUBLE_EQ(r.p.ypos, 1.0 / 6);
  // Other control codes print nothing.
  const auto n = r.d->letters.size();
  r.Feed({7, 8, 9, 11, 0});
  EXPECT_EQ(r.d->letters.size(), n);
}

TEST(ESCPDevice, MasterSelectAndStyleSwitches) {
  struct Case {
    std::vector<int> bytes;
    common::FxPitch pitch;
    bool expanded, doubleStrike, underline;
    int submode, style;
  };
  // Each case starts from italic, underlined, superscript pica.
  const std::vector<int> start = {27, '4', 27, '-', '1', 27, 'S', '0'};
  // The bits of ESC ! add up: 49 is 32 + 16 + 1, expanded, double strike and elite; 20 is 16 + 4,
  // double strike and condensed. A listed value replaces the whole style, so 0 also clears italic,
  // underline and superscript, while an unlisted one leaves the starting style alone.
  const Case cases[] = {
      {{27, '!', 0}, common::kPica, false, false, false, 0, 0},
      {{27, '!', 128}, common::kPica, false, false, false, 0, 0},
      {{27, '!', 49}, common::kElite, true, true, false, 0, 0},
      {{27, '!', 20}, common::kCondensed, false, true, false, 0, 0},
      {{27, '!', 2}, common::kPica, false, false, true, 2, 2},   // not listed: no change
      {{27, '!', 64}, common::kPica, false, false, true, 2, 2},  // nor is italic
      {{27, '-', 1}, common::kPica, false, false, false, 2, 2},  // the byte 1 turns it off
      {{27, 'S', 0}, common::kPica, false, false, true, 1, 2},   // the byte 0: subscript
      {{27, 'T', 27, '5'}, common::kPica, false, false, true, 0, 0},
      {{27, 'G', 27, 'M'}, common::kElite, false, true, true, 2, 2},
      {{27, 'G', 27, 'H', 18}, common::kPica, false, false, true, 2, 2},
  };
  for (const auto& c : cases) {
    // A new printer for each case, as styles would otherwise leak into the next one.
    ESCP r;
    r.Feed(start);
    r.Feed(c.bytes);
    const auto& s = r.p.style;
    SCOPED_TRACE(testing::Message() << "ESC " << static_cast<char>(c.bytes[1]) << " "
                                    << c.bytes[2]);
    EXPECT_EQ(s.pitch, c.pitch);
    EXPECT_EQ(s.expanded, c.expanded);
    EXPECT_EQ(s.doubleStrike, c.doubleStrike);
    EXPECT_EQ(s.underline, c.underline);
    EXPECT_EQ(s.submode, c.submode);
    EXPECT_EQ(s.style, c.style);
  }
}

TEST(ESCPDevice, SpacingMarginsAndMoves) {
  ESCP r;
  // ESC 3 counts in 1/216 in, so 54 gives 0.25; ESC A counts in 1/72 in, so 36 gives 0.5.
  r.Feed({27, '3', 54});
  EXPECT_DOUBLE_EQ(r.p.lineSpacing, 0.25);
  r.Feed({27, 'A', 128 + 36});  // low 7 bits count
  EXPECT_DOUBLE_EQ(r.p.lineSpacing, 0.5);
  r.Feed({27, '1'});
  EXPECT_DOUBLE_EQ(r.p.lineSpacing, 7.0 / 72);
  // ESC J and ESC j move by 1/216 in, down and up, at once and without touching the line spacing:
  // 216 is 1 in down, 108 is half an inch back.
  r.Feed({27, 'J', 216});
  EXPECT_DOUBLE_EQ(r.p.ypos, 1);
  r.Feed({27, 'j', 255});  // more than 1 in: stays
  EXPECT_DOUBLE_EQ(r.p.ypos, 1);
  r.Feed({27, 'j', 108});
  EXPECT_DOUBLE_EQ(r.p.ypos, 0.5);
  // The margin is counted in characters of the current pitch, 20 / 10 = 2 in. The carriage return
  // is what takes the head there.
  r.Feed({27, 'l', 20, 13});
  EXPECT_DOUBLE_EQ(r.p.marginLeft, 2);
  EXPECT_DOUBLE_EQ(r.p.xpos, 2);
  // ESC C 0 takes two bytes, ESC Q and ESC p one, ESC = none: "AB" prints.
  r.Feed({27, 'C', 0, 66, 27, 'Q', 80, 27, 'p', 1, 27, '=', 'A', 'B'});
  ASSERT_EQ(r.d->letters.size(), 2u);
  EXPECT_EQ(r.d->letters[0].ch, U'A');
  EXPECT_DOUBLE_EQ(r.p.h, 11);
  // A bottom margin of 2 lines of 1/2 in ends the page at 10 in.
  r.Feed({27, 'A', 36, 27, 'N', 2});
  EXPECT_DOUBLE_EQ(r.p.formSkipBottom, 1);
  // Only the total after the last feed is checked, not which feed ended the page.
  for (int i = 0; i < 18; ++i) r.Feed({10});
  EXPECT_EQ(r.d->finalized, 1);
  // Colours 0-6 only; an unknown letter changes nothing.
  r.Feed({27, 'r', '\x05', 27, 'r', 9, 27, '~'});
  EXPECT_EQ(r.p.printColor, 5);
}

TEST(ESCPDevice, BitImageColumnsAndTheHeadStays) {
  ESCP r;
  r.Text("AB");
  const double x = r.p.xpos;
  // The count is low byte first, 3 + 256 * 0 here and 0 + 256 * 1 for ESC Z below.
  r.Feed({27, 'K', 3, 0, 128, 0, 255});
  ASSERT_EQ(r.d->dots.size(), 1u);
  EXPECT_EQ(r.d->dots[0].columns, (std::vector<std::uint8_t>{128, 0, 255}));
  EXPECT_DOUBLE_EQ(r.d->dots[0].x, x);
  EXPECT_DOUBLE_EQ(r.d->dots[0].hdpi, 60);
  EXPECT_DOUBLE_EQ(r.d->dots[0].vdpi, 72);
  EXPECT_DOUBLE_EQ(r.p.xpos, x);
  std::vector<int> wide = {27, 'Z', 0, 1};  // 256 columns
  // Keeps the four command bytes and fills up with exactly 256 data bytes; one too few would leave
  // the command waiting for data.
  wide.resize(4 + 256, 0x81);
  r.Feed(wide);
  EXPECT_EQ(r.d->dots[1].columns.size(), 256u);
  EXPECT_DOUBLE_EQ(r.p.hdpi, 240);
  // The Q must print: it shows that the image took its one data byte and no more.
  r.Feed({27, 'L', 1, 0, 1, 'Q'});
  EXPECT_DOUBLE_EQ(r.d->dots[2].hdpi, 120);
  EXPECT_EQ(r.d->letters.back().ch, U'Q');
}

TEST(ESCPDevice, ResetKeepsThePageAndRestartsAtTheTop) {
  ESCP r;
  // Elite and two line feeds move the printer off its defaults, so the B shows that ESC @ restored
  // style and position, though the A's page is still open.
  r.Feed({27, '!', 1, 10, 10, 'A', 27, '@', 'B'});
  EXPECT_EQ(r.d->finalized, 0);
  EXPECT_EQ(r.d->documents, 1);
  ASSERT_EQ(r.d->letters.size(), 2u);
  EXPECT_DOUBLE_EQ(r.d->letters[1].x, 0.25);
  EXPECT_DOUBLE_EQ(r.d->letters[1].y, 0);
  EXPECT_EQ(r.d->letters[1].style, FxFontStyle{});
  r.Feed({12});
  EXPECT_EQ(r.d->finalized, 1);
}

TEST(ImageWriterIIDevice, GraphicsCountsAndBitOrder) {
  Writer r;
  r.Feed({27, 'G', '0', '0', '0', '3', 1, 0, 255});
  ASSERT_EQ(r.d->dots.size(), 1u);
  // Bit 0 (the top pin) is handed on as bit 7.
  EXPECT_EQ(r.d->dots[0].columns, (std::vector<std::uint8_t>{128, 0, 255}));
  EXPECT_DOUBLE_EQ(r.d->dots[0].hdpi, 160);
  EXPECT_DOUBLE_EQ(r.d->dots[0].vdpi, 72);
  // ESC g takes three digits and counts in eights, so 002 means 16 columns.
  std::vector<int> g = {27, 'g', '0', '0', '2'};
  g.resize(5 + 16, 0x0F);
  g.push_back('Z');
  r.Feed(g);
  EXPECT_EQ(r.d->dots[1].columns, std::vector<std::uint8_t>(16, 0xF0));
  EXPECT_EQ(r.d->letters.back().ch, U'Z');
  // Not a number, or a negative count: no data is read, what follows prints.
  r.Feed({27, 'G', '0', '0', 'A', '1', 'X', 27, 'F', '-', '0', '0', '1', 'Y'});
  EXPECT_EQ(r.d->dots.size(), 2u);
  ASSERT_GE(r.d->letters.size(), 3u);
  EXPECT_EQ(r.d->letters[r.d->letters.size() - 2].ch, U'X');
  EXPECT_EQ(r.d->letters.back().ch, U'Y');
  // A digit with the high bit set is no digit.
  r.Feed({27, 'G', '0', '0', '0', '1' + 128, 'W'});
  EXPECT_EQ(r.d->letters.back().ch, U'W');
}

TEST(ImageWriterIIDevice, CommandsWithDigitsAndColours) {
  Writer r;
  EXPECT_TRUE(r.p.style.imgWriter);
  // ESC T counts in 1/144 in: 24 / 144 = 1/6 and 16 / 144 = 1/9. A bad number leaves the last
  // spacing in force.
  r.Feed({27, 'T', '2', '4'});
  EXPECT_DOUBLE_EQ(r.p.lineSpacing, 1.0 / 6);
  r.Feed({27, 'T', '1', '6'});
  EXPECT_DOUBLE_EQ(r.p.lineSpacing, 1.0 / 9);
  r.Feed({27, 'T', 'x', '1'});
  EXPECT_DOUBLE_EQ(r.p.lineSpacing, 1.0 / 9);
  // 12 characters at 12 to the inch make the margin 1 in.
  r.Feed({27, 'L', '0', '1', '2'});
  EXPECT_DOUBLE_EQ(r.p.marginLeft, 1);
  r.Feed({27, 'H', '0', '0', '6', '6', 27, 'B'});
  EXPECT_DOUBLE_EQ(r.p.lineSpacing, 1.0 / 8);
  struct Colour {
    char code;
    common::FxColor colour;
  };
  // The digit is not the colour number: '1' selects 4, and '6' and '9' both select 1.
  for (auto [code, colour] : {Colour{'1', 4}, {'2', 5}, {'3', 7}, {'4', 8}, {'5', 6},
                              {'6', 1}, {'9', 1}, {'0', 0}}) {
    r.Feed({27, 'K', code});
    EXPECT_EQ(r.p.printColor, colour) << code;
  }
  r.Feed({27, '!', 27, 'X', 27, 'E', 27, 'x', 'A'});
  const auto& s = r.d->letters.back().style;
  EXPECT_TRUE(s.doubleStrike && s.underline && s.imgWriter);
  EXPECT_EQ(s.pitch, common::kElite);
  EXPECT_EQ(s.submode, common::kSuperscript);
  // ESC v ends the page where the head is; the next text goes on the next
  // page at the same height.
  r.Feed({10, 27, 'v', 'B'});
  EXPECT_EQ(r.d->finalized, 1);
  EXPECT_DOUBLE_EQ(r.d->letters.back().y, 1.0 / 8);
  r.Feed({27, 'c'});
  EXPECT_DOUBLE_EQ(r.p.lineSpacing, 1.0 / 6);
  EXPECT_DOUBLE_EQ(r.p.hcpi, 12);
}

}  // namespace
}  // namespace ambrel::apple2
