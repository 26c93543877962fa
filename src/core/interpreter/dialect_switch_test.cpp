// A statement that restarts its slot in another language: the launch
// request it leaves for the slot host, the halt of the running program, and
// that the request names a language the runtime can start.
#include <gtest/gtest.h>

#include "core/hardware/apple2helpers/layers.h"
#include "core/interpreter/interpreter_test.h"
#include "core/memory/control_view.h"
#include "core/memory/softregisters.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"

namespace ambrel::interpreter {
namespace {

using testing::Slot;
using testing::TestDialect;

// The test language with one more command: "switch NAME".
class SwitchingDialect : public TestDialect {
 public:
  Error ExecuteDirectCommand(const types::TokenList& tokens, const interfaces::Caller& e,
                             types::Algorithm& scope, const types::CodeRef& lpc) override {
    if (tokens.Size() == 2 && tokens.Get(0)->Content == "switch") {
      apple2helpers::SwitchToDialect(e, tokens.Get(1)->Content);
      return {};
    }
    return TestDialect::ExecuteDirectCommand(tokens, e, scope, lpc);
  }
};

class DialectSwitch : public ::testing::Test {
 protected:
  void TearDown() override {
    RegisterDialect("logo", nullptr);
    settings::PendingLaunch[2].Set(std::nullopt);
    settings::SlotDialectSwitch[2] = false;
    memory::ControlView(s.mm).IntSetSlotRestart(2, 0);
  }
  Slot s;
};

TEST_F(DialectSwitch, LeavesALaunchRequestAndHaltsTheProgram) {
  RegisterDialect("logo", [] { return std::make_shared<TestDialect>("LOGO"); });
  s.E().SetDialect(std::make_shared<SwitchingDialect>(), true, true);
  settings::Disk0Path[2].Set("/appleii/a.dsk");
  s.E().Parse("10 count : switch logo : count");
  s.E().Parse("20 goto 10");
  s.E().Run(false);
  s.RunToStop();

  EXPECT_EQ(s.E().GetMemory(60), 1u) << "nothing ran after the switch";
  EXPECT_EQ(s.E().GetState(), types::EntityState::kStopped);
  EXPECT_TRUE(memory::ControlView(s.mm).IntGetSlotRestart(2));
  EXPECT_TRUE(settings::SlotDialectSwitch[2].load());
  EXPECT_EQ(settings::Disk0Path[2].Get(), "");
  const auto launch = settings::PendingLaunch[2].Get();
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->Dialect, "!logo") << "the visible start-up";
  EXPECT_EQ(launch->WorkingDir, "/local/");
  EXPECT_EQ(launch->RunCommand, " ");

  // What the slot host starts from the request is the registered language.
  ASSERT_FALSE(s.E().Bootstrap(launch->Dialect.substr(1), false));
  EXPECT_EQ(s.E().GetDialect()->GetTitle(), "LOGO");
  EXPECT_TRUE(s.E().NeedsPrompt());
}

}  // namespace
}  // namespace ambrel::interpreter
