#include "api/client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>

#include "api/client_fixture.h"
#include "encoding/ffpak/ffpak.h"
#include "fmt/console.h"
#include "testsupport/fake_service.h"

namespace ambrel::api {
namespace {

TEST(OnlineScramble, RotatesTheTokenBytes) {
  Token zero{};
  EXPECT_EQ(Text(Scramble("alice:secret", zero)), "alice:secret");
  Token t{};
  for (int i = 0; i < 16; ++i) t[i] = static_cast<std::uint8_t>(0x81 + i);
  std::string text(17, '\0');
  Bytes s = Scramble(text, t);
  auto rotl = [](unsigned k, unsigned r) { return static_cast<std::uint8_t>(((k << r) | (k >> (8 - r))) & 0xFF); };
  EXPECT_EQ(s[0], rotl(0x81, 1));
  EXPECT_EQ(s[1], rotl(0x82, 2));
  EXPECT_EQ(s[2], 0x83);
  EXPECT_EQ(s[3], rotl(0x84, 1));
  EXPECT_EQ(s[16], rotl(0x81, 2));
}

TEST(OnlineSettings, MissingFileIsWrittenPrivateAndReadBack) {
  auto dir = std::filesystem::temp_directory_path() / ("online-settings-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  // Its folder too, on a first start.
  std::string path = (dir / "settings" / "online.cfg").string();
  std::filesystem::remove(path);
  OnlineSettings s = LoadSettings(path);
  EXPECT_EQ(s, OnlineSettings{});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  s.host = "127.0.0.1";
  s.systemSession = std::string(32, 'x');
  s.digestWord = "a word with blanks";
  ASSERT_FALSE(SaveSettings(path, s));
  EXPECT_EQ(LoadSettings(path), s);
  std::filesystem::remove_all(dir);
}

TEST(OnlineSettings, HostsUnderInvalidAreNeverDialled) {
  for (const char* h : {"", "online.ambrel.invalid", "x.INVALID.", "invalid"}) EXPECT_FALSE(Dialable(h)) << h;
  for (const char* h : {"127.0.0.1", "invalid.example", "localhost"}) EXPECT_TRUE(Dialable(h)) << h;
  Service service;
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(service.NetworkInit(kDefaultHost));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_FALSE(service.IsConnected());
  EXPECT_FALSE(service.Offline());
}

TEST_F(OnlineClient, SessionGreetsAndIsWelcomed) {
  auto c = Connected();
  ASSERT_TRUE(c);
  EXPECT_TRUE(service.IsConnected());
  auto lines = fake.Received();
  ASSERT_FALSE(lines.empty());
  bool greeting = lines[0].size() == 22 && lines[0].starts_with("QCK ") && lines[0].ends_with("\r\n");
  for (int i = 4; greeting && i < 20; ++i) greeting = std::isalpha(static_cast<unsigned char>(lines[0][i]));
  EXPECT_TRUE(greeting) << lines[0];
  EXPECT_EQ(c->ConnectionToken(), kToken);
  EXPECT_EQ(c->Username(), "system");
  EXPECT_EQ(c->Session(), kSystem);
  EXPECT_FALSE(service.NoSession());
}

TEST_F(OnlineClient, LoginOutcomes) {
  auto c = Connected();
  // Verbose mode traces the exchange, never the password.
  fmt::SetConsoleVerbose(true);
  testing::internal::CaptureStdout();
  auto [status, err] = c->Login("alice", "secret");
  std::string said = testing::internal::GetCapturedStdout();
  fmt::SetConsoleVerbose(false);
  EXPECT_EQ(said.find("secret"), std::string::npos) << said;
  EXPECT_EQ(status, 200);
  EXPECT_FALSE(err);
  EXPECT_TRUE(fake.Log().find("U LGN alice\r\n") != std::string::npos);
  EXPECT_EQ(LastPayload(fake, "LGN#"), Text(Scramble("alice:secret", kToken)));
  EXPECT_EQ(service.MessageOfTheDay(), "Welcome");
  EXPECT_EQ(c->Username(), "alice");
  EXPECT_EQ(c->Session().size(), 32u);
  EXPECT_TRUE(service.Authenticated());

  auto fresh = [&] {
    EXPECT_FALSE(service.NetworkInit("127.0.0.1"));
    return service.Current();
  };
  auto d = fresh();
  EXPECT_EQ(d->Login("alice", "wrong").first, 403);
  EXPECT_EQ(d->Username(), "system");
  EXPECT_FALSE(d->Authenticated());

  // A short "LOK" is refused, not sliced.
  fake.Faults(R"({"LGN": {"do": "line:LOK 12345678901234567890", "times": 1}})");
  EXPECT_EQ(fresh()->Login("alice", "secret").first, 500);

  // Silence: the wait ends by the (fake) clock.
  fake.Faults(R"({"LGN": "none"})");
  auto e = fresh();
  auto tick = AdvanceAfter("LGN#", 6s);
  auto [s500, noErr] = e->Login("alice", "secret");
  tick.get();
  EXPECT_EQ(s500, 500);
  EXPECT_FALSE(noErr);
  EXPECT_EQ(service.Current(), e);
}

TEST_F(OnlineClient, RegisterGoesBinaryAndReportsTheRefusal) {
  auto c = Connected();
  fake.Faults(R"({"REG": "err:nope"})");
  Error e = c->Register("bob", "pw", "Bob", "m", "40", "555", "here");
  EXPECT_EQ(e.message(), "registration failed: nope");
  EXPECT_EQ(LastPayload(fake, "REG#"), Text(Scramble("bob:pw:Bob:m:40:555:here", kToken)));
  fake.Faults("{}");
  EXPECT_FALSE(c->Register("carol", "pw", "C", "f", "30", "1", "there"));
  EXPECT_EQ(c->Session().size(), 32u);
  EXPECT_NE(service.Current()->Username(), "carol");
}

TEST_F(OnlineClient, PayloadsOfTheFileRequests) {
  auto c = Connected();
  fake.Faults(R"({"ULD": {"do": "line:FIL {\"filename\":\"chess\",\"content\":\"SGVsbG8=\"}", "times": 1}})");
  auto user = c->FetchUserFile("/games", "chess");
  ASSERT_FALSE(user.error) << user.error.message();
  EXPECT_EQ(Text(user.record.Content), "Hello");
  EXPECT_EQ(LastPayload(fake, "ULD#"), kSystem + "/games/chess");
  auto lines = fake.Received();
  EXPECT_EQ(lines.back(), "ULD#" + Text(ffpak::FFPack(Bytes(kSystem.begin(), kSystem.end()))) + "/games/chess\r\n");

  fake.Put("system/games/chess", "10 PRINT 1");
  auto sys = c->FetchSystemFile("/games", "chess");
  EXPECT_FALSE(sys.error);
  EXPECT_EQ(LastPayload(fake, "SLD#"), kSystem + "games/chess");
  EXPECT_EQ(Text(sys.record.Content), "10 PRINT 1");

  const auto digest = Md5(Bytes{'a', 'm', 'b', 'r', 'e', 'l'});
  struct Case {
    std::function<Error()> call;
    std::string id, payload;
  };
  std::vector<Case> cases{
      {[&] { return c->AppendCustomFile("AUF", "", "/games", "x", Bytes{'d', 'a'}); }, "AUF#",
       kSystem + "/games/x::da"},
      {[&] { return c->CustomLoadAddress("SSA", "", "games", "x", 2048); }, "SSA#", kSystem + "games/x::2048"},
      {[&] { return c->ExistsCustomFile("SEF", "", "/games/", "adventure").second; }, "SEF#",
       kSystem + std::string(digest.begin(), digest.end()) + "games/adventure"},
      {[&] { return c->LockCustomFile("ULF", "", "/", "x"); }, "ULF#", kSystem.substr(0) },
      {[&] { return c->CreateCustomDir("UCD", "", "", "newdir"); }, "UCD#", kSystem + "newdir:"},
      {[&] { return c->RenameCustomFile("RFS", "", "games", "x", "y"); }, "RFS#", kSystem + "games/x::y"},
      {[&] { return c->CreateCustomDir("PCD", "proj", "a", "b"); }, "PCD#", kSystem + "a/b:proj"},
  };
  for (auto& k : cases) {
    k.call();
    std::string got = LastPayload(fake, k.id);
    if (k.id == "ULF#")
      EXPECT_TRUE(got.ends_with("/x")) << got;
    else
      EXPECT_EQ(got, k.payload) << k.id;
  }
}

TEST_F(OnlineClient, WritesSucceedOnlyOnTheirSuccessReply) {
  auto c = Connected();
  fake.Faults(R"({"USV": "foreign", "ULF": "foreign"})");
  EXPECT_EQ(c->StoreUserFile("", "x", Bytes{1}).message(), "unexpected reply XYZ");
  EXPECT_EQ(c->LockCustomFile("ULF", "", "", "x").message(), "unexpected reply XYZ");
  fake.Faults(R"({"ULF": "err:held"})");
  EXPECT_EQ(c->LockCustomFile("ULF", "", "", "x").message(), "LOCK FAILED");
  fake.Faults(R"({"RFU": "err:x", "PSV": "err:quota"})");
  EXPECT_EQ(c->RenameCustomFile("RFU", "", "", "x", "y").message(), "DELETE FAILED");
  EXPECT_EQ(c->StoreProjectFile("p", "", "x", Bytes{1}).message(), "quota");
  fake.Faults("{}");
  EXPECT_FALSE(c->StoreSystemFile("", "new", Bytes{'h', 'i'}));
  EXPECT_EQ(fake.Read("system/new"), "hi");
}

TEST_F(OnlineClient, MetadataCarriesTheMapAndTheContext) {
  auto c = Connected();
  EXPECT_FALSE(c->MetaDataCustomFile("PMD", "proj", "a", "b", {{"k", "v"}}));
  EXPECT_NE(fake.Log().find(R"("metadata": {"k": "v"})"), std::string::npos) << fake.Log();
  EXPECT_NE(fake.Log().find(R"("owner": "proj")"), std::string::npos);
}

TEST_F(OnlineClient, ShortOrBadAnswersAreRefused) {
  auto c = Connected();
  fake.Faults(R"({"PST": "line:PSR YN", "SLD": "line:FIL {not json"})");
  EXPECT_EQ(c->ProjectStatus("p").error().message(), "Project status failed");
  EXPECT_EQ(c->FetchSystemFile("", "x").error.message(), "i/o error");
  fake.Faults(R"({"PST": "line:PSR NYY", "FPL": "line:APL "})");
  auto flags = c->ProjectStatus("p");
  ASSERT_TRUE(flags.ok());
  EXPECT_FALSE(flags->exists);
  EXPECT_TRUE(flags->second && flags->third);
  auto list = c->FetchProjectList();
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, std::vector<std::string>{""});
}

TEST_F(OnlineClient, ALateReplyIsNotTheNextRequests) {
  auto c = Connected();
  fake.Put("system/games/a", "A");
  fake.Faults(R"({"SLD": {"do": "late:300", "times": 1}})");
  auto tick = AdvanceAfter("SLD#", 6s);
  auto first = c->FetchSystemFile("games", "a");
  tick.get();
  EXPECT_EQ(first.error.message(), "timeout");
  ASSERT_TRUE(fake.WaitFor("< FIL#"));
  std::this_thread::sleep_for(100ms);  // the late answer is queued by now
  fake.Put("system/games/b", "B");
  auto second = c->FetchSystemFile("games", "b");
  ASSERT_FALSE(second.error) << second.error.message();
  EXPECT_EQ(Text(second.record.Content), "B");
}

TEST_F(OnlineClient, CacheCheckAnswers) {
  auto c = Connected();
  fake.Put("system/games/a", "A");
  FileRecord cached;
  cached.FilePath = "games";
  cached.FileName = "a";
  cached.Content = {'A'};
  cached.Checksum = Md5(cached.Content);
  auto same = c->ValidateCacheCustomFile("SCF", "", cached);
  EXPECT_FALSE(same.error);
  EXPECT_EQ(same.record, cached);
  std::string payload = LastPayload(fake, "SCF#");
  EXPECT_EQ(payload.substr(32, 16), Text(Bytes(cached.Checksum.begin(), cached.Checksum.end())));
  cached.Checksum = {};
  auto fresh = c->ValidateCacheCustomFile("SCF", "", cached);
  EXPECT_FALSE(fresh.error);
  EXPECT_EQ(Text(fresh.record.Content), "A");
  fake.Faults(R"({"SCF": "foreign"})");
  auto odd = c->ValidateCacheCustomFile("SCF", "", cached);
  EXPECT_TRUE(odd.error);
}

TEST_F(OnlineClient, ADeadLinkIsAnsweredAtOnceAndRedialledOnce) {
  auto c = Connected();
  fake.Faults(R"({"SLD": {"do": "close", "times": 1}})");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c->FetchSystemFile("", "x").error.message(), "Not connected");
  for (int i = 0; i < 50 && c->Linked(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(c->FetchSystemFile("", "x").error.message(), "Not connected");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(service.IsConnected());
  EXPECT_TRUE(service.Offline());
  // The monitor re-initialises once with the reconnect host ...
  for (int i = 0; i < 500 && service.Current() == c; ++i) std::this_thread::sleep_for(10ms);
  // ... and comes back online: the link is up a moment before the offline
  // flag is cleared, so both are waited for.
  for (int i = 0; i < 500 && (!service.IsConnected() || service.Offline()); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(service.IsConnected());
  EXPECT_FALSE(service.Offline());
  EXPECT_EQ(Count(fake, "QCK "), 2);
  EXPECT_EQ(service.Current()->Username(), "system");
}

TEST_F(OnlineClient, LegacyReadOverHttp) {
  auto c = Connected();
  fake.Put("legacy/demos/intro", "hello");
  auto r = c->FetchLegacyFile("/demos/", "intro");
  EXPECT_NE(fake.Log().find("H GET /meta/legacy/demos//intro\r\n"), std::string::npos);
  EXPECT_NE(fake.Log().find("H GET /files/legacy/demos//intro\r\n"), std::string::npos);
  EXPECT_FALSE(r.error) << r.error.message();
  EXPECT_EQ(Text(r.record.Content), "hello");
  c->FetchLegacyFile("a b", "c?d#e");
  EXPECT_NE(fake.Log().find("H GET /meta/legacy/a%20b/c%3Fd%23e\r\n"), std::string::npos);
  fake.Faults(R"({"HTTP": 404})");
  auto before = fake.Log();
  auto missing = c->FetchLegacyFile("/demos/", "intro");
  EXPECT_EQ(missing.error.message(), "Bad status");
  auto added = fake.Log().substr(before.size());
  EXPECT_EQ(added, "H GET /meta/legacy/demos//intro\r\n");
}

TEST_F(OnlineClient, DoneSaysGoodbye) {
  auto c = Connected();
  c->Done();
  EXPECT_TRUE(fake.WaitFor("> BYE \r\n"));
  EXPECT_FALSE(c->Linked());
}

TEST_F(OnlineClient, ConcurrentRequestsEachGetTheirOwnReply) {
  auto c = Connected();
  for (int i = 0; i < 4; ++i) fake.Put("system/f" + std::to_string(i), std::to_string(i));
  std::vector<std::future<bool>> runs;
  for (int t = 0; t < 4; ++t)
    runs.push_back(std::async(std::launch::async, [c, t] {
      for (int k = 0; k < 10; ++k) {
        auto r = c->FetchSystemFile("", "f" + std::to_string(t));
        if (r.error || Text(r.record.Content) != std::to_string(t)) return false;
      }
      return true;
    }));
  for (auto& r : runs) EXPECT_TRUE(r.get());
}

TEST_F(OnlineClient, LegacyReadsAreBounded) {
  fake.Put("legacy/big", "hello world");
  OnlineSettings s = Settings();
  Service small(s, clock, Limits{.http = 300ms, .httpBody = 4});
  ASSERT_FALSE(small.NetworkInit("127.0.0.1"));
  EXPECT_TRUE(small.Current()->FetchLegacyFile("", "big").error);
  fake.Faults(R"({"HTTP": "hang"})");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(small.Current()->FetchLegacyFile("", "big").error.message(), "timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
}  // namespace ambrel::api

namespace ambrel::api {
namespace {

// The one test on the real clock: a silent service ends the wait by the
// limit of real time.
TEST(OnlineRealClock, ASilentServiceTimesOut) {
  testsupport::FakeService fake("online-real");
  OnlineSettings s;
  s.host = "127.0.0.1";
  s.port = std::to_string(fake.Port());
  Service service(s, tethra::SystemClock(), Limits{.request = 300ms});
  ASSERT_FALSE(service.NetworkInit("127.0.0.1"));
  fake.Faults(R"({"SLD": "none"})");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(service.Current()->FetchSystemFile("", "x").error.message(), "timeout");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 5s);
}

}  // namespace
}  // namespace ambrel::api
