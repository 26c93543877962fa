#include "ui/chat/chat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/editor/editor_test.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "testsupport/fake_online.h"

namespace ambrel::chat {
namespace {

using namespace std::chrono_literals;

TEST(ChatText, TopicsNameColoursAndSentLines) {
  EXPECT_EQ(ChatClient::Topic(42), "parlavo-0000002a");
  EXPECT_EQ(ChatClient::Topic(305419896), "parlavo-12345678");
  // Row from the first byte AND 7, column from the last.
  EXPECT_EQ(ChatClient::NameColour("ab"), 13);
  EXPECT_EQ(ChatClient::NameColour("h"), 8);
  EXPECT_EQ(ChatClient::NameColour("g"), 15);
  EXPECT_EQ(ChatClient::NameColour(""), 15);
  EXPECT_EQ(ChatClient::SentText({'h', 'i', '!'}, {12, 12, 15}), "\\uE10Chi\\uE10F!");
  EXPECT_EQ(ChatClient::SentText({'a'}, {12 | 0x100 | (3u << 16)}), "\\uE10C\\uE123\\uE200a\\uE200\\uE10F\\uE120");
  EXPECT_EQ(ChatClient::SentText({'/', 'j'}, {15, 15}), "/j");
}

TEST(ChatText, RemoteHostsMustBeHostsAndPorts) {
  struct Case {
    const char* host;
    std::int64_t port;
    bool ok;
  } cases[] = {
      {"relay.example", 8580, true}, {"127.0.0.1", 1, true},      {"::1", 65535, true},
      {"h\", 0, 0}: PRINT \"PWNED", 8580, false}, {"host}", 80, false}, {"", 80, false},
      {"host", 0, false},            {"host", 65536, false},     {"-rf", 80, false}, {"a b", 80, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ChatClient::SafeRemote(c.host, c.port), c.ok) << c.host << ":" << c.port;
}

// Rooms beta (7) and Alpha (42), each with a user; the joins answer their
// details, Alpha's with a topic.
const char* kRooms = R"("FKL": "joined { name: \"beta\" chat_id: 7 active_users: \"carol\" } joined { name: \"Alpha\" chat_id: 42 active_users: \"alice\" } notJoined { name: \"@demo\" chat_id: 5 active_users: \"x\" remint_host: \"h\\\", 0, 0}: PRINT \\\"PWNED\" remint_port: 8580 } notJoined { name: \"@good\" chat_id: 6 active_users: \"x\" remint_host: \"127.0.0.1\" remint_port: 8580 }",
  "JKR": {"chat_id=42": "chat_id: 42 details { name: \"Alpha\" chat_id: 42 active_users: \"alice\" topic: \"welcome\" }",
          "chat_id=7": "chat_id: 7 details { name: \"beta\" chat_id: 7 active_users: \"carol\" }",
          "chat_id=5": "chat_id: 5 details { name: \"@demo\" chat_id: 5 active_users: \"x\" }",
          "chat_id=6": "chat_id: 6 details { name: \"@good\" chat_id: 6 active_users: \"x\" topic: \"shared\" }"})";

// The slot's machine as a running chat sees it: the chat asks it on every
// pass of its loop, on the chat's own thread, whether to end, and a read of
// the screen handed over meanwhile runs there, between two passes, where
// nothing else draws.
struct ReadingVM : editor::testing::FakeVM {
  bool IsDying() override {
    std::function<void()> read;
    if (std::this_thread::get_id() == chat.load()) {
      std::lock_guard l(mu);
      read = std::exchange(pending, nullptr);
    }
    if (read) read();
    return FakeVM::IsDying();
  }
  // Runs `read` on the chat's thread and waits for it; false once the chat
  // no longer asks.
  bool OnChatThread(std::function<void()> read) {
    auto ran = std::make_shared<std::promise<void>>();
    auto answer = ran->get_future();
    {
      std::lock_guard l(mu);
      pending = [read = std::move(read), ran] {
        read();
        ran->set_value();
      };
    }
    if (answer.wait_for(5s) == std::future_status::ready) return true;
    std::unique_lock l(mu);
    if (pending) {
      pending = nullptr;  // never taken: the chat no longer asks
      return false;
    }
    l.unlock();
    answer.wait();  // taken meanwhile: it is running
    return true;
  }
  std::atomic<std::thread::id> chat{};
  std::mutex mu;
  std::function<void()> pending;
};

struct ChatSlot : editor::testing::DyingSlot {
  ReadingVM reading;
  interfaces::VM* VM() override { return &reading; }
};

struct ChatRun : ::testing::Test {
  ChatRun() : online("chat-run") {
    Script("");
    EXPECT_TRUE(online.SignIn());
  }
  ~ChatRun() override {
    slot.reading.dying = true;
    if (done.valid()) done.wait();
  }
  void Script(const std::string& pushes) {
    online.fake.Script(std::string(R"({"answers": {)") + kRooms + R"(}, "pushes": [)" + pushes + "]}");
  }
  void Start(const std::string& room = "") {
    done = std::async(std::launch::async, [this, room] {
      slot.reading.chat = std::this_thread::get_id();
      ChatClient c(slot, room);
      c.Run();
    });
  }
  void Type(const std::string& text) {
    for (char ch : text)
      memory::InputView(slot.machine.Map())
          .KeyBufferAdd(slot.GetMemIndex(), static_cast<std::uint8_t>(ch));
  }
  // The rows without their trailing blanks, one a line, read on the chat's
  // thread while it runs (after it ended, on this one).
  std::string Screen(const char* layer = "MONI") {
    std::string out;
    auto read = [&] {
      for (auto r : slot.Text(layer).GetStrings()) {
        while (!r.empty() && (r.back() == ' ' || r.back() == '\n')) r.pop_back();
        out += r + "\n";
      }
    };
    if (done.valid() && done.wait_for(0s) == std::future_status::ready) {
      read();
    } else if (!slot.reading.OnChatThread(read)) {
      out.clear();
    }
    return out;
  }
  template <class F>
  bool Eventually(F&& f, std::chrono::milliseconds limit = 10s) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      if (f()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return f();
  }
  bool Logged(const std::string& text) { return online.fake.WaitFor(text); }
  bool Finished() { return done.wait_for(10s) == std::future_status::ready; }

  ChatSlot slot;
  testsupport::FakeOnline online;
  std::future<void> done;
};

TEST_F(ChatRun, SignedOutGetsTheSignInText) {
  testsupport::FakeOnline offline("chat-offline");
  editor::testing::DyingSlot s;
  apple2helpers::SelectHUD(s, "TEXT");
  ChatClient c(s, "");
  c.Run();
  std::string text;
  for (const auto& r : s.Text("TEXT").GetStrings()) text += r + "\n";
  EXPECT_NE(text.find("Please sign in to Quorvane to use the"), std::string::npos) << text;
  EXPECT_NE(text.find("chat."), std::string::npos);
  EXPECT_EQ(apple2helpers::SelectedHUD(s), "TEXT");
}

TEST_F(ChatRun, JoinsSubscribesShowsPushesAndPosts) {
  Start();
  ASSERT_TRUE(Logged("P SUB parlavo-0000002a"));
  ASSERT_TRUE(Logged("P SUB parlavo-00000007"));
  ASSERT_TRUE(Logged("P USB parlavo-00000005"));
  // Alpha comes first in byte order and is joined at start.
  ASSERT_TRUE(Logged("P JKR chat_id: 42"));
  Script(R"({"id": "KMB", "text": "chat_id: 42 message { chat_id: 42 creator: \"alice\" message: \"hi\" }"})");
  ASSERT_TRUE(Eventually([&] { return Screen().find("<alice> hi") != std::string::npos; })) << Screen();
  EXPECT_NE(Screen().find("Alpha: welcome"), std::string::npos) << Screen();
  Type("hello\r");
  ASSERT_TRUE(Logged(R"(P PKM chat_id: 42 message: "hello")"));
  // A refused post keeps its line and says why.
  online.fake.Faults(R"({"PKM": {"do": "err:slow down", "times": 1}})");
  Type("again\r");
  ASSERT_TRUE(Eventually([&] { return Screen().find("Not sent: slow down") != std::string::npos; })) << Screen();
  EXPECT_NE(Screen().find("bob: again"), std::string::npos) << Screen();
  Type("\r");
  ASSERT_TRUE(Logged(R"(P PKM chat_id: 42 message: "again")"));
  Type("/quit\r");
  ASSERT_TRUE(Finished());
  EXPECT_EQ(apple2helpers::SelectedHUD(slot), "TEXT");
}

TEST_F(ChatRun, ALineAfterAJoinGoesToTheNewRoom) {
  Start();
  ASSERT_TRUE(Logged("P JKR chat_id: 42"));
  // Both lines at once, within the slot's 16-key buffer.
  Type("/join beta\rx\r");
  ASSERT_TRUE(Logged("P PKM"));
  Type("/quit\r");
  ASSERT_TRUE(Finished());
  const auto posts = online.Requests("PKM");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0], R"(chat_id: 7 message: "x")");
}

TEST_F(ChatRun, HostileMessagesLeaveEarlierLinesAlone) {
  Start();
  ASSERT_TRUE(Logged("P JKR chat_id: 42"));
  Script(R"({"id": "KMB", "text": "chat_id: 42 message { chat_id: 42 creator: \"alice\" message: \"first line\" }"})");
  ASSERT_TRUE(Eventually([&] { return Screen().find("<alice> first line") != std::string::npos; }));
  // DEL, the arrows and U+E200 as characters and as escapes.
  struct Case {
    const char* text;
  } cases[] = {
      {R"(a\\177\\177\\177\\177\\177\\177\\177\\177\\177\\177\\177\\177b)"},
      {R"(\\356\\200\\202\\356\\200\\202\\356\\200\\200\\177\\177XX)"},
      {R"(\\356\\210\\200\\\\u007F\\\\u007F\\\\uE002\\\\uE002\\\\uE200zz)"},
  };
  std::string pushes;
  for (const auto& c : cases) {
    if (!pushes.empty()) pushes += ",";
    pushes += std::string(R"({"id": "KMB", "text": "chat_id: 42 message { chat_id: 42 creator: \"mallory\" message: \")") +
              c.text + R"(\" }"})";
  }
  Script(R"({"id": "KMB", "text": "chat_id: 42 message { chat_id: 42 creator: \"alice\" message: \"first line\" }"},)" + pushes);
  ASSERT_TRUE(Eventually([&] { return Screen().find("zz") != std::string::npos; })) << Screen();
  const std::string screen = Screen();
  EXPECT_NE(screen.find("<alice> first line"), std::string::npos) << screen;
  EXPECT_NE(screen.find("<mallory> ab"), std::string::npos) << screen;
  EXPECT_NE(screen.find("<mallory> XX"), std::string::npos) << screen;
  Type("/quit\r");
  ASSERT_TRUE(Finished());
}

