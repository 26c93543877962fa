#include <gtest/gtest.h>

#include <atomic>

#include "api/client_fixture.h"
#include "api/messages.h"
#include "fmt/console.h"
#include "filerecord/codec.h"
#include "utils/hex.h"

namespace ambrel::api {
namespace {

// The fake's lines of one kind ("B ", "P "), prefix dropped.
std::vector<std::string> Logged(const testsupport::FakeService& fake, const std::string& prefix) {
  std::vector<std::string> out;
  std::string log = fake.Log();
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) break;
    std::string line = log.substr(at, end - at);
    if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
    at = end + 2;
  }
  return out;
}

class OnlineRequests : public OnlineClient {};

// A table update as the connection's reader hands it over.
void Push(Service& service, const std::string& payload) {
  TethraBundle b;
  b.ID = "STI";
  b.Payload = Bytes(payload.begin(), payload.end());
  b.Binary = true;
  service.HandleSTI(b);
}

TEST_F(OnlineRequests, GroupAndProfileAnswers) {
  auto c = Connected();
  EXPECT_FALSE(c->GRCustomGroup("GRG", "bob", "admins"));
  EXPECT_EQ(LastPayload(fake, "GRG"), kSystem + "bob:admins");
  fake.Faults(R"({"GWG": {"do": "err:nope", "times": 1}, "RRG": {"do": "badid", "times": 1},
                  "RWG": {"do": "foreign", "times": 1}})");
  EXPECT_EQ(c->GRCustomGroup("GWG", "bob", "admins").message(), "i/o error");
  EXPECT_FALSE(c->GRCustomGroup("RWG", "bob", "admins"));
  auto q = c->CustomUserQuery("GFN", "bob");
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(*q, "profile of bob");
  fake.Faults(R"({"GDB": {"do": "line:UIO ", "times": 1}, "MTD": {"do": "err:full", "times": 1}})");
  auto empty = c->CustomUserQuery("GDB", "bob");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
  EXPECT_EQ(c->AddMOTD("Hello").message(), "full");
  EXPECT_FALSE(c->AddMOTD("Hello"));
  EXPECT_EQ(LastPayload(fake, "MTD"), kSystem + "Hello");
}

TEST_F(OnlineRequests, BugReportsGoAsBSONUnderTheirDefectID) {
  auto c = Connected();
  for (std::int64_t id : {0, 1, -5}) {
    filerecord::BugReport r;
    r.DefectID = id;
    r.Summary = "crash " + std::to_string(id);
    r.Body = "the body";
    EXPECT_FALSE(c->CreateUpdateBug(r));
    EXPECT_EQ(r.Summary, "crash " + std::to_string(id));  // the caller's report is kept
  }
  auto logged = Logged(fake, "B ");
  ASSERT_EQ(logged.size(), 3u);
  const char* ids[] = {"BGC", "BGU", "BGC"};
  const char* defects[] = {"\"defectid\": 0", "\"defectid\": 1", "\"defectid\": -5"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(logged[i].starts_with(ids[i])) << logged[i];
    EXPECT_NE(logged[i].find(defects[i]), std::string::npos) << logged[i];
    EXPECT_NE(logged[i].find("the body"), std::string::npos) << logged[i];
  }
  fake.Faults(R"({"BGC": {"do": "err:refused", "times": 1}})");
  EXPECT_EQ(c->CreateUpdateBug({}).message(), "refused");
}

