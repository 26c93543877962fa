// Property lists and the shared and swapped variables, as typed lines
// answer them at the prompt.
#include <gtest/gtest.h>

#include "core/dialect/logo/logo_test.h"

namespace ambrel::logo {
namespace {

using testing::LogoSlot;
using Rows = std::vector<std::string>;

TEST(LogoPropertyLists, KeysIgnoreCaseAndKeepTheirFirstSpelling) {
  LogoSlot slot;
  slot.Lines({"pprop \"box \"Size 3", "pprop \"box \"SIZE [4 5]", "pprop \"box \"colour \"red"});
  EXPECT_EQ(slot.Output({"show gprop \"box \"size"}), Rows{"[4 5]"});
  EXPECT_EQ(slot.Output({"print gprop [BOX colour]"}), Rows{"red"});
  EXPECT_EQ(slot.Output({"show gprop \"box \"weight"}), Rows{"[]"});
  EXPECT_EQ(slot.Output({"show gprop \"none \"size"}), Rows{"[]"});
  EXPECT_EQ(slot.Output({"pps"}), (Rows{"PPROP \"box \"Size [4 5]", "PPROP \"box \"colour \"red"}));
  slot.Lines({"remprop \"box \"SIZE", "pprop \"box \"n 3"});
  // A word value is written so that the line reads back.
  EXPECT_EQ(slot.Output({"pps"}), (Rows{"PPROP \"box \"colour \"red", "PPROP \"box \"n 3"}));
}

TEST(LogoPropertyLists, NamepSeesPropertyListsNotVariables) {
  LogoSlot slot;
  EXPECT_EQ(slot.Output({"make \"x 1 print namep \"x"}), Rows{"0"});
  EXPECT_EQ(slot.Output({"pprop \"x \"k 2 print namep \"x"}), Rows{"1"});
  // A remprop on a name with no list files an empty one, which pps passes over.
  EXPECT_EQ(slot.Output({"remprop \"y \"k print namep \"y"}), Rows{"1"});
  EXPECT_EQ(slot.Output({"remprop \"x \"k pps"}), Rows{});
}

TEST(LogoPropertyLists, WrongInputsFailAndChangeNothing) {
  LogoSlot slot;
  struct Case {
    std::string line, message;
  };
  for (const Case& c : std::vector<Case>{
           {"pprop", "I NEED A VALUE"},
           {"pprop \"a \"b", "I NEED 3 VALUES"},
           {"remprop", "I NEED A VALUE"},
           {"remprop \"a", "I NEED 2 VALUES"},
           {"print gprop [a]", "I NEED 2 OBJECTS"},
           {"swap", "I NEED A VALUE"},
           {"swap \"a", "I NEED 2 VALUES"},
       }) {
    const Rows out = slot.Output({c.line});
    ASSERT_FALSE(out.empty()) << c.line;
    EXPECT_NE(out.front().find(c.message), std::string::npos) << c.line << ": " << out.front();
  }
  EXPECT_EQ(slot.Output({"pps"}), Rows{});
}

TEST(LogoVariables, SwapAndShare) {
  LogoSlot slot;
  EXPECT_EQ(slot.Output({"make \"a 1 make \"b [2 3] swap \"a \"b show :a show :b"}),
            (Rows{"[2 3]", "1"}));
  const Rows out = slot.Output({"swap \"a \"nothere"});
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), "NO SUCH VAR NOTHERE");
  EXPECT_EQ(slot.Output({"show :a"}), Rows{"[2 3]"});
  // The shared table reaches every slot; a make there hides it for that slot only.
  slot.Lines({"share \"count 5"});
  LogoSlot other(5);
  EXPECT_EQ(other.Output({"print :count"}), Rows{"5"});
  EXPECT_EQ(other.Output({"make \"count 7 print :count"}), Rows{"7"});
  EXPECT_EQ(slot.Output({"print :count"}), Rows{"5"});
}

}  // namespace
}  // namespace ambrel::logo
