// The turtle bridge against a real Logo slot: a BASIC slot redirects its
// extended commands to slot 4, which runs Logo; slot 4's machine loop is a
// thread here that serves its inbox, so the Logo lines run there while the
// BASIC slot waits.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/dialect/applesoft/fake_interpreter_test.h"
#include "core/dialect/logo/logo_test.h"
#include "core/dialect/plus_registrar.h"
#include "core/interfaces/producable_test.h"
#include "core/plus/plus.h"
#include "core/types/slotmemory.h"
#include "core/types/turtle.h"
#include "core/types/vectors.h"
#include "files/files.h"
#include "files/tempdir_test.h"
#include "utils/compress.h"

namespace ambrel::plus {
namespace {

constexpr int kLogo = 4;

// Hands out the Logo slot's interpreter and nothing else.
class LogoHost : public interfaces::QuietProducer {
 public:
  explicit LogoHost(interfaces::SlotRoles logo) : logo_(logo) {}
  interfaces::SlotRoles GetInterpreter(int slot) override { return slot == kLogo ? logo_ : nullptr; }
  std::vector<interfaces::SlotRoles> GetInterpreterList() override {
    std::vector<interfaces::SlotRoles> v(10);
    v[kLogo] = logo_;
    return v;
  }

 private:
  interfaces::SlotRoles logo_;
};

struct BasicSlot : applesoft::testing::FakeInterpreter {
  interfaces::Producable* host = nullptr;
  interfaces::Producable* GetProducer() override { return host; }
  std::string Run(const std::vector<std::string>& lines) {
    echoed.clear();
    Type(lines);
    return echoed;
  }
};

class TurtleBridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = std::make_unique<files::testing::TempDir>();
    scoped_ = std::make_unique<files::testing::ScopedHome>(home_->path());
  }
  static void TearDownTestSuite() {
    scoped_.reset();
    home_.reset();
  }
  TurtleBridge() : host(&logo.E()) {
    basic.host = &host;
    loop = std::thread([this] {
      while (!stop.load()) {
        logo.vm->ExecutePendingTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~TurtleBridge() override {
    stop = true;
    loop.join();
  }
  void Redirect() {
    basic.Run({"@vm.redirect{" + std::to_string(kLogo + 1) + "}"});
    ASSERT_EQ(basic.GetMemoryMap()->ReadGlobal(0, 700115), 0x80u | kLogo);
  }
  static void Store(const std::string& name, const std::string& text) {
    ASSERT_FALSE(files::Files().WriteBytesViaProvider("local", name, files::Bytes(text.begin(), text.end())));
  }
  std::string LogoVar(const std::string& name) {
    auto v = logo.Drv().Globals->Get(name);
    return v ? v->Content : "<none>";
  }
  types::Turtle& Turtle() { return apple2helpers::VECTOR(logo.E()).SelectedTurtle(); }

  logo::testing::LogoSlot logo{kLogo, logo::testing::Build::kProfileLayers};
  LogoHost host;
  BasicSlot basic;
  std::atomic<bool> stop{false};
  std::thread loop;
  static std::unique_ptr<files::testing::TempDir> home_;
  static std::unique_ptr<files::testing::ScopedHome> scoped_;
};
std::unique_ptr<files::testing::TempDir> TurtleBridge::home_;
std::unique_ptr<files::testing::ScopedHome> TurtleBridge::scoped_;

TEST_F(TurtleBridge, LinesRunOnTheLogoSlotAndItsLastLineIsReadOnce) {
  // Without the redirect the BASIC slot is no Logo slot: nothing runs.
  basic.Run({"Q$ = CHR$(34)", "@turtle.exec{\"make \" + Q$ + \"n 7\"}"});
  EXPECT_EQ(LogoVar("n"), "<none>");
  Redirect();
  apple2helpers::Clearscreen(logo.E());
  apple2helpers::Gotoxy(logo.E(), 0, 0);
  EXPECT_EQ(basic.Run({"@turtle.exec{\"print 2 + 3\"}"}), "");
  EXPECT_EQ(logo.Screen(), std::vector<std::string>{"5"});
  EXPECT_EQ(basic.Run({"PRINT \"[\";@turtle.last{};\"]\"", "PRINT \"[\";@turtle.last{};\"]\""}),
            "[print 2 + 3]\r\n[]\r\n");
  // The semaphore is the Logo slot's, seen by its own reporter.
  basic.Run({"@turtle.semaphore{\"go\"}"});
  EXPECT_EQ(logo.E().GetSemaphore(), "go");
  EXPECT_EQ(basic.Run({"PRINT @turtle.semaphore{}"}), "go\r\n");
  // Procedures defined there are listed here.
  basic.Run({"@turtle.exec{\"to sq :a\"}", "@turtle.exec{\"fd :a\"}", "@turtle.exec{\"end\"}"});
  EXPECT_EQ(basic.Run({"PRINT @turtle.procedure{\"sq\",0}", "PRINT @turtle.pots{0}"}), "TO sq :a\r\nsq\r\n");
}

TEST_F(TurtleBridge, AFileRunsEachLineOnceInOrder) {
  Redirect();
  basic.Run({"Q$ = CHR$(34)", "@turtle.exec{\"make \" + Q$ + \"n 0\"}"});
  ASSERT_EQ(LogoVar("n"), "0");
  // A procedure of the file is defined without a word on the screen.
  Store("bridge-count.lgo", "to inc\r\nmake \"n :n + 1\r\nend\r\ninc\r\nmake \"m :n * 10\r\n");
  apple2helpers::Clearscreen(logo.E());
  basic.Run({"@turtle.load{\"/local/bridge-count.lgo\"}"});
  EXPECT_EQ(LogoVar("n"), "1");
  EXPECT_EQ(LogoVar("m"), "10");
  EXPECT_TRUE(logo.Screen().empty()) << logo.Screen().front();
  // A missing file is said on the calling slot.
  EXPECT_NE(basic.Run({"@turtle.load{\"/local/bridge-none.lgo\"}"}), "");
  (void)files::Files().DeleteViaProvider("local/bridge-count.lgo");
}

TEST_F(TurtleBridge, TheSavedTurtleIsXzJsonThatLoadsBack) {
  Redirect();
  logo.E().SetWorkDir("/local/pics/");
  ASSERT_FALSE(files::Files().MkdirViaProvider("local/pics"));
  const std::size_t before = Turtle().Track.size();
  basic.Run({"@turtle.location{10,20,30}"});
  ASSERT_EQ(Turtle().Track.size(), before + 1);
  EXPECT_EQ(Turtle().Track.back().Type, 21);
  EXPECT_EQ(basic.Run({"PRINT @turtle.location{0};\",\";@turtle.location{2}"}), "10,30\r\n");
  EXPECT_EQ(basic.Run({"@turtle.savestate{\"pic\"}"}), "");
  auto f = files::Files().ReadBytesViaProvider("local/pics", "pic.qvf");
  ASSERT_FALSE(f.error) << f.error.message();
  const utils::Bytes json = utils::UnXZBytes(f.record.Content);
  const auto j = nlohmann::json::parse(json.begin(), json.end());
  EXPECT_TRUE(j.contains("position"));
  ASSERT_TRUE(j.contains("TurtleDefinition"));
  ASSERT_EQ(j.at("track").size(), before + 1);
  EXPECT_EQ(j.at("track").back().at("commandType"), 21);
  EXPECT_EQ(j.at("track").back().at("vecVal"), nlohmann::json::parse("[10,20,30]"));
  // Moved on and loaded back, the turtle is the saved one.
  basic.Run({"@turtle.location{1,2,3}", "@turtle.location{4,5,6}"});
  ASSERT_EQ(Turtle().Track.size(), before + 3);
  EXPECT_EQ(basic.Run({"@turtle.loadstate{\"pic\"}"}), "");
  EXPECT_EQ(Turtle().Track.size(), before + 1);
  EXPECT_EQ(basic.Run({"PRINT @turtle.location{1}"}), "20\r\n");
  // A file that is not a saved turtle is refused with the reader's words.
  const std::string junk = "not xz at all";
  ASSERT_FALSE(files::Files().WriteBytesViaProvider("local/pics", "junk.qvf", files::Bytes(junk.begin(), junk.end())));
  EXPECT_NE(basic.Run({"@turtle.loadstate{\"junk\"}"}).find("parse error"), std::string::npos);
}

}  // namespace
}  // namespace ambrel::plus
