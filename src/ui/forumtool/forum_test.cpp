/*
 * Runs the forum browser against a scripted online service and checks both what the text screen
 * shows and which requests reached the service. The fixture signs in, a test types its session
 * ahead, and the app works through those lines on a task of its own while the test waits with a
 * time limit. Sessions that open the editor need a second task, because its keys must arrive while
 * the editor is showing. Final screens and requests are read after the app's task has ended.
 */
#include "ui/forumtool/forum.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "core/editor/editor_test.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "testsupport/fake_online.h"

namespace ambrel::forumtool {
namespace {

using namespace std::chrono_literals;

// Three forums, message 1 in forum 7 with a reply below it.
const char* kScript = R"({"answers": {
  "FFF": "forums { forum_id: 12 name: \"talk\" description: \"chat\" } forums { forum_id: 3 name: \"news\" } forums { forum_id: 7 name: \"games\" description: \"play\" }",
  "FFM": {"parent_id=-1": "forum_id: 7 messages { forum_id: 7 message_id: 1 creator: \"alice\" subject: \"Hello all\" created: 1000 body: \"first body line\" } messages { forum_id: 7 message_id: 2 creator: \"carol\" subject: \"1234567890123456789012345678901\" created: 2000 parent_id: 1 }",
          "*": "forum_id: 7"},
  "FFU": {"forum_id=7": "forum_id: 7 message_ids: 5 message_ids: 6"},
  "FMS": {"message_id=5": "message { forum_id: 7 message_id: 5 creator: \"mallory\" subject: \"evil\" body: \"\\004CATALOG\\004 done\" }"}
}})";

struct ForumRun : ::testing::Test {
  ForumRun() : online("forum-run") {
    online.fake.Script(kScript);
    // EXPECT and not ASSERT: a failing ASSERT returns from its function, which a constructor does
    // not allow.
    EXPECT_TRUE(online.SignIn());
  }
  ~ForumRun() override {
    // The flag goes up before the wait, so that an app still waiting for input can end. The wait
    // keeps the slot alive for as long as the task uses it; a test that started no task has no
    // valid future to wait on.
    slot.vm.dying = true;
    if (done.valid()) done.wait();
  }
  // Runs the whole browser on a task of its own over typed lines.
  void Start(const std::string& typed) {
    // All lines are typed before the task starts, so input is ready at the first prompt. A session
    // must hold enough lines to quit, or the wait in Finished runs out.
    slot.Type(typed);
    done = std::async(std::launch::async, [this] {
      ForumApp app(slot, 1);
      app.Run();
    });
  }
  // Needs a task in `done`. The limit turns a session that hangs into a failed test.
  bool Finished(std::chrono::seconds limit = 20s) { return done.wait_for(limit) == std::future_status::ready; }
  std::string Screen() {
    std::string out;
    // Padding is trimmed and each row ends in one "\n", so a test can search for "line38\n" and
    // match the end of a row.
    for (auto r : slot.Text("TEXT").GetStrings()) {
      while (!r.empty() && (r.back() == ' ' || r.back() == '\n')) r.pop_back();
      out += r + "\n";
    }
    return out;
  }
  // Presses keys in the editor each time it shows.
  void EditorKey(std::vector<std::vector<std::int32_t>> edits) {
    // Each inner list is one showing of the editor. The keys are copied into the task, which may
    // outlive the caller's list.
    keys = std::async(std::launch::async, [this, edits] {
      for (const auto& edit : edits) {
        // Waits at most 2000 times 5 ms, about ten seconds, for the editor's layer to be selected.
        for (int i = 0; i < 2000 && apple2helpers::SelectedHUD(slot) != "MONI"; ++i)
          std::this_thread::sleep_for(5ms);
        // The layer can be selected before the editor reads its first key, hence the pause.
        std::this_thread::sleep_for(100ms);
        for (std::int32_t key : edit) {
          memory::InputView(slot.machine.Map())
              .KeyBufferAdd(slot.GetMemIndex(), static_cast<std::uint64_t>(key));
          std::this_thread::sleep_for(20ms);
        }
        // Waits for the editor to close; without this the next list would be typed into the same
        // edit.
        for (int i = 0; i < 2000 && apple2helpers::SelectedHUD(slot) == "MONI"; ++i)
          std::this_thread::sleep_for(5ms);
      }
    });
  }

