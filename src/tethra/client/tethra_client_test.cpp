#include "tethra/client/tethra_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <unistd.h>

#include "testsupport/eventually.h"
#include "testsupport/fake_service.h"
#include "testsupport/peer.h"
#include "testsupport/source_dir.h"

namespace ambrel::tethra::client {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kPeer = std::string(AMBREL_SOURCE_DIR) + "/src/tethra/client/testdata/tethra_peer.py";

tethra::Bytes B(std::string_view s) { return tethra::Bytes(s.begin(), s.end()); }

using testsupport::Eventually;

// Starts the peer scenario and returns it with the port it listens on.
struct PeerRun {
  explicit PeerRun(const std::string& scenario) {
    portFile = fs::temp_directory_path() /
               ("tethra_peer_" + std::to_string(::getpid()) + "_" + scenario);
    fs::remove(portFile);
    peer.emplace(kPeer, std::vector<std::string>{scenario, portFile.string()});
    Eventually([&] { return fs::exists(portFile); });
    std::ifstream(portFile) >> port;
  }
  ~PeerRun() { fs::remove(portFile); }
  fs::path portFile;
  int port = 0;
  std::optional<testsupport::Peer> peer;
};

TEST(TethraClient, SessionAgainstAPeer) {
  PeerRun run("session");
  ASSERT_GT(run.port, 0);
  tethra::FakeClock clock;
  TethraClient c(clock);
  c.Host = "127.0.0.1";
  c.Service = ":" + std::to_string(run.port);
  c.Name = "myname";
  std::vector<std::string> handled;
  std::mutex mu;
  c.SetHandler("ANS", [&](TethraClient&, const TethraBundle& b) {
    std::lock_guard lock(mu);
    handled.push_back(b.PayloadText());
  });
  ASSERT_FALSE(c.ConnectTCP());
  EXPECT_TRUE(c.Connected());
  std::array<std::uint8_t, 16> token;
  for (int i = 0; i < 16; ++i) token[i] = std::uint8_t(0x05 + i);
  EXPECT_EQ(c.Token(), token);

  // A reply goes to the waiting request, not to the handler for its ID.
  auto r = c.SendMessageAndCatchResponses("REQ", B("ask"), false, "ANS", "ERR", 5s);
  ASSERT_TRUE(r.bundle);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.bundle->PayloadText(), "answer");
  r = c.SendMessageAndCatchResponses("REQ", B("again"), false, "ANS", "ERR", 5s);
  ASSERT_TRUE(r.bundle);
  EXPECT_EQ(r.error.message(), "bad thing");
  EXPECT_EQ(r.bundle->ID, "ERR");

