// The reporters on words, lists, numbers and truth values, as typed lines
// answer them at the prompt.
#include <gtest/gtest.h>

#include "core/dialect/logo/logo_test.h"

namespace ambrel::logo {
namespace {

using testing::LogoSlot;

// Each typed line is run through a LogoSlot and the rows it prints are compared exactly with the
// expected ones, so an error message counts as an answer just as a value does. A table of such
// lines runs in order on one slot, which keeps its variables and procedures, so a later line may
// build on an earlier one. Procedures a table needs are entered with slot.Lines beforehand. The
// first tests pin what single reporters answer; the later ones check that a value survives changes
// made through another holder, and that a throw unwinds to the right catch.
struct Case {
  std::string line;
  std::vector<std::string> shows;
};

// A mismatch is reported with the typed line and the remaining cases still run. An empty shows
// demands that the line print nothing at all.
void Answers(LogoSlot& slot, const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(slot.Output({c.line}), c.shows) << c.line;
}

TEST(LogoReporters, WordsAndLists) {
  LogoSlot slot;
  // Items out of range and the ends of empty values answer an empty word, seen here as a count of
  // 0, not an error. A typed number keeps its spelling (3.50 counts 4) until SENTENCE rewrites it
  // to 3.141593, while LIST leaves all its digits. MEMBER ignores case in a list but not in a
  // word: "b finds B in [a B c] and nothing in "aBc.
  Answers(slot, {
      {"print item 2 [a b c]", {"b"}},
      {"print count item 0 [a b c]", {"0"}},
      {"print count item 3 [a b]", {"0"}},
      {"print item 2 \"abc", {"b"}},
      {"print item \"2 [x y z]", {"y"}},
      {"print item first \"2x [x y z]", {"x"}},
      {"print count [a [b c] d]", {"3"}},
      // A nested list stands one blank from the element after it.
      {"print [a [b c] d]", {"a b c d"}},
      {"show [a [b c] d]", {"[a [b c] d]"}},
      {"show [[a] [b]]", {"[[a] [b]]"}},
      {"print count \"hello", {"5"}},
      {"print count 3.50", {"4"}},
      {"show first [[a b] c]", {"[a b]"}},
      {"print last \"abc", {"c"}},
      {"print count butfirst \"a", {"0"}},
      {"print count last []", {"0"}},
      {"show butfirst [a b c]", {"[b c]"}},
      {"print butlast [a b c]", {"a b"}},
      {"print butlast \"abc", {"ab"}},
      {"print sentence [a b] 3.14159265", {"a b 3.141593"}},
      {"show first list [a b] 3.14159265", {"[a b]"}},
      {"print last list [a b] 3.14159265", {"3.14159265"}},
      {"print count list [a b] 3.14159265", {"2"}},
      {"print count (list 1 2 3)", {"3"}},
      {"print (word \"a \"b \"c)", {"abc"}},
      {"print word \"ab [c d]", {"abcd"}},
      {"print word \"a 1.50", {"a1.50"}},
      {"show fput 1 \"abc", {"[1 ]"}},
      // Built lists space every item, the last one too.
      {"show lput \"c [a b]", {"[a b \"c ]"}},
      {"print lput \"c [a b]", {"a b c"}},
      {"show member \"b [a B c]", {"[B c]"}},
      {"print count member \"b \"aBc", {"0"}},
      {"print member \"bc \"abcd", {"bcd"}},
      {"print memberp [a] [[A] b]", {"1"}},
      {"print memberp \"b [a B c]", {"1"}},
      {"print memberp \"z [a B c]", {"0"}},
      {"print count parse \"abc", {"1"}},
      {"print char 65", {"A"}},
      {"print count char \"65", {"1"}},
      {"print ascii \"A", {"65"}},
      {"print ascii [a]", {"0"}},
      {"print count lowercase [A B]", {"0"}},
      {"print uppercase \"abc", {"ABC"}},
  });
  // LPUT copies: the variable keeps its two items.
  slot.Lines({"make \"x [1 2]", "make \"y lput 3 :x"});
  Answers(slot, {{"print count :x", {"2"}}, {"print count :y", {"3"}}});
}

// COUNT, ASCII and BUTFIRST work on bytes, not characters. Code 233 is two bytes in UTF-8, and its
// capital is 195 137, so BUTFIRST leaves a lone 137. The replacement character takes three bytes,
// hence the counts of 3.
TEST(LogoReporters, CharIsUtf8AndOutOfRangeCodesAreReplaced) {
  LogoSlot slot;
  Answers(slot, {
      {"print count char 233", {"2"}},
      {"print count char 1.0e20", {"3"}},  // U+FFFD
      {"print count char -1", {"3"}},
      {"print ascii uppercase char 233", {"195"}},  // the first byte of U+00C9
      {"print ascii butfirst uppercase char 233", {"137"}},
  });
}

TEST(LogoReporters, ArithmeticLogicAndPredicates) {
  LogoSlot slot;
  // INTQUOTIENT cuts -3.5 to -3, yet -7.5 by 2 answers -4, so the fraction of an input counts
  // before the division. REMAINDER takes the sign of the dividend. Only QUOTIENT answers an
  // infinity for a zero divisor. ROUND takes halves away from zero and stops at the largest 64-bit
  // integer. The angles are in degrees and their digits are pinned as computed, so a different
  // conversion factor fails here. EQUALP compares spelling: 1 and 1.0 differ, 5 and "5 do not.
  Answers(slot, {
      {"show sum 0.1 0.2", {"0.30000000000000004"}},
      {"show quotient 1 0", {"+Inf"}},
      {"show quotient -1 0", {"-Inf"}},
      {"show sum \"3rd 1", {"4"}},
      {"print intquotient 7 2", {"3"}},
      {"print intquotient -7 2", {"-3"}},
      {"print intquotient -7.5 2", {"-4"}},
      {"print intquotient 7 0", {"DIVISION BY ZERO"}},
      {"print remainder -7 3", {"-1"}},
      {"print remainder 7 -3", {"1"}},
      {"print remainder 5 0.5", {"DIVISION BY ZERO"}},
      {"print round -2.5", {"-3"}},
      {"print round 2.4999", {"2"}},
      {"print round 0.5", {"1"}},
      {"show round 1.0e30", {"9223372036854775807"}},
      {"show sin 30", {"0.5000001943375613"}},
      {"show tan 45", {"1.0000006732053301"}},
      {"show arctan 1", {"44.999980714102676"}},
      {"show sin 0", {"0"}},
      {"print and 6 3", {"2"}},
      {"print or 4 1", {"5"}},
      {"print and true false", {"0"}},
      {"print not 5", {"0"}},
      {"print not \"abc", {"1"}},
      {"print equalp 1 1.0", {"0"}},
      {"print equalp \"ABC \"abc", {"0"}},
      {"print equalp 5 \"5", {"1"}},
      {"print equalp [1] [2]", {"0"}},
      {"print equalp [1 [a]] [1 [a]]", {"1"}},
      {"print numberp 0", {"1"}},
      {"print numberp \"0", {"0"}},
      {"print numberp \"12abc", {"1"}},
      {"print numberp [1]", {"0"}},
      {"print numberp true", {"1"}},
      {"print wordp 5", {"1"}},
      {"print listp []", {"1"}},
      {"print emptyp []", {"1"}},
      {"print emptyp 0", {"0"}},
      {"print abs -3", {"3"}},
      {"print sqrt 16", {"4"}},
  });
}

// Values are shared, not copied, between variables, inputs, list items and
// the literals of procedures: what one holder builds on never shows in
// another.
TEST(LogoValues, SharedValuesNeverChangeInPlace) {
  LogoSlot slot;
  // GROW assigns to its own input, which must not reach the caller's variable; LIT hands out the
  // literal in its body, which must read the same on the next call.
  slot.Lines({"to grow :l", "make \"l lput 9 :l", "output :l", "end",
              "to lit", "output [a b]", "end"});
  // In the third line q grows from the literal to z a b c, and a second call of LIT must still
  // answer a b. The table line holds the same rule for cells: after SETCELL on t, the cell read
  // through u is still empty.
  Answers(slot, {
      {"make \"a [1 2] make \"b :a make \"a lput 3 :a print :a print :b", {"1 2 3", "1 2"}},
      {"make \"x [1] make \"y grow :x (print :x \"and :y)", {"1 and 1 9"}},
      {"make \"q fput \"z lit make \"q lput \"c :q (print lit \"and :q)", {"a b and z a b c"}},
      {"make \"n [[1 2] 3] make \"m lput 4 first :n show :n", {"[[1 2] 3]"}},
      // Reading a truth value leaves an empty word empty.
      {"make \"e word [] [] if :e [print \"yes] while :e [print \"yes] print count :e", {"0"}},
      {"table \"t [1 1] make \"u :t setcell \"t [0 0] 5 (print count cell :u [0 0] cell :t [0 0])", {"0 5"}},
  });
}

// A list grown by LPUT shares its storage with the value it grew from:
// whatever is put after any value, every other value keeps its items.
TEST(LogoValues, ListsGrownByLputKeepEveryEarlierValue) {
  LogoSlot slot;
  // The order matters, as later lines reuse b, c, l, u and v. The risky case is two values grown
  // from one: b puts 2 after the 1 of a, then c needs 3 in that same place, and b must still read
  // 1 2. Growing from a BF or BL tail meets the same clash: g puts r where v already holds q.
  Answers(slot, {
      {"make \"a lput 1 [] make \"b lput 2 :a make \"c lput 3 :a print :a print :b print :c", {"1", "1 2", "1 3"}},
      {"make \"l lput \"z [x y] make \"t bf :l make \"u lput \"w :t print :l print :t print :u",
       {"x y z", "y z", "y z w"}},
      {"make \"v lput \"q :l print :v print :u", {"x y z q", "y z w"}},
      {"make \"g lput \"r bl :v print :g print :v", {"x y z r", "x y z q"}},
      {"(print equalp :b [1 2] memberp 2 :b memberp 2 :c item 2 :c count :c emptyp bf bf :b)",
       {"1 1 0 3 2 1"}},
      {"show :c show lput [d e] :c show fput 0 :c", {"[1 3 ]", "[1 3 [d e] ]", "[0 1 3 ]"}},
      {"make \"n [] repeat 50 [make \"n lput repcount :n] (print count :n item 50 :n first bf :n last :n)",
       {"50 50 2 50"}},
      {"pon \"g", {"MAKE \"g [x y \"z \"r]"}},
  });
}

TEST(LogoControl, CatchTakesItsOwnThrowOnly) {
  LogoSlot slot;
  // OUTER calls INNER, so its throw has to cross two procedures. QUIT throws toplevel from inside
  // a CATCH for another tag and a REPEAT, and neither may hold it.
  slot.Lines({"to inner", "throw \"OOPS", "print \"never", "end", "to outer", "inner", "print \"never", "end",
              "to quit", "throw \"toplevel", "end", "to top", "repeat 3 [catch \"x [quit]]", "print \"never", "end"});
  // Tags match without regard to case. A throw nobody takes is printed as its tag, with the
  // procedure's name when it came from one. Errors such as a division by zero pass through CATCH,
  // and toplevel ends the line silently. The last case shows that the slot still takes lines
  // afterwards.
  Answers(slot, {
      {"catch \"oops [throw \"OOPS] print \"ok", {"ok"}},
      {"catch \"oops [outer] print \"ok", {"ok"}},
      {"catch \"oops [throw \"other] print \"ok", {"OTHER"}},
      {"catch \"x [outer]", {"OOPS IN INNER (0)"}},
      {"catch \"oops [print 1 / 0]", {"DIVISION BY ZERO"}},
      {"catch \"oops [print 1]", {"1"}},
      {"catch \"oops", {}},
      {"catch \"oops 5", {"EXPECTED A LIST"}},
      {"throw \"toplevel print \"never", {}},
      {"top", {}},
      {"print \"after", {"after"}},
  });
  // The scopes of a caught run are given up: nothing is left on the stack.
  slot.Lines({"catch \"oops [outer]"});
  EXPECT_EQ(slot.Drv().Stack.Size(), 0);
}

}  // namespace
}  // namespace ambrel::logo