  // Members are destroyed in reverse order: the futures first, whose destructors block until their
  // std::async tasks end, then the service and the slot those tasks use.
  editor::testing::DyingSlot slot;
  testsupport::FakeOnline online;
  std::future<void> done, keys;
};

TEST_F(ForumRun, SignedOutGetsTheSignInText) {
  testsupport::FakeOnline offline("forum-offline");
  editor::testing::DyingSlot s;
  ForumApp app(s, 1);
  // Runs on the test's own thread with nothing typed, so it also shows that a signed-out run asks
  // for no input.
  app.Run();
  EXPECT_EQ(s.echoed, "Please sign in to Quorvane to use the\r\nforums.\r\n");
}

TEST_F(ForumRun, ForumsListMessagesOpenAndRepliesGoOut) {
  // 2 opens forum 7; 1 opens its first message; R quotes (Return), the
  // editor saves at once; Q leaves the list, Q the forums.
  Start("2\r1\rR\r\rQ\rQ\r");
  EditorKey({{0xE07F}});
  ASSERT_TRUE(Finished());
  const std::string screen = Screen();
  const auto ffm = online.Requests("FFM");
  ASSERT_FALSE(ffm.empty());
  // Only the first list request is compared; the app may fetch the list again after the reply.
  EXPECT_EQ(ffm[0], "forum_id: 7 parent_id: -1");
  EXPECT_EQ(online.Requests("FMR"), std::vector<std::string>{"forum_id: 7 message_id: 1"});
  const auto fpm = online.Requests("FPM");
  ASSERT_EQ(fpm.size(), 1u);
  // The quote begins with a line break because Quote puts one before every line; the posted body
  // has it as "\r\n". The parent is the message that was open.
  EXPECT_EQ(fpm[0], R"(forum_id: 7 body: "\r\n> first body line" subject: "Re: Hello all" parent_id: 1)");
  EXPECT_NE(screen.find("Posted reply."), std::string::npos) << screen;
}

// The script sends forums 12, 3 and 7, but the menu shows them by rising id: 3, 7, 12. That is why
// 2 opens forum 7 in these sessions. Carol's subject has 31 bytes, one too many for its column, so
// 27 bytes and "..." remain.
TEST_F(ForumRun, MenuListingAndFittedSubjects) {
  Start("2\rQ\rQ\r");
  ASSERT_TRUE(Finished());
  const std::string screen = Screen();
  for (const char* line : {"[ 1] NEWS", "[ 2] GAMES", "[ 3] TALK", "GAMES FORUM",
                           "1        alice            Hello all\n",
                           "2        carol            123456789012345678901234567..."})
    EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
}