TEST_F(OnlineRequests, BugListsAndLookups) {
  auto c = Connected();
  auto list = c->GetBugList(filerecord::BugType::Feature);
  ASSERT_TRUE(list.ok()) << list.error().message();
  EXPECT_EQ(LastPayload(fake, "BGL"), kSystem + "\x01");
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Summary, "one");
  auto [found, e] = c->GetBugByID(42);
  EXPECT_FALSE(e);
  EXPECT_EQ(found.DefectID, 42);
  EXPECT_EQ(found.Summary, "found");
  // An answer of any other ID is decoded as the report too; "ERR" gives the
  // asked report back with the service's text.
  fake.Faults(R"({"BGF": {"do": "err:gone", "times": 1}})");
  auto [asked, refused] = c->GetBugByID(7);
  EXPECT_EQ(refused.message(), "gone");
  EXPECT_EQ(asked.DefectID, 7);
  EXPECT_EQ(asked.Summary, "");
  fake.Faults(R"({"BGL": {"do": "line:BLO not json", "times": 1}, "GRI": {"do": "err:down", "times": 1}})");
  auto bad = c->GetBugList(filerecord::BugType::Bug);
  ASSERT_TRUE(bad.ok());
  EXPECT_TRUE(bad->empty());
  EXPECT_EQ(c->GetRemoteInstances("").error().message(), "down");
  auto instances = c->GetRemoteInstances("mine");
  ASSERT_TRUE(instances.ok());
  ASSERT_EQ(instances->size(), 1u);
  EXPECT_EQ((*instances)[0].Owner, "alice");
  EXPECT_EQ(LastPayload(fake, "GRI"), kSystem + "mine");
}

TEST_F(OnlineRequests, RemoteTokensAskTheServiceOnlyForOutsideHosts) {
  struct Case {
    const char* host;
    bool asks;
  } cases[] = {{"10.1.2.3", false},        {"127.0.0.1", false},   {"localhost", false},
               {"192.168.4.5", false},     {"10.evil.example", true}, {"192.168.", true},
               {"127.0.0.2", true},        {"ab", true},            {"192.168.1.1.example", true}};
  auto c = Connected();
  OnlineSettings s = service.Settings();
  s.localToken = "00112233445566ff";
  service.Configure(s);
  int asked = 0;
  for (const auto& k : cases) {
    auto [token, e] = c->GetRemoteToken(k.host, ":6600");
    EXPECT_FALSE(e) << k.host;
    asked += k.asks;
    EXPECT_EQ(Count(fake, "RAR"), asked) << k.host;
    EXPECT_EQ(Text(token), k.asks ? "0123456789abcdef" : "00112233445566ff") << k.host;
  }
  EXPECT_EQ(LastPayload(fake, "RAR"), kSystem + "192.168.1.1.example::6600");
  // Without a token in the settings each process draws one of its own.
  s.localToken.clear();
  service.Configure(s);
  auto [a, ea] = c->GetRemoteToken("localhost", "1");
  auto [b, eb] = c->GetRemoteToken("localhost", "1");
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(a, b);
  EXPECT_NE(Text(a), "00112233445566ff");
  fake.Faults(R"({"RAR": {"do": "err:no access", "times": 1}})");
  auto [bytes, refused] = c->GetRemoteToken("example.org", "1");
  EXPECT_EQ(refused.message(), "no access");
  EXPECT_EQ(Text(bytes), "no access");
}

