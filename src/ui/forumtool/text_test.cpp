/*
 * Checks the text helpers and the reply tree with tables of inputs and exact results, without a
 * slot or a service. Most cases sit on a limit: 30 and 31 bytes, a character across the cut, a
 * time of exactly one hour. Tree cases place small made-up messages and compare the whole listing
 * as one string, so order and depth are checked together.
 */
#include "ui/forumtool/text.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/forumtool/tree.h"

namespace ambrel::forumtool {
namespace {

constexpr std::int64_t kS = 1'000'000'000;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ForumText, SubjectsFitThirtyBytesOnCharacterBoundaries) {
  struct Case {
    std::string subject, shown;
  } cases[] = {
      {"", std::string(30, ' ')},
      {std::string(30, 'a'), std::string(30, 'a')},
      {std::string(31, 'b'), std::string(27, 'b') + "..."},
      // A two-byte character across byte 27 is left out whole.
      {std::string(26, 'c') + "\xC3\xA9" + "xyz", std::string(26, 'c') + "..."},
      // 30 bytes of two-byte characters stay whole and are not padded.
      {Repeat("\xC3\xA9", 15), Repeat("\xC3\xA9", 15)},
      {Repeat("\xC3\xA9", 16), Repeat("\xC3\xA9", 13) + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(FitSubject(c.subject), c.shown) << c.subject;
  // Two three-byte characters cut at 4: byte 4 is inside the second one, so the cut moves back to
  // 3.
  EXPECT_EQ(CutBytes("\xE2\x82\xAC\xE2\x82\xAC", 4), "\xE2\x82\xAC");
}

TEST(ForumText, WrapAndQuoteAtSeventyTwo) {
  const std::string word100(100, 'w');
  struct Case {
    std::string text;
    std::size_t width;
    std::string wrapped;
  } cases[] = {
      {"", 72, ""},
      {"one two three", 7, "\none two\nthree"},
      {"a " + word100 + " b", 72, "\na\n" + word100 + "\nb"},
      // Blank lines between paragraphs go.
      {"first\n\n   \nsecond", 72, "\nfirst\nsecond"},
      {"  spaced    out  ", 72, "\nspaced out"},
  };
  // In the 100-byte word's case, "a" leaves too little room, the word stands unbroken on its own
  // line, and no room is left there for "b".
  for (const auto& c : cases) EXPECT_EQ(Wrap(c.text, c.width), c.wrapped) << c.text;
  EXPECT_EQ(Quote(""), "");
  EXPECT_EQ(Quote("hello there\nsecond"), "\n> hello there\n> second");
  std::string long_line;
  for (int i = 0; i < 20; ++i) long_line += "word ";
  const std::string q = Quote(long_line);
  EXPECT_EQ(q.substr(0, 3), "\n> ");
  // Starting at 1 skips the leading break, checked above. Fourteen words take 69 of the 72 bytes
  // and a fifteenth would need 74, so the loop meets one more break.
  for (std::size_t at = 1; (at = q.find('\n', at)) != std::string::npos; ++at) EXPECT_EQ(q.substr(at + 1, 2), "> ");
}

TEST(ForumText, AgesCountWholeUnits) {
  struct Case {
    std::int64_t diff;
    const char* text;
  } cases[] = {
      {3600 * kS, "60 minutes ago"},  {3660 * kS, "1 hour ago"},   {kS / 2, "0 second ago"},
      {2 * kS, "2 seconds ago"},      {61 * kS, "1 minute ago"},   {86401 * kS, "1 day ago"},
      {3 * 604801 * kS, "3 weeks ago"}, {0, "0 second from now"}, {-120 * kS, "2 minutes from now"},
  };
  // A positive `diff` puts `now` after the message, hence "ago"; zero counts as "from now". Counts
  // are cut, not rounded: half a second gives 0.
  for (const auto& c : cases) EXPECT_EQ(Age(1000 * kS, 1000 * kS + c.diff), c.text) << c.diff;
}

// The literals are split because a hex escape takes every hex digit that follows: "\x7Fb" would be
// read as one escape.
TEST(ForumText, OnlyPrintableTextPasses) {
  // DEL, Control-D, arrows and U+E200 go; glyphs and colour codes stay.
  EXPECT_EQ(PrintableText("a\x7F" "b\x04" "c\xEE\x80\x80" "d\xEE\x88\x80" "e"), "abcde");
  // The bytes are U+0400, the glyph 1024, and U+E10C, a colour code inside the private range.
  EXPECT_EQ(PrintableText("\xD0\x80\xEE\x84\x8C" "x"), "\xD0\x80\xEE\x84\x8C" "x");
  EXPECT_EQ(PrintableText("a\r\nb\tc", true), "a  b c");
  EXPECT_EQ(PrintableText("a\r\nb"), "ab");
}

// `created` is the sort key in the tree tests, so small numbers are enough.
ForumMessage Msg(int id, int parent, std::int64_t created) {
  ForumMessage m;
  m.set_message_id(id);
  m.set_parent_id(parent);
  m.set_created(created);
  m.set_subject("s" + std::to_string(id));
  return m;
}

// Writes "id:depth " for each node in GetAll's order; the space after the last entry is part of
// the expected strings.
std::string Listing(const RootNode& tree) {
  std::string out;
  for (const MsgNode* n : tree.GetAll())
    out += std::to_string(n->Message.message_id()) + ":" + std::to_string(n->Depth()) + " ";
  return out;
}

// In the descending case reply 4 comes before reply 2, but 3 stays directly below its parent 2. In
// the fourth case message 2 stays at the top level although its parent 1 is placed right after it.
TEST(ForumTree, RepliesComeBackInPreOrder) {
  struct Case {
    std::vector<ForumMessage> placed;
    bool desc;
    std::string listing;
  } cases[] = {
      {{Msg(1, 0, 10), Msg(2, 1, 20), Msg(3, 2, 30), Msg(4, 1, 40)}, false, "1:0 2:1 3:2 4:1 "},
      {{Msg(1, 0, 10), Msg(2, 1, 20), Msg(3, 2, 30), Msg(4, 1, 40)}, true, "1:0 4:1 2:1 3:2 "},
      // Placed in another order, the same tree.
      {{Msg(4, 0, 40), Msg(1, 0, 10), Msg(5, 1, 50), Msg(2, 1, 20)}, false, "1:0 2:1 5:1 4:0 "},
      // A reply before its parent, a missing or negative parent: top level.
      {{Msg(2, 1, 20), Msg(1, 0, 10), Msg(3, 99, 30), Msg(6, -1, 5)}, false, "6:0 1:0 2:0 3:0 "},
      {{}, false, ""},
  };
  for (const auto& c : cases) {
    RootNode tree;
    for (const auto& m : c.placed) tree.PlaceMsg(m);
    // The direction is set before Order sorts the tree.
    tree.Desc = c.desc;
    tree.Order();
    EXPECT_EQ(Listing(tree), c.listing);
  }
}

// Message 3 hung below the replaced message 2 and goes with it. The new 2 has time 25 and so still
// sorts before 4, which puts it at index 1.
TEST(ForumTree, AResentIdReplacesItsMessageAndSubtree) {
  RootNode tree;
  tree.PlaceMsg(Msg(1, 0, 10));
  tree.PlaceMsg(Msg(2, 1, 20));
  tree.PlaceMsg(Msg(3, 2, 30));
  tree.PlaceMsg(Msg(4, 1, 40));
  ForumMessage again = Msg(2, 1, 25);
  again.set_subject("edited");
  tree.PlaceMsg(again);
  tree.Order();
  EXPECT_EQ(Listing(tree), "1:0 2:1 4:1 ");
  EXPECT_EQ(tree.GetAll()[1]->Message.subject(), "edited");
}

}  // namespace
}  // namespace ambrel::forumtool
