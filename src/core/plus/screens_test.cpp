#include <gtest/gtest.h>

#include <algorithm>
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
#include "core/editor/editor_thread_test.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/input_view.h"
#include "core/plus/online.h"
#include "core/plus/plus.h"
#include "host/clipboard.h"
#include "testsupport/plus_fixture.h"
#include "utils/text.h"

namespace ambrel::plus {
namespace {

using namespace std::chrono_literals;

constexpr memory::Word kQuit = 0xE081, kSave = 0xE07F, kDown = 0xE003, kFixed = 0xE076;

// A slot at the Applesoft prompt whose online commands talk to the fake,
// signed in as bob.
class Screens : public applesoft::testing::ApplesoftSlot, public testsupport::OnlineRole {
 protected:
  Screens() : OnlineRole("plus-screens", {"--users", "bob:secret"}) {
    EXPECT_FALSE(dialled);
    if (E().Bootstrap("fp", false)) ADD_FAILURE() << "no Applesoft";
    Type("X = @auth.login{\"bob\",\"secret\",9,\"S$\"}\r");
  }

  using Rows = std::vector<std::string>;
  // Types the line that opens a screen and, once `open` holds (waited for
  // with a bound), gives it the keys one after the other; with `shots`, the
  // screen's rows as they stood before each key.
  void Drive(const std::string& line, const std::function<bool()>& open, const std::vector<memory::Word>& keys,
             std::vector<Rows>* shots = nullptr) {
    std::thread keyer([&] {
      for (int n = 0; n < 20000 && !open(); ++n) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(500ms);  // the editor empties the key buffer as it starts
      for (auto k : keys) {
        for (int n = 0; n < 20000 && memory::InputView(mm).KeyBufferSize(kSlot) > 0; ++n)
          std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(shots ? 300ms : 100ms);
        if (shots)
          editor::testing::OnEditorThread(mm, kSlot, [&](const interfaces::FullScreen&) { shots->push_back(Panel()); });
        memory::InputView(mm).KeyBufferAddNoRedirect(kSlot, k);
      }
    });
    Type(line + "\r");
    keyer.join();
  }
  // The rows of the panel the full-screen editors draw on.
  Rows Panel() {
    auto* text = dynamic_cast<types::TextBuffer*>(vm->GetHUDLayerByID("MONI")->Control.get());
    Rows rows;
    for (auto row : text->GetStrings()) {
      while (!row.empty() && (row.back() == '\n' || row.back() == ' ')) row.pop_back();
      if (!row.empty()) rows.push_back(row);
    }
    return rows;
  }
  // Whether a row of the screen holds the text.
  static bool Shows(const Rows& rows, const std::string& start) {
    return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.find(start) != std::string::npos; });
  }
  static std::string Dump(const Rows& rows) { return utils::Join(rows, "\n"); }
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
  fake->Faults(R"({"BGC": {"do": "err:full", "times": 1}})");
  Drive("@system.feedback{}", active, {'A', kSave});
  screen = Screen();
  EXPECT_NE(std::find(screen.begin(), screen.end(), "Feedback not sent: full"), screen.end());
  Drive("@system.feedback{}", active, {kSave});
  sent = Logged("B BGC ");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[1].find("\"body\": \"\\ue112A\\ue110\""), std::string::npos) << sent[1];
}

TEST_F(Screens, TheListAndViewScreensShowTheirTitlesAndLines) {
  Type("@bug.create{\"first\",\"b\",0}\r");
  Type("@bug.create{\"second\",\"b\",0}\r");
  const int lists = Count("BGL");
  // Before Down, after it, after Return (the view), after the view's Quit.
  std::vector<Rows> shots;
  Drive("@bug.list{1}", [&] { return Count("BGL") > lists; }, {kDown, 13, kQuit, kQuit}, &shots);
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_TRUE(Shows(shots[0], "Bug list")) << Dump(shots[0]);
  EXPECT_FALSE(Shows(shots[0], "Bug list (")) << "no report chosen yet: " << Dump(shots[0]);
  EXPECT_TRUE(Shows(shots[0], "ID    State      Assigned   Com Att Summary")) << Dump(shots[0]);
  EXPECT_TRUE(Shows(shots[0], "first")) << Dump(shots[0]);
  EXPECT_TRUE(Shows(shots[0], "second")) << Dump(shots[0]);
  EXPECT_TRUE(Shows(shots[1], "Bug list (")) << Dump(shots[1]);
  EXPECT_TRUE(Shows(shots[1], " selected) - Enter: SHOW")) << Dump(shots[1]);
  EXPECT_TRUE(Shows(shots[2], "View Bug #")) << Dump(shots[2]);
  EXPECT_TRUE(Shows(shots[2], "ID        : ")) << Dump(shots[2]);
  EXPECT_TRUE(Shows(shots[2], "Summary   : ")) << Dump(shots[2]);
  EXPECT_TRUE(Shows(shots[3], "Bug list (")) << "back in the list: " << Dump(shots[3]);
  EXPECT_FALSE(Shows(shots[3], "View Bug #")) << Dump(shots[3]);
  Type("PRINT \"BACK\"\r");
  EXPECT_TRUE(Shows(Screen(), "BACK"));
}

TEST_F(Screens, ShiftInsertPastesIntoTheFeedbackForm) {
  auto clip = std::make_shared<host::FakeClipboard>("PASTED");
  host::SetClipboard(clip);
  auto active = [] { return interpreter::DisableMetaMode[kSlot].load(); };
  Drive("@system.feedback{}", active, {0xE00A, kSave});
  host::SetClipboard(nullptr);
  const auto sent = Logged("B BGC ");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("PASTED"), std::string::npos) << sent[0];
  // The prompt's input line was left alone: Return runs nothing pasted.
  Type("\r");
  const auto screen = Screen();
  EXPECT_FALSE(Shows(screen, "]PASTED")) << Dump(screen);
  EXPECT_FALSE(Shows(screen, "SYNTAX ERROR")) << Dump(screen);
}

}  // namespace
}  // namespace ambrel::plus