TEST_F(OnlineRequests, DatabaseQueriesWatchTheirTablesAndPushesJoinThem) {
  auto c = Connected();
  auto h = c->AppDatabaseConnect("DCA", "db", "cs");
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(*h, 1);
  EXPECT_EQ(LastPayload(fake, "DCA"), kSystem + ":db:cs");
  fake.Faults(R"({"DCA": {"do": "err:no", "times": 1}})");
  EXPECT_EQ(c->AppDatabaseConnect("DCA", "other", "cs").error().message(), "i/o error");
  EXPECT_EQ(*c->AppDatabaseConnect("DCA", "db2", "cs"), 2);

  // A push for the watched table before the answer stands before its rows.
  fake.Faults(R"({"DQS": {"do": "push:STI:)" + utils::HexBytes(R"(db:Scores:{"name":"b","note":"x:y"})") + R"(", "times": 1}})");
  auto st = c->AppDatabaseQuery("DQS", 1, "cs", "select name from Scores where lvl > 2");
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(LastPayload(fake, "DQS"), kSystem + ":db:cs:select name from Scores where lvl > 2");
  EXPECT_EQ(*service.DBResultCount(*st), 2);
  // A push for "scores" (other case) and one without a row are not added.
  fake.Faults(R"({"GKS": {"do": "push:STI:)" + utils::HexBytes(R"(db:scores:{"name":"c"})") + R"(", "times": 1}})");
  (void)c->GetKeyValue("GKS", "k");
  Push(service, "db:Scores");
  EXPECT_EQ(*service.DBResultCount(*st), 2);
  auto first = service.DBResultFetch(*st);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, R"({"name":"b","note":"x:y"})");
  EXPECT_EQ(*service.DBResultFetch(*st), R"({"name":"a"})");
  EXPECT_EQ(service.DBResultFetch(*st).error().message(), "No more results");
  EXPECT_EQ(*service.DBResultCount(*st), 0);

  // An unknown handle uses up a statement number all the same.
  EXPECT_EQ(c->AppDatabaseQuery("DQE", 7, "cs", "select * from t").error().message(), "Invalid DB handle");
  auto next = c->AppDatabaseQuery("DQE", 1, "cs", "insert into my_table values (1)");
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(*next, *st + 2);
  EXPECT_EQ(service.DBResultCount(99).error().message(), "No such statement handle");
  Push(service, R"(db:my:{"v":1})");
  EXPECT_EQ(*service.DBResultCount(*next), 2);
  // A row nested past the bound (printing it again once overflowed the
  // stack) is dropped as the other malformed ones are.
  Push(service, R"(db:my:{"v":)" + std::string(100000, '[') + std::string(100000, ']') + "}");
  EXPECT_EQ(*service.DBResultCount(*next), 2);
  // The same row pushed by the service over the wire: dropped, and the
  // session goes on.
  const std::string deep = R"(db:my:{"v":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  fake.Faults(R"({"GKS": {"do": "push:STI:)" + utils::HexBytes(deep) + R"(", "times": 1}})");
  (void)c->GetKeyValue("GKS", "k");
  EXPECT_EQ(*service.DBResultCount(*next), 2);
  EXPECT_TRUE(c->Linked());
  // After unsubscribing, pushes are ignored; waiting rows stay.
  service.DBUnsubscribeALL();
  Push(service, R"(db:my:{"v":2})");
  EXPECT_EQ(*service.DBResultCount(*next), 2);
}

TEST_F(OnlineRequests, KeyValuesAndTheirRefusals) {
  auto c = Connected();
  EXPECT_FALSE(c->SetKeyValue("SKS", "colour", "blue:green"));
  EXPECT_EQ(LastPayload(fake, "SKS"), kSystem + ":colour:blue:green");
  auto v = c->GetKeyValue("GKU", "colour");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, "blue:green");
  EXPECT_EQ(c->GetKeyValue("GKS", "missing").error().message(), "no such key");
  fake.Faults(R"({"SKU": {"do": "err:read only", "times": 1}})");
  EXPECT_EQ(c->SetKeyValue("SKU", "a", "b").message(), "read only");
  // A link that is down sends nothing: the write says so.
  fake.Faults(R"({"PIG": "close", "GKS": "close"})");
  (void)c->GetKeyValue("GKS", "colour");
  for (int i = 0; i < 200 && c->Linked(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(c->Linked());
  const int before = Count(fake, "SKS");
  EXPECT_EQ(c->SetKeyValue("SKS", "a", "b").message(), "Not connected");
  auto down = c->GetKeyValue("GKS", "a");
  ASSERT_TRUE(down.ok());
  EXPECT_EQ(*down, "");
  EXPECT_EQ(Count(fake, "SKS"), before);
}

TEST_F(OnlineRequests, LogMessagesGoOutWithTheSession) {
  auto c = Connected();
  ASSERT_TRUE(service.QueueLog({"LOG", "started"}));
  ASSERT_TRUE(fake.WaitFor("LOG#"));
  EXPECT_TRUE(fake.WaitFor("\r\n", 100ms));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(LastPayload(fake, "LOG"), kSystem + ":started");
  // One sender per process, ended with the session.
  service.Done();
  EXPECT_FALSE(service.QueueLog({"LOG", "late"}));
}

TEST_F(OnlineRequests, ForumRequestsEncodeTheirMessages) {
  auto c = Connected();
  auto post = c->PostMessage(3, 7, "Subj", "Body");
  EXPECT_FALSE(post.error) << post.error.message();
  EXPECT_TRUE(post.message);
  const std::string wire = "\x08\x03\x12\x04" "Body" "\x1a\x04" "Subj" "\x20\x07";
  EXPECT_EQ(LastPayload(fake, "FPM"), kSystem + wire);
  auto logged = Logged(fake, "P ");
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), R"(FPM forum_id: 3 body: "Body" subject: "Subj" parent_id: 7)");

  EXPECT_TRUE(c->FetchForums().message);
  EXPECT_EQ(LastPayload(fake, "FFF"), kSystem);
  EXPECT_TRUE(c->FetchForumMessages(4, 0).message);
  EXPECT_EQ(LastPayload(fake, "FFM"), kSystem + "\x08\x04");
  EXPECT_TRUE(c->FetchForumUnread(4).message);
  EXPECT_TRUE(c->FetchMessage(4, 9).message);
  EXPECT_TRUE(c->MarkMessageRead(4, 9).message);
  EXPECT_TRUE(c->SearchForumMessages(4, "x").message);

  fake.Faults(R"({"FPM": {"do": "err:too long", "times": 1}, "FSQ": {"do": "err:whatever", "times": 1},
                  "FFF": {"do": "foreign", "times": 1}})");
  auto refused = c->PostMessage(3, 0, "", "");
  EXPECT_FALSE(refused.message);
  EXPECT_EQ(refused.error.message(), "too long");
  EXPECT_EQ(c->SearchForumMessages(4, "x").error.message(), "i/o error");
  auto other = c->FetchForums();
  EXPECT_FALSE(other.message);
  EXPECT_FALSE(other.error);
  // Post numbers come packed in one field.
  forumapi::FetchUnreadMessagesResponse unread;
  unread.set_forum_id(1);
  unread.add_message_ids(5);
  unread.add_message_ids(300);
  std::string bytes;
  ASSERT_TRUE(unread.SerializeToString(&bytes));
  EXPECT_EQ(bytes, std::string("\x08\x01\x12\x03\x05\xac\x02", 7));
}

