#include <gtest/gtest.h>

#include "core/dialect/applesoft/registration.h"
#include "core/interpreter/interpreter_test.h"
#include "core/types/layerspecmm.h"
#include "core/types/textbuffer.h"
#include "utils/text.h"

namespace ambrel::applesoft {
namespace {

using types::EntityState;

// A machine whose root interpreter runs Applesoft, stepped by hand the way
// its loop steps it: one line-editor pass per typed key, then the line's
// statements until the interpreter waits for input again.
class ApplesoftSlot : public ::testing::Test {
 protected:
  ApplesoftSlot() {
    RegisterApplesoft();
    mm.AllocateSlot(kSlot);
    testsupport::MapRAM(mm, kSlot);
    vm = std::make_unique<interpreter::VM>(kSlot, mm, nullptr, "apple2e-en.yaml");
    interpreter::testing::InstallLayers(*vm);
  }
  ~ApplesoftSlot() override { vm.reset(); }

  interpreter::Interpreter& E() { return vm->Root(); }
  void Type(const std::string& text) {
    for (char c : text) {
      mm.KeyBufferAddNoRedirect(kSlot, static_cast<memory::Word>(static_cast<unsigned char>(c)));
      E().Interactive();
      for (int n = 0; n < 200000 && (E().IsRunning() || E().IsRunningDirect()); ++n) {
        if (E().IsRunning()) {
          E().RunStatement();
        } else {
          E().RunStatementDirect();
        }
      }
    }
    E().Interactive();
  }
  // The rows of the text screen with trailing blanks dropped.
  std::vector<std::string> Screen() {
    auto* layer = vm->GetHUDLayerByID("TEXT");
    auto* text = dynamic_cast<types::TextBuffer*>(layer->Control.get());
    std::vector<std::string> rows;
    for (auto row : text->GetStrings()) {
      while (!row.empty() && (row.back() == '\n' || row.back() == ' ')) row.pop_back();
      if (!row.empty()) rows.push_back(row);
    }
    return rows;
  }

  static constexpr int kSlot = 3;
  memory::MemoryMap mm;
  std::unique_ptr<interpreter::VM> vm;
};

TEST_F(ApplesoftSlot, BootsWithTheBannerAndPrompt) {
  ASSERT_NE(E().GetDialect(), nullptr);
  EXPECT_EQ(E().GetDialect()->GetTitle(), "Applesoft");
  ASSERT_FALSE(E().Bootstrap("fp", false));
  E().Interactive();
  const auto rows = Screen();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], "Floating Point Vastrel");
  EXPECT_EQ(rows[1], "_  ^_^  _");
  EXPECT_EQ(rows[2], " \\('_')/");
  EXPECT_EQ(rows[3], "]");
}

// The rows from the first one that begins with `from`.
std::vector<std::string> From(const std::vector<std::string>& rows, const std::string& from) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].rfind(from, 0) == 0) return {rows.begin() + static_cast<long>(i), rows.end()};
  return {};
}

struct TypedCase {
  const char* name;
  std::string typed;
  std::vector<std::string> screen;  // from its first row on
};

class TypedAtThePrompt : public ApplesoftSlot, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedAtThePrompt, ShowsTheMachinesAnswer) {
  ASSERT_FALSE(E().Bootstrap("fp", false));
  E().GetDialect()->SetThrottle(1e9f);
  Type(GetParam().typed);
  const auto rows = Screen();
  EXPECT_EQ(From(rows, GetParam().screen.front()), GetParam().screen) << "screen:\n" << utils::Join(rows, "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Slot, TypedAtThePrompt,
    ::testing::Values(
        TypedCase{"ListAndRun",
                  "10 FOR I=1 TO 3\r20 PRINT I*I;\" \";\r30 NEXT\rLIST\rRUN\r",
                  {"]LIST", "10  FOR I = 1 TO 3", "20  PRINT I * I; \" \";", "30  NEXT", "]RUN",
                   "1 4 9", "]"}},
        TypedCase{"DirectLineRunsAtOnce", "PRINT 1/3\r", {"]PRINT 1/3", ".333333333", "]"}},
        TypedCase{"ReplacedAndDeletedLines",
                  "10 PRINT \"A\"\r20 PRINT \"B\"\r10 PRINT \"C\"\r20\rRUN\r",
                  {"]RUN", "C", "]"}},
        TypedCase{"SkippedRestOfLineAndLoopAtLineEnd",
                  "10 I=I+1:IF I<3 THEN 10\r20 FOR K=1 TO 2\r30 PRINT I;K\r40 NEXT K\rRUN\r",
                  {"]RUN", "31", "32", "]"}},
        TypedCase{"ErrorInTheMachinesWords", "10 PRINT 1/0\rRUN\r",
                  {"]RUN", "?DIVIDE BY ZERO ERROR AT LINE 10", "]"}},
        TypedCase{"GosubAndReturn",
                  "10 GOSUB 100:PRINT \"BACK\":END\r100 PRINT \"SUB\":RETURN\rRUN\r",
                  {"]RUN", "SUB", "BACK", "]"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ambrel::applesoft
