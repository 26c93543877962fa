#include "ui/chat/chat.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "core/editor/editor_test.h"
#include "core/hardware/apple2helpers/layers.h"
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
const char* kRooms = R"("FKL": "joined { name: \"beta\" chat_id: 7 active_users: \"carol\" } joined { name: \"Alpha\" chat_id: 42 active_users: \"alice\" } notJoined { name: \"@demo\" chat_id: 5 active_users: \"x\" remint_host: \"h\\\", 0, 0}: PRINT \\\"PWNED\" remint_port: 8580 }",
  "JKR": {"chat_id=42": "chat_id: 42 details { name: \"Alpha\" chat_id: 42 active_users: \"alice\" topic: \"welcome\" }",
          "chat_id=7": "chat_id: 7 details { name: \"beta\" chat_id: 7 active_users: \"carol\" }",
          "chat_id=5": "chat_id: 5 details { name: \"@demo\" chat_id: 5 active_users: \"x\" }"})";

struct ChatRun : ::testing::Test {
  ChatRun() : online("chat-run") {
    Script("");
    EXPECT_TRUE(online.SignIn());
  }
  ~ChatRun() override {
    slot.vm.dying = true;
    if (done.valid()) done.wait();
  }
  void Script(const std::string& pushes) {
    online.fake.Script(std::string(R"({"answers": {)") + kRooms + R"(}, "pushes": [)" + pushes + "]}");
  }
  void Start(const std::string& room = "") {
    done = std::async(std::launch::async, [this, room] {
      ChatClient c(slot, room);
      chat = &c;
      c.Run();
      refreshes = c.refreshes.load();
      chat = nullptr;
    });
  }
  void Type(const std::string& text) {
    for (char ch : text) slot.machine.Map().KeyBufferAdd(slot.GetMemIndex(), static_cast<std::uint8_t>(ch));
  }
  std::string Screen(const char* layer = "MONI") {
    std::string out;
    for (const auto& r : slot.Text(layer).GetStrings()) out += r + "\n";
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

  editor::testing::DyingSlot slot;
  testsupport::FakeOnline online;
  std::future<void> done;
  std::atomic<ChatClient*> chat{nullptr};
  int refreshes = 0;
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

}  // namespace
}  // namespace ambrel::chat
