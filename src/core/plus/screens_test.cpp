#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "core/dialect/applesoft/applesoft_slot_test.h"
#include "core/dialect/applesoft/editor_statements.h"
#include "core/dialect/plus_registrar.h"
#include "core/interpreter/runtime_cells.h"
#include "core/plus/online.h"
#include "core/plus/plus.h"
#include "testsupport/fake_service.h"
#include "utils/text.h"

namespace ambrel::plus {
namespace {

using namespace std::chrono_literals;

const bool kInstalled = (dialect::SetPlusRegistrar(&RegisterFunctions), true);
const std::string kSystem(32, 'S');

constexpr memory::Word kQuit = 0xE081, kSave = 0xE07F, kDown = 0xE003, kFixed = 0xE076;

// The feedback form's way to the service in these tests: the current
// client of the test's service.
struct ServiceFeedback : applesoft::FeedbackClient {
  std::string Username() override { return online::Username(); }
  Error CreateUpdateBug(const core::BugReport& report) override {
    auto c = online::Current();
    if (!c) return Error("Not connected");
    filerecord::BugReport r;
    r.Summary = report.Summary;
    r.Body = report.Body;
    r.Creator = report.Creator;
    return c->CreateUpdateBug(r);
  }
};

// A slot at the Applesoft prompt whose online commands talk to the fake,
// signed in as bob.
class Screens : public applesoft::testing::ApplesoftSlot {
 protected:
  Screens()
      : fake("plus-screens", {"--users", "bob:secret", "--system-session", kSystem, "--fallback-session",
                              std::string(32, 'F')}) {
    api::OnlineSettings s;
    s.host = s.reconnectHost = "127.0.0.1";
    s.port = std::to_string(fake.Port());
    s.systemSession = kSystem;
    service = std::make_unique<api::Service>(s, tethra::SystemClock(), api::Limits{.request = 3s});
    EXPECT_FALSE(service->NetworkInit("127.0.0.1"));
    online::UseService(service.get());
    applesoft::SetFeedbackClient(&feedback);
    if (E().Bootstrap("fp", false)) ADD_FAILURE() << "no Applesoft";
    Type("X = @auth.login{\"bob\",\"secret\",9,\"S$\"}\r");
  }
  ~Screens() override {
    applesoft::SetFeedbackClient(nullptr);
    online::UseService(nullptr);
  }

  // Types the line that opens a screen and, once `open` holds (waited for
  // with a bound), gives it the keys one after the other.
  void Drive(const std::string& line, const std::function<bool()>& open, const std::vector<memory::Word>& keys) {
    std::thread keyer([&] {
      for (int n = 0; n < 20000 && !open(); ++n) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(500ms);  // the editor empties the key buffer as it starts
      for (auto k : keys) {
        for (int n = 0; n < 20000 && mm.KeyBufferSize(kSlot) > 0; ++n) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(100ms);
        mm.KeyBufferAddNoRedirect(kSlot, k);
      }
    });
    Type(line + "\r");
    keyer.join();
  }
  int Count(const std::string& id) const {
    int n = 0;
    for (const auto& l : fake.Received()) n += l.starts_with(id);
    return n;
  }
  std::vector<std::string> Logged(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& line : utils::Split(fake.Log(), '\n'))
      if (line.starts_with(prefix)) out.push_back(line);
    return out;
  }

  testsupport::FakeService fake;
  std::unique_ptr<api::Service> service;
  ServiceFeedback feedback;
};

TEST_F(Screens, TheListChangesTheSelectedReportAndQuits) {
  Type("@bug.create{\"first\",\"b\",0}\r");
  Type("@bug.create{\"second\",\"b\",0}\r");
  const int lists = Count("BGL");
  // Down to report 1, o opens it; the Fixed hook; Quit.
  Drive("@bug.list{1}", [&] { return Count("BGL") > lists; }, {kDown, 'O', kFixed, kQuit});
  const auto updates = Logged("B BGU ");
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_NE(updates[0].find("\"state\": 1"), std::string::npos) << updates[0];
  EXPECT_NE(updates[0].find("State changed to Open"), std::string::npos);
  EXPECT_NE(updates[0].find("\"assigned\": \"bob\""), std::string::npos);
  EXPECT_NE(updates[1].find("\"state\": 5"), std::string::npos) << updates[1];
  EXPECT_NE(updates[1].find("State changed to Fixed"), std::string::npos);
  // The screen is back at the prompt.
  Type("PRINT \"BACK\"\r");
  auto screen = Screen();
  EXPECT_NE(std::find(screen.begin(), screen.end(), "BACK"), screen.end());
}

TEST_F(Screens, TheFeedbackFormSendsAndKeepsAnUnsentText) {
  auto active = [] { return interpreter::DisableMetaMode[kSlot].load(); };
  Drive("@system.feedback{}", active, {'H', 'I', '\r', 'T', 'O', 'O', kSave});
  auto sent = Logged("B BGC ");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("Feedback from bob"), std::string::npos) << sent[0];
  // The form's lines go with their colour codes (typed on its blue).
  EXPECT_NE(sent[0].find("\"body\": \"\\ue112HI\\ue110\\r\\n\\ue112TOO\\ue110\""), std::string::npos) << sent[0];
  auto screen = Screen();
  EXPECT_NE(std::find(screen.begin(), screen.end(), "Your feedback has been sent..."), screen.end());
  // Quit at once on an untouched form sends nothing.
  Drive("@system.feedback{}", active, {kQuit});
  EXPECT_EQ(Logged("B BGC ").size(), 1u);
  // A refused send says so; the next form starts with the text again.
  fake.Faults(R"({"BGC": {"do": "err:full", "times": 1}})");
  Drive("@system.feedback{}", active, {'A', kSave});
  screen = Screen();
  EXPECT_NE(std::find(screen.begin(), screen.end(), "Feedback not sent: full"), screen.end());
  Drive("@system.feedback{}", active, {kSave});
  sent = Logged("B BGC ");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[1].find("\"body\": \"\\ue112A\\ue110\""), std::string::npos) << sent[1];
}

}  // namespace
}  // namespace ambrel::plus