TEST_F(ChatRun, AFloodOfPushesNeverHoldsTheLoop) {
  Start();
  ASSERT_TRUE(Logged("P JKR chat_id: 42"));
  const auto before = online.Requests("FKL").size();
  online.fake.Faults(R"({"FKL": "late:400"})");
  Script(R"({"id": "KMB", "text": "chat_id: 42 message { chat_id: 42 creator: \"alice\" message: \"flood\" }", "count": 150, "rate": 50})");
  std::this_thread::sleep_for(3s);
  Type("/quit\r");
  ASSERT_TRUE(Finished());
  const auto fetched = online.Requests("FKL").size() - before;
  // Three seconds of pushes: a refresh a second at most (and one may be
  // running as they start).
  EXPECT_LE(fetched, 4u);
  EXPECT_GE(fetched, 1u);
}

TEST_F(ChatRun, ARemoteRoomWithAHostileHostIsRefused) {
  Start("@demo");
  ASSERT_TRUE(Logged("P JKR chat_id: 5"));
  ASSERT_TRUE(Eventually([&] { return Screen().find("Refused remote") != std::string::npos; })) << Screen();
  EXPECT_EQ(Screen().find("Connecting to h"), std::string::npos);
  Type("/quit\r");
  ASSERT_TRUE(Finished());
}