TEST_F(ForumRun, AMessageIsShownWrappedPagedAndMarkedRead) {
  std::string body;
  for (int i = 0; i < 85; ++i) body += "line" + std::to_string(i) + "\n";
  ForumMessage m;
  m.set_forum_id(7);
  m.set_message_id(9);
  m.set_creator("dave");
  m.set_subject("Long one");
  m.set_body(body);
  // Two pages of 40 lines, then the end prompt's Q.
  slot.Type("\r\rQ\r");
  int pages = 0;
  std::vector<std::string> lastLines;
  apple2helpers::TEXTMAX(slot);
  done = std::async(std::launch::async, [&] {
    ForumApp app(slot, 1);
    app.displayMessagePaged(
        m,
        [&] {
          ++pages;
          // The screen is taken before the prompt runs, while the page's last line is still the
          // newest body text.
          lastLines.push_back(Screen());
          return app.pagingPromptScan();
        },
        [&] { return app.eomPromptMsg(); });
  });
  ASSERT_TRUE(Finished());
  // The wrapped body starts with an empty line, so 85 lines make 86: two pages of 40 and a rest of
  // 6, which leads to the end prompt without a third paging prompt.
  EXPECT_EQ(pages, 2);
  // The first page holds the empty line and line0 to line38.
  ASSERT_EQ(lastLines.size(), 2u);
  EXPECT_NE(lastLines[0].find("line38\n"), std::string::npos) << lastLines[0];
  EXPECT_EQ(lastLines[0].find("line39\n"), std::string::npos);
  EXPECT_NE(lastLines[1].find("line78\n"), std::string::npos);
  EXPECT_EQ(lastLines[1].find("line79\n"), std::string::npos);
  const std::string screen = Screen();
  EXPECT_NE(screen.find("line84"), std::string::npos);
  EXPECT_NE(lastLines[0].find("Posted by dave"), std::string::npos);
  EXPECT_NE(screen.find("End of message"), std::string::npos);
  EXPECT_EQ(online.Requests("FMR"), std::vector<std::string>{"forum_id: 7 message_id: 9"});
}

TEST_F(ForumRun, ABodyWithControlDRunsNothing) {
  slot.Type("Q\r");
  apple2helpers::TEXTMAX(slot);
  done = std::async(std::launch::async, [&] {
    ForumApp app(slot, 1);
    auto f = online.service->Current()->FetchMessage(7, 5);
    // A failing ASSERT leaves only this lambda; the test goes on and fails at the checks below.
    ASSERT_TRUE(f.message);
    app.displayMessagePaged(
        f.message->message(), [&] { return app.pagingPromptScan(); }, [&] { return app.eomPromptMsg(); });
  });
  ASSERT_TRUE(Finished());
  EXPECT_NE(Screen().find("CATALOG done"), std::string::npos) << Screen();
  EXPECT_TRUE(slot.dialect->commands.empty());
  EXPECT_FALSE(slot.dosCommand);
}

TEST_F(ForumRun, PostsAndSearchesGoToTheListsForum) {
  // A post the service refuses, one it takes, then a search.
  online.fake.Faults(R"({"FPM": {"do": "err:too long", "times": 1}})");
  // Each P takes the next line as its subject and then opens the editor, so "First" and "Second"
  // pair with the two key lists below.
  Start("2\rP\rFirst\rP\rSecond\rS\rneedle\rQ\rQ\r");
  EditorKey({{'a', 'b', 0xE07F}, {'c', 0xE07F}});
  ASSERT_TRUE(Finished());
  const std::string screen = Screen();
  EXPECT_NE(screen.find("Failed to post message: too long"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Posted message."), std::string::npos) << screen;
  // The refused post is not among the recorded requests. The body is "c" alone, so nothing of the
  // first draft is carried over, and parent -1 makes it a top-level post.
  EXPECT_EQ(online.Requests("FPM"), std::vector<std::string>{R"(forum_id: 7 body: "c" subject: "Second" parent_id: -1)"});
  EXPECT_EQ(online.Requests("FSQ"), std::vector<std::string>{R"(forum_id: 7 search_term: "needle")"});
}

TEST_F(ForumRun, TheUnreadScanAnnouncesEachForumAndShowsItsMessages) {
  // N at the main menu; S at message 5's end skips the rest of forum 7
  // (message 6 is never fetched); Q leaves.
  Start("N\rS\rQ\r");
  ASSERT_TRUE(Finished());
  const std::string screen = Screen();
  for (const char* line : {"Forum 'news' has 0 unread messages", "Forum 'games' has 2 unread messages",
                           "Forum 'talk' has 0 unread messages", "[NBRLPTSMAQ or ?]: S"})
    EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
  // One request for each forum: S skips the rest of forum 7, but the scan still goes on to talk.
  EXPECT_EQ(online.Requests("FFU").size(), 3u);
  EXPECT_EQ(online.Requests("FMS"), std::vector<std::string>{"forum_id: 7 message_id: 5"});
}

}  // namespace
}  // namespace ambrel::forumtool
