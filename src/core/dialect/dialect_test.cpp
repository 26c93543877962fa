#include "core/dialect/dialect.h"

#include <gtest/gtest.h>

#include "core/dialect/command.h"
#include "core/dialect/corefunction.h"

namespace ambrel::dialect {
namespace {

class Nop : public Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable*, const interfaces::Caller&,
                                     const types::TokenList&, types::Algorithm&,
                                     const types::CodeRef&) override {
    return {0, Error()};
  }
};

TEST(Dialect, NumericTokensFollowSortedKeys) {
  Dialect d;
  for (const char* k : {"PRINT", "goto", "end"}) d.AddCommand(k, std::make_shared<Nop>());
  d.AddFunction("len(", std::make_shared<CoreFunction>());
  d.AddFunction("ABS(", std::make_shared<CoreFunction>());
  d.Logicals = {{"or", 1}, {"and", 1}, {"not", 1}};
  d.GenerateNumericTokens();
  const std::vector<std::pair<std::string, std::uint64_t>> want = {
      {"end", 0x10000}, {"goto", 0x10001}, {"print", 0x10002}, {"abs(", 0x10400},
      {"len(", 0x10401}, {"and", 0x10800}, {"not", 0x10801},  {"or", 0x10802}};
  for (const auto& [k, code] : want) {
    EXPECT_EQ(d.TokenMapping[k], code) << k;
    EXPECT_EQ(d.MappingToken[code], k);
  }
}

TEST(Dialect, WordTests) {
  Dialect d;
  d.VarSuffixes = "%$&#";
  for (const char* w : {"A1$", "@x", "12"}) EXPECT_TRUE(d.IsVariableName(w)) << w;
  for (const char* w : {"A$B", ""}) EXPECT_FALSE(d.IsVariableName(w)) << w;
  EXPECT_TRUE(Dialect::IsPlusVariableName("a@"));
  EXPECT_TRUE(Dialect::IsPlusVariableName("_x1@"));
  for (const char* w : {"1a@", "a", "@", "a_b@"}) EXPECT_FALSE(Dialect::IsPlusVariableName(w)) << w;
  for (char32_t c : {U'.', U'"', U'\'', U'$', U'&', U'#'}) EXPECT_FALSE(Dialect::IsBreakingCharacter(c));
  for (char32_t c : {U' ', U'?', U':', U'{'}) EXPECT_TRUE(Dialect::IsBreakingCharacter(c));
  EXPECT_TRUE(Dialect::IsLogic("XOR"));
  EXPECT_TRUE(Dialect::IsType("String"));
}

TEST(Dialect, ThrottleNeverBecomesZero) {
  Dialect d;
  d.Throttle = 100;
  d.SetThrottle(0);
  EXPECT_EQ(d.Throttle, 100);
  d.SetThrottle(-5);
  EXPECT_EQ(d.Throttle, -5);
}

TEST(Dialect, PlusFunctionsKeepBothForms) {
  Dialect d;
  auto f = std::make_shared<CoreFunction>();
  d.AddHiddenPlusFunction("@text", "Font{", f);
  EXPECT_TRUE(d.PlusFunctions.Content["@text"].ContainsKey("font{"));
  EXPECT_TRUE(d.ShadowPlusFunctions.ContainsKey("@text.Font{"));
  EXPECT_TRUE(f->IsHidden());
}

TEST(CoreFunction, ChecksArgumentCounts) {
  CoreFunction f;
  f.Name = "MID$";
  f.MinParams = 2;
  f.MaxParams = 3;
  types::TokenList args;
  args.Push(types::NewToken(types::TokenType::STRING, "A"));
  EXPECT_EQ(f.FunctionExecute(&args).message(), "Function MID$ expects at least 2 parameter(s).");
  for (int i = 0; i < 3; ++i) args.Push(types::NewToken(types::TokenType::NUMBER, "1"));
  EXPECT_EQ(f.FunctionExecute(&args).message(), "Function MID$ expects at most 3 parameter(s).");
  f.SetAllowMoreParams(true);
  EXPECT_FALSE(f.FunctionExecute(&args));
  EXPECT_EQ(f.GetStack()->Size(), 4);
  // Unset counts mean exactly one.
  CoreFunction one;
  EXPECT_FALSE(one.FunctionExecute(&args).message().empty());
  EXPECT_EQ(one.MinParams, 1);
}

}  // namespace
}  // namespace ambrel::dialect
