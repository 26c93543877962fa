/*
 * Checks the token list searches, comparisons, edits and nested-command lookup, and the map's
 * exact keys. Of builds a flat list from type and text pairs; tests that need nested lists attach
 * them to a token's List. The expected positions pin the differing start rules of IndexOfN and
 * IndexOfTokenN.
 */
#include "core/types/token_list.h"

#include <gtest/gtest.h>

namespace ambrel::types {
namespace {

using TT = TokenType;

TokenList Of(std::initializer_list<std::pair<TT, const char*>> items) {
  TokenList l;
  for (const auto& [t, c] : items) l.Push(NewToken(t, c));
  return l;
}

TEST(TokenListTest, Searches) {
  TokenList l = Of({{TT::VARIABLE, "A"}, {TT::ASSIGNMENT, "="}, {TT::VARIABLE, "B"}});
  // With n = 0 the search begins at position 1, so the first member is passed over even though
  // anything matches.
  EXPECT_EQ(l.IndexOfN(0, TT::NONE, ""), 1);
  EXPECT_EQ(l.IndexOfN(-1, TT::NONE, ""), 0);
  EXPECT_EQ(l.IndexOf(TT::VARIABLE, "b"), 2);
  EXPECT_EQ(l.IndexOf(TT::VARIABLE, "a"), -1);  // position 0 is never examined
  EXPECT_EQ(l.IndexOfN(5, TT::NONE, ""), -1);

  EXPECT_EQ(l.IndexOfTokenN(0, *NewToken(TT::KEYWORD, "a")), 0);  // types ignored
  EXPECT_EQ(l.IndexOfToken(*NewToken(TT::NUMBER, "b")), 2);
  // This search begins at position 1, so the "A" at 0 is out of reach.
  EXPECT_EQ(l.IndexOfTokenN(1, *NewToken(TT::NUMBER, "a")), -1);

  auto probe = NewToken(TT::LIST, "");
  probe->List = std::make_shared<TokenList>(Of({{TT::WORD, "X"}}));
  TokenList withList = l;
  auto member = NewToken(TT::LIST, "");
  member->List = std::make_shared<TokenList>(Of({{TT::NUMBER, "x"}}));
  withList.Push(NewToken(TT::WORD, ""));  // same content as the probe, not a list
  withList.Push(member);
  // The members of l fill 0 to 2 and the empty WORD is 3; only 4 is a LIST whose list equals the
  // probe's, x against X.
  EXPECT_EQ(withList.IndexOfToken(*probe), 4);
}

TEST(TokenListTest, EqualsAndText) {
  EXPECT_TRUE(Of({{TT::KEYWORD, "PRINT"}, {TT::VARIABLE, "A"}})
                  .Equals(Of({{TT::WORD, "print"}, {TT::STRING, "a"}})));
  EXPECT_FALSE(Of({{TT::WORD, "a"}}).Equals(Of({{TT::WORD, "a"}, {TT::WORD, "b"}})));
  EXPECT_EQ(Of({{TT::WORD, ""}, {TT::WORD, "X"}}).AsString(), "X");
  EXPECT_EQ(Of({{TT::WORD, "X"}, {TT::WORD, ""}}).AsString(), "X ");
  EXPECT_EQ(Of({{TT::KEYWORD, "PRINT"}, {TT::STRING, "HI"}}).AsString(), "PRINT \"HI\"");
  // The UTF-8 bytes of an accented capital E become those of the small letter, so lower-casing
  // goes beyond ASCII.
  EXPECT_EQ(ToLower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
}

TEST(TokenListTest, EditingAndAccess) {
  TokenList l = Of({{TT::WORD, "a"}, {TT::WORD, "b"}, {TT::WORD, "c"}});
  EXPECT_EQ(l.Get(-1), nullptr);
  EXPECT_EQ(l.Get(l.Size()), nullptr);
  // Copying the list copies its vector of references, so removals from l leave holder at three
  // members.
  TokenList holder = l;
  EXPECT_EQ(l.Shift()->Content, "a");
  EXPECT_EQ(holder.Size(), 3);  // another holder keeps its members
  EXPECT_EQ(l.Pop()->Content, "c");
  EXPECT_EQ(l.Strings(), std::vector<std::string>{"b"});
  l.UnShift(NewToken(TT::WORD, "z"));
  l.Insert(99, NewToken(TT::WORD, "end"));
  EXPECT_EQ(l.Strings(), (std::vector<std::string>{"z", "b", "end"}));
  l.Remove(1);
  l.Remove(7);
  EXPECT_EQ(l.Strings(), (std::vector<std::string>{"z", "end"}));

  TokenList empty;
  EXPECT_EQ(empty.Pop(), nullptr);
  EXPECT_EQ(empty.Shift(), nullptr);
  ASSERT_NE(empty.LPeek(), nullptr);
  EXPECT_EQ(empty.RPeek()->Type, TT::NONE);

  TokenList closed = l;
  closed.Open = false;
  EXPECT_TRUE(closed.IsClosed());
  // Copy starts from a new list, whose Open is true by default. Clear below empties the members
  // and leaves the flag alone.
  EXPECT_TRUE(closed.Copy().Open);
  closed.Clear();
  EXPECT_TRUE(closed.IsClosed());
  // l holds "z" and "end" here, so -2 and 50 are clamped to 0 and 2.
  EXPECT_EQ(l.SubList(-2, 50).Size(), 2);
}

TEST(TokenListTest, FindCommandLists) {
  auto listOf = [](TT type, TokenList inner) {
    auto t = NewToken(type, "");
    t->List = std::make_shared<TokenList>(std::move(inner));
    return t;
  };
  TokenList l;
  l.Push(listOf(TT::LIST, TokenList()));                                    // empty
  l.Push(listOf(TT::LIST, Of({{TT::KEYWORD, "PRINT"}})));                    // 1
  l.Push(listOf(TT::LIST, Of({{TT::WORD, "x"}})));                           // no
  l.Push(listOf(TT::LIST, [&] {                                              // 3: nested
    TokenList in;
    // The outer list starts with a COMMANDLIST that itself starts with a dynamic keyword, which
    // exercises the second, deeper check.
    in.Push(listOf(TT::COMMANDLIST, Of({{TT::DYNAMICKEYWORD, "go"}})));
    return in;
  }()));
  l.Push(listOf(TT::WORD, Of({{TT::KEYWORD, "PRINT"}})));                    // not a LIST
  EXPECT_EQ(l.FindCommandLists(), (std::vector<int>{1, 3}));
  TokenList only;
  only.Push(listOf(TT::LIST, TokenList()));
  EXPECT_TRUE(only.FindCommandLists().empty());
}

TEST(TokenMapTest, KeysAsPassed) {
  TokenMap m;
  m.Put("Data", NewToken(TT::NUMBER, "1"));
  EXPECT_TRUE(m.Contains("Data"));
  EXPECT_FALSE(m.ContainsKey("data"));
  EXPECT_EQ(m.Get("nope"), nullptr);
  EXPECT_EQ(m.Keys(), std::vector<std::string>{"Data"});
  EXPECT_EQ(m.Values().size(), 1u);
}

}  // namespace
}  // namespace ambrel::types