TEST_F(ChatRun, ARemoteRoomSaysWhereItConnects) {
  Start("@good");
  ASSERT_TRUE(Logged("P JKR chat_id: 6"));
  // The 25-column strip: the title is the room's name alone, and the log
  // cuts its lines at 24 columns.
  ASSERT_TRUE(Eventually([&] { return Screen().find("Connecting to 127.0.0.1:\n") != std::string::npos; }))
      << Screen();
  EXPECT_NE(Screen().find("Channel topic is: shared"), std::string::npos) << Screen();
  EXPECT_EQ(Screen().substr(0, 6), "@good\n");
  Type("/quit\r");
  ASSERT_TRUE(Finished());
}


// A chat on a slot without a service: the screen, the pane and the input
// line alone.
struct ChatScreen : ::testing::Test {
  ChatScreen() {
    apple2helpers::MonitorPanel(slot, true);
    apple2helpers::TEXTMAX(slot);
    c.Init();
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (auto r : slot.Text("MONI").GetStrings()) {
      while (!r.empty() && (r.back() == ' ' || r.back() == '\n')) r.pop_back();
      out.push_back(r);
    }
    return out;
  }
  std::string Pane() {
    std::string out;
    for (const auto& line : c.ScrollBack->edit->Content) {
      runestring::RuneString r;
      r.Runes = c.ScrollBack->edit->ProcessHighlight(0, line).Data;
      out += r.String() + "|";
    }
    return out;
  }