  auto mover = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(200ms);
    clock.Advance(3s);
  });
  r = c.SendMessageAndCatchResponses("REQ", B("never"), false, "ANS", "ERR", 2s);
  mover.get();
  EXPECT_FALSE(r.bundle);
  EXPECT_EQ(r.error.message(), "timeout");

  c.SendMessage("OKAY", B("dropped"), false);  // four characters: never written
  c.SendMessage("OK1", tethra::Bytes{0x00}, true);

  std::optional<TethraBundle> foo;
  ASSERT_TRUE(Eventually([&] { return (foo = c.Incoming.TryPop()).has_value(); }));
  EXPECT_EQ(foo->ID, "FOO");
  EXPECT_EQ(foo->PayloadText(), "bar");
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(handled, std::vector<std::string>{"late"});  // the request is over
  }
  EXPECT_EQ(c.Subscription(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(c.Token(), token);  // a welcome of 3 bytes keeps the token

  // Idle: a heartbeat after 15 s; nothing at all for 20 s ends the session.
  clock.Advance(16s);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(c.OK());
  clock.Advance(5s);
  EXPECT_TRUE(Eventually([&] { return !c.OK(); }));

  // Sending on an ended session reconnects first. Should the peer fail,
  // moving the clock on lets the welcome wait end.
  auto watchdog = std::async(std::launch::async, [&] {
    auto result = run.peer->Wait();
    clock.Advance(std::chrono::hours(1));
    return result;
  });
  c.SendMessage("AGN", B("x"), false);
  EXPECT_TRUE(c.OK());
  auto result = watchdog.get();
  EXPECT_EQ(result.status, 0) << result.output;
}

// Under a sanitizer, shadow memory and the allocator's quarantine count in
// the resident size too: only the byte bound of the queue is checked there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kPlainMemory = false;
#else
constexpr bool kPlainMemory = true;
#endif
#else
constexpr bool kPlainMemory = true;
#endif

std::int64_t ResidentBytes() {
  std::int64_t pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// A server that pushes what nobody claims: bundles within the line bound
// wait in Incoming up to its byte bound and the rest are dropped; bundles
// past it end the session. Either way memory stays put and the session
// never waits on the queue.
TEST(TethraClient, UnclaimedPushesAreBoundedInBytes) {
  struct Case {
    std::string flood;
    bool ends;
  };
  for (const Case& c : {Case{"FLD:1048576:200", false}, Case{"FLD:52428800:200", true}}) {
    const std::int64_t before = ResidentBytes();
    testsupport::FakeService fake("tethra-flood", {"--flood", c.flood});
    TethraClient client;
    client.Host = "127.0.0.1";
    client.Service = ":" + std::to_string(fake.Port());
    client.Name = "flooded";
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> peak{0};
    client.SetHandler("FLE", [&](TethraClient&, const TethraBundle&) { done = true; });
    ASSERT_FALSE(client.ConnectTCP()) << c.flood;
    EXPECT_TRUE(Eventually([&] {
      peak = std::max<std::int64_t>(peak, ResidentBytes() - before);
      EXPECT_LE(client.Incoming.Bytes(), kUnclaimedBytes);
      return c.ends ? !client.OK() : done.load();
    })) << c.flood;
    if (kPlainMemory) {
      EXPECT_LT(peak, std::int64_t{200} << 20) << c.flood;
    }
    if (!c.ends) {
      EXPECT_EQ(client.Incoming.Size(), kUnclaimedBytes / (1u << 20)) << "the first ones wait, the rest dropped";
      EXPECT_TRUE(client.OK()) << "the session goes on";
    }
  }
}

TEST(TethraClient, UnansweredHelloTimesOut) {
  PeerRun run("silent");
  tethra::FakeClock clock;
  TethraClient c(clock);
  c.Host = "127.0.0.1";
  c.Service = ":" + std::to_string(run.port);
  c.Name = "myname";
  auto mover = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(300ms);
    clock.Advance(6s);
  });
  auto start = tethra::SteadyClock::now();
  EXPECT_EQ(c.ConnectTCP().message(), "Timeout");
  mover.get();
  EXPECT_LT(tethra::SteadyClock::now() - start, 3s);
  EXPECT_TRUE(c.OK());  // the session keeps polling
  EXPECT_FALSE(c.Connected());
  run.peer->Wait();
}

TEST(TethraClient, CloseFromTheServer) {
  PeerRun run("cls");
  tethra::FakeClock clock;
  TethraClient c(clock);
  c.Host = "127.0.0.1";
  c.Service = ":" + std::to_string(run.port);
  c.Name = "myname";
  auto watchdog = std::async(std::launch::async, [&] {
    auto result = run.peer->Wait();
    clock.Advance(std::chrono::hours(1));
    return result;
  });
  EXPECT_FALSE(c.ConnectTCP());
  c.SendMessage("GOO", B("x"), false);
  EXPECT_TRUE(Eventually([&] { return !c.OK(); }));
  EXPECT_FALSE(c.Connected());
  auto result = watchdog.get();
  EXPECT_EQ(result.status, 0) << result.output;
}

TEST(TethraClient, DialFailureIsReturned) {
  auto probe = tethra::Listen("127.0.0.1:0");
  ASSERT_TRUE(probe.ok());
  int port = (*probe)->Port();
  (*probe)->Close();
  TethraClient c;
  c.Host = "127.0.0.1";
  c.Service = ":" + std::to_string(port);
  EXPECT_TRUE(c.ConnectTCP());
  EXPECT_FALSE(c.OK());
}

}  // namespace
}  // namespace ambrel::tethra::client
