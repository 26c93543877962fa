// The keyboard reporters against the slot's own Apple II: keys go into the
// slot's key buffer as the window's key handler puts them there, and the
// reporters take them through the I/O chip's latch at $C000. Also the
// waits that end on the break key (WAIT, RECEIVE), EXIT and PAUSE.
#include <gtest/gtest.h>

#include <thread>

#include "core/dialect/logo/logo_test.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/memory/softregisters.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"

namespace ambrel::logo {
namespace {

using testing::LogoSlot;
using Rows = std::vector<std::string>;
constexpr int kSlot = 4;

struct LogoKeys : ::testing::Test {
  ~LogoKeys() override {
    if (typist.joinable()) typist.join();
  }
  // Types the keys one after another into the slot's own buffer, each once
  // the machine has taken the one before, while the test's thread runs the
  // line.
  void Type(std::vector<memory::Word> keys) {
    typist = std::thread([this, keys] {
      for (memory::Word k : keys) {
        testsupport::Eventually(
            [&] { return memory::InputView(slot.mm).KeyBufferSize(kSlot) == 0; });
        // The reader clears the latch right after taking the key.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        memory::InputView(slot.mm).KeyBufferAddNoRedirect(kSlot, k);
      }
    });
  }
  Rows Run(const std::vector<std::string>& lines, std::vector<memory::Word> keys) {
    Type(std::move(keys));
    Rows out = slot.Output(lines);
    typist.join();
    return out;
  }
  static std::vector<memory::Word> Keys(const std::string& text) {
    return {text.begin(), text.end()};
  }
  LogoSlot slot{kSlot, testing::Build::kMachine};
  std::thread typist;
};

TEST_F(LogoKeys, ReadwordEchoesAndRubsOut) {
  struct Case {
    std::vector<memory::Word> keys;
    Rows shows;  // the echoed line, then :w
  };
  const Case cases[] = {
      {Keys("hi\r"), {"hi", "\"hi"}},
      // Backspace arrives as 127 from the key, 8 from Ctrl-H.
      {{'h', 127, 'i', '\r'}, {"i", "\"i"}},
      {{'h', 8, 'i', '\r'}, {"i", "\"i"}},
      {{8, 'x', '\n'}, {"x", "\"x"}},
      {Keys("\r"), {"\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    EXPECT_EQ(Run({"make \"w readword show :w"}, c.keys), c.shows);
  }
}

TEST_F(LogoKeys, ReadlistSplitsTheLineIntoWords) {
  EXPECT_EQ(Run({"make \"l readlist (print count :l :l)"}, Keys("a b c\r")), (Rows{"a b c", "3 a b c"}));
  EXPECT_EQ(Run({"show readlist"}, Keys("\r")), (Rows{"[]"}));
}

TEST_F(LogoKeys, ReadcharTakesOneKeyWithoutEcho) {
  EXPECT_EQ(Run({"make \"c readchar print :c print keyp"}, Keys("A")), (Rows{"A", "0"}));
  EXPECT_EQ(Run({"print readchars 3"}, Keys("xyz")), (Rows{"xyz"}));
  // Nothing to wait for.
  EXPECT_EQ(slot.Output({"print count readchars 0"}), (Rows{"0"}));
}

TEST_F(LogoKeys, KeypAndButtonpLookWithoutTaking) {
  EXPECT_EQ(slot.Output({"print keyp"}), (Rows{"0"}));
  memory::InputView(slot.mm).KeyBufferAddNoRedirect(kSlot, 'k');
  EXPECT_EQ(slot.Output({"print keyp"}), (Rows{"1"}));
  EXPECT_EQ(memory::InputView(slot.mm).KeyBufferSize(kSlot), 1);
  memory::InputView(slot.mm).KeyBufferEmpty(kSlot);
  memory::InputView(slot.mm).IntSetPaddleButton(kSlot, 0, 1);
  EXPECT_EQ(slot.Output({"(print buttonp 0 buttonp 4 buttonp 1)"}), (Rows{"1 1 0"}));
  memory::InputView(slot.mm).IntSetPaddleButton(kSlot, 0, 0);
}

// Ctrl-C in a wait for keys ends the run, as it does between statements,
// and leaves nothing behind for the next line.
TEST_F(LogoKeys, CtrlCEndsTheRunFromAWaitForKeys) {
  struct Case {
    const char* line;
    std::vector<memory::Word> keys;
    Rows shows;
  };
  const Case cases[] = {
      // The line input writes its line end; what was typed is still its value.
      {"make \"w readword print \"after", {'a', 3}, {"a"}},
      {"make \"c readchar print \"after", {3}, {}},
      {"make \"c readchars 2 print \"after", {'x', 3}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run({c.line}, c.keys), c.shows);
    EXPECT_EQ(memory::InputView(slot.mm).KeyBufferSize(kSlot), 0);
  }
  EXPECT_EQ(slot.Output({"print :w"}), (Rows{"a"}));
}

TEST_F(LogoKeys, CtrlCEndsWaitsAndReceivesQuietly) {
  for (const char* line : {"wait 1.0e9", "channel \"c print receive \"c", "dawdle"}) {
    SCOPED_TRACE(line);
    slot.Lines({"logo [wait 1.0e9]"});
    Rows out = Run({line, "print \"next"}, {3});
    EXPECT_EQ(out, (Rows{"next"}));
    (void)slot.Drv().KillAllCoroutines();
  }
}

TEST_F(LogoKeys, AKilledRoutineStopsWaitingForKeys) {
  slot.Lines({"logo [make \"w readword]"});
  EXPECT_TRUE(slot.Output({"killall"}).empty());
  std::lock_guard lock(slot.Drv().Coroutines->crt);
  EXPECT_TRUE(slot.Drv().Coroutines->m.empty());
}

TEST(LogoWait, SleepsSixteenMillisecondsATick) {
  LogoSlot slot;
  auto clock = std::make_shared<testing::CountingClock>();
  slot.Drv().Clock = clock;
  struct Case {
    const char* line;
    std::chrono::milliseconds slept;
  };
  const Case cases[] = {{"wait 10", std::chrono::milliseconds(160)}, {"wait [3 4]", std::chrono::milliseconds(48)},
                        {"wait 0", {}}, {"wait -5", {}}, {"wait \"abc", {}}, {"wait []", {}}};
  for (const auto& c : cases) {
    clock->slept = {};
    EXPECT_TRUE(slot.Output({c.line}).empty()) << c.line;
    EXPECT_EQ(clock->slept, c.slept) << c.line;
  }
}

TEST(LogoPause, PausesTheProcedureAndContinuesAfterIt) {
  LogoSlot slot;
  slot.Lines({"to p", "print 1", "pause", "print 2", "end"});
  EXPECT_TRUE(slot.Output({"pause"}).empty());
  EXPECT_EQ(slot.Output({"p print 3"}), (Rows{"1", "PAUSED IN p"}));
  EXPECT_EQ(slot.Output({"print 4"}), (Rows{"4"}));
  // The paused run goes on to its end, the rest of its line too; the rest
  // of the line that continued it is not run.
  EXPECT_EQ(slot.Output({"co print 5"}), (Rows{"2", "3"}));
  EXPECT_TRUE(slot.Output({"co"}).empty());
}

TEST(LogoExit, RestartsTheSlotFromItsDefaults) {
  LogoSlot slot;
  settings::PendingLaunch[kSlot].Set(settings::VMLauncherConfig{});
  settings::Disk0Path[kSlot].Set("/local/a.dsk");
  slot.Lines({"logo [wait 1.0e9]", "exit"});
  EXPECT_EQ(slot.mm.ReadGlobal(kSlot, memory::OSlotRestart), 1u);
  EXPECT_FALSE(settings::PendingLaunch[kSlot].Get().has_value());
  EXPECT_TRUE(settings::Disk0Path[kSlot].Get().empty());
  std::lock_guard lock(slot.Drv().Coroutines->crt);
  EXPECT_TRUE(slot.Drv().Coroutines->m.empty());
  memory::ControlView(slot.mm).IntSetSlotRestart(kSlot, 0);
}

}  // namespace
}  // namespace ambrel::logo