TEST_F(OnlineRequests, ChatRequestsAndPushes) {
  auto c = Connected();
  EXPECT_TRUE(c->FetchChats().message);
  EXPECT_EQ(LastPayload(fake, "FKL"), kSystem);
  EXPECT_TRUE(c->AwayChat(5).message);
  EXPECT_TRUE(c->LeaveChat(5).message);
  EXPECT_EQ(LastPayload(fake, "SKA"), LastPayload(fake, "LKR"));
  EXPECT_EQ(LastPayload(fake, "LKR"), kSystem + "\x08\x05");
  EXPECT_TRUE(c->PostChatMessage(2, "", false).message);
  EXPECT_EQ(LastPayload(fake, "PKM"), kSystem + "\x08\x02");
  EXPECT_TRUE(c->JoinChat(2).message);
  EXPECT_TRUE(c->ChangeChatTopic(2, "news").message);

  // The room of a LeaveChatResponse stands under number 2.
  chatapi::LeaveChatResponse leave;
  ASSERT_TRUE(leave.ParseFromString(std::string("\x08\x05", 2)));
  EXPECT_EQ(leave.chat_id(), 0);

  fake.Faults(R"({"JKR": {"do": "err:closed room", "times": 1}, "CKT": {"do": "foreign", "times": 1}})");
  auto refused = c->JoinChat(9);
  EXPECT_FALSE(refused.message);
  EXPECT_EQ(refused.error.message(), "closed room");
  auto other = c->ChangeChatTopic(2, "x");
  EXPECT_FALSE(other.message);
  EXPECT_FALSE(other.error);

  chatapi::BroadcastChatMessage push;
  push.set_chat_id(2);
  push.mutable_message()->set_message("hi there");
  std::string encoded;
  ASSERT_TRUE(push.SerializeToString(&encoded));
  std::promise<std::string> got;
  ASSERT_FALSE(c->SetPushHandler("KMB", [&got](const TethraBundle& b) {
    chatapi::BroadcastChatMessage m;
    if (m.ParseFromArray(b.Payload.data(), static_cast<int>(b.Payload.size())))
      got.set_value(m.message().message());
  }));
  fake.Faults(R"({"FKL": {"do": "push:KMB:)" + utils::HexBytes(encoded) + R"(", "times": 1}})");
  EXPECT_TRUE(c->FetchChats().message);
  auto f = got.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), "hi there");
}

}  // namespace
}  // namespace ambrel::api
