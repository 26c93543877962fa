// The text settings on the slot's own Apple II, whose zero page moves the
// cursor when SETCURSOR stores its bytes.
#include <gtest/gtest.h>

#include "core/dialect/logo/logo_test.h"

namespace ambrel::logo {
namespace {

using testing::LogoSlot;
using Rows = std::vector<std::string>;

TEST(LogoTextSettings, CursorColoursSizeWidthAndPrompt) {
  LogoSlot slot(4, testing::Build::kMachine);
  auto& text = apple2helpers::TEXT(slot.E());
  slot.Lines({"setcursor 3 4"});
  EXPECT_EQ(text.CX, 3 * text.FontW());
  EXPECT_EQ(text.CY, 4 * text.FontH());
  slot.Lines({"setcursor [5 6 7]"});
  EXPECT_EQ(text.CY, 6 * text.FontH());
  slot.Lines({"settextcolor 17 2"});
  EXPECT_EQ(text.FGColor, 1u);
  EXPECT_EQ(text.BGColor, 2u);
  slot.Lines({"settextcolor 15 0", "setpromptstring \"ok>"});
  EXPECT_EQ(slot.E().GetPrompt(), "ok>");
  const auto font = text.Font;
  slot.Lines({"setts 5"});
  EXPECT_EQ(apple2helpers::TEXT(slot.E()).Font, 5u);
  slot.Lines({"settextsize " + std::to_string(font)});
  // Only 40 and 80 switch; anything else changes nothing.
  slot.Lines({"setwidth 80"});
  EXPECT_EQ(apple2helpers::GetColumns(slot.E()), 80);
  slot.Lines({"setwidth 64"});
  EXPECT_EQ(apple2helpers::GetColumns(slot.E()), 80);
  slot.Lines({"setwidth 40"});
  EXPECT_EQ(apple2helpers::GetColumns(slot.E()), 40);
  struct Case {
    const char* line;
    Rows shows;
  };
  const Case failures[] = {
      {"setcursor 3", {"I NEED 2 VALUES"}},
      {"setcursor", {"I NEED A VALUE"}},
      {"settextcolor 1 2 3", {"I NEED 2 VALUES"}},
      {"settextsize [1]", {"I NEED A VALUE"}},
      {"settextsize \"big", {"I NEED A VALUE"}},
      {"setpromptstring [a]", {"I NEED A VALUE"}},
      {"setpromptcolor [1]", {"I NEED A VALUE"}},
      // Beyond the slot's font list nothing changes.
      {"settextfont 99", {}},
  };
  for (const auto& c : failures) EXPECT_EQ(slot.Output({c.line}), c.shows) << c.line;
  slot.Lines({"setpromptstring \"?"});
}

}  // namespace
}  // namespace ambrel::logo