  editor::testing::DyingSlot slot;
  ChatClient c{slot, ""};
};

TEST_F(ChatScreen, MessagesWrapAtThePaneWidth) {
  struct Case {
    std::string creator, text, pane;
  } cases[] = {
      // A word too long for the pane breaks at the width, the rest indented.
      {"al", std::string(70, 'x'), "<al> " + std::string(55, 'x') + "| " + std::string(15, 'x') + "|"},
      // A word that does not fit the rest of the line moves whole (the
      // space before it stays behind).
      {"al", std::string(50, 'a') + " " + std::string(10, 'b'), "<al> " + std::string(50, 'a') + " | " + std::string(10, 'b') + "|"},
      // The line break at the end starts no empty line.
      {"bo", "one two\r\n", "<bo> one two|"},
  };
  for (const auto& k : cases) {
    c.ScrollBack->Empty();
    MessageDetails m;
    m.set_creator(k.creator);
    m.set_message(k.text);
    c.AddToBacklog(m);
    EXPECT_EQ(Pane(), k.pane) << k.text;
  }
  // Character 7 is not drawn: its neighbours sit side by side.
  c.ScrollBack->Empty();
  MessageDetails bell;
  bell.set_creator("al");
  bell.set_message("a\\u0007b");
  c.AddToBacklog(bell);
  EXPECT_EQ(Rows()[1].substr(0, 8), "<al> ab ");
}

TEST_F(ChatScreen, TheInputLineHoldsItsMaximumAndScrolls) {
  for (int i = 0; i < 300; ++i) c.HandleKey('a' + i % 26);
  EXPECT_EQ(c.InputBuffer.Data.size(), 256u);
  // The cursor stays on the input window's last column.
  EXPECT_EQ(slot.Text("MONI").CX, 79);
  // The symbol picker (Return takes its first glyph) respects the maximum.
  memory::InputView(slot.machine.Map()).KeyBufferAdd(slot.GetMemIndex(), 13);
  c.HandleKey(0xE077);
  EXPECT_EQ(c.InputBuffer.Data.size(), 256u);
  c.HandleKey(127);
  memory::InputView(slot.machine.Map()).KeyBufferAdd(slot.GetMemIndex(), 13);
  c.HandleKey(0xE077);
  ASSERT_EQ(c.InputBuffer.Data.size(), 256u);
  EXPECT_EQ(c.InputBuffer.Data.back(), 1024);
  // The colour picker: Right twice, Return; the next character has it.
  // The picker takes the latest key: one at a time, as typed.
  auto typing = std::async(std::launch::async, [this] {
    for (std::uint64_t k : {0xE001u, 0xE001u, 13u}) {
      std::this_thread::sleep_for(150ms);
      memory::InputView(slot.machine.Map()).KeyBufferAdd(slot.GetMemIndex(), k);
    }
  });
  c.HandleKey(0xE076);
  typing.wait();
  EXPECT_EQ(c.InsColour, 2);
  c.InputClear();
  EXPECT_EQ(c.InsColour, 15);
  // DEL at the start of the line does nothing.
  c.HandleKey('z');
  c.HandleKey(0xE000);
  c.HandleKey(127);
  EXPECT_EQ(c.InputBuffer.Data.size(), 1u);
}

TEST_F(ChatScreen, ScrollbackShowsItsNoticeUntilEscape) {
  c.HandleKey(0xE002);
  EXPECT_TRUE(c.InScrollback);
  EXPECT_EQ(Rows()[0], "(in scrollback, ESC to exit)");
  c.HandleKey(27);
  EXPECT_FALSE(c.InScrollback);
  EXPECT_EQ(Rows()[0], "Not connected: No chat joined. Try /join <chatname> to get started");
  // An unknown command names its verb in lower case.
  c.HandleCommand({"FOO", {}});
  const auto rows = Rows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Unknown command /foo"), rows.end());
}

}  // namespace
}  // namespace ambrel::chat
