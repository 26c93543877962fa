#include "relaymint/server.h"

#include <gtest/gtest.h>

#include <thread>

#include "tethra/line_io.h"
#include "tethra/test_peer.h"

namespace ambrel::relaymint {
namespace {

using namespace std::chrono_literals;

const std::string kPeer = std::string(AMBREL_SOURCE_DIR) + "/src/relaymint/testdata/relay_peer.py";

// A server on a free loopback port, run on its own thread.
class RunningServer {
 public:
  explicit RunningServer(HandlerMap handlers = {}, std::string service = "127.0.0.1:0")
      : server(std::move(service), std::move(handlers)) {}
  ~RunningServer() {
    server.Stop();
    if (runner.joinable()) runner.join();
  }
  int Start() {
    runner = std::thread([this] { server.Run(); });
    for (int i = 0; i < 200 && server.Port() == 0; ++i) std::this_thread::sleep_for(5ms);
    return server.Port();
  }
  Server server;
  std::thread runner;
};

template <class F>
bool Eventually(F f) {
  for (int i = 0; i < 400; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return f();
}

TEST(RelayServer, PeerScenarios) {
  for (const char* scenario :
       {"basic", "broadcast", "late_hello", "bad_hello", "hello_and_message", "long_line"}) {
    RunningServer rs;
    std::atomic<int> joins{0}, leaves{0};
    rs.server.SetCallbacks([&](const std::string&) { ++joins; }, [&] { ++leaves; });
    int port = rs.Start();
    ASSERT_GT(port, 0);
    auto r = tethra::RunPeer(kPeer, {scenario, std::to_string(port)});
    EXPECT_EQ(r.status, 0) << scenario << ": " << r.output;
    EXPECT_TRUE(Eventually([&] { return rs.server.ClientNames().empty(); })) << scenario;
    EXPECT_TRUE(Eventually([&] { return joins.load() == leaves.load(); })) << scenario;
    if (std::string(scenario) == "basic") {
      EXPECT_EQ(joins.load(), 1);
    }
    if (std::string(scenario) == "late_hello" || std::string(scenario) == "bad_hello") {
      EXPECT_EQ(joins.load(), 0) << scenario;
    }
  }
}

TEST(RelayServer, SecondClientWithATakenNameIsRefused) {
  RunningServer rs;
  rs.server.SetCallbacks([](const std::string&) {}, [] {});
  int port = rs.Start();
  tethra::Peer peer(kPeer, {"duplicate", std::to_string(port)});
  auto r = peer.Wait();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "done\n");
  EXPECT_TRUE(Eventually([&] { return rs.server.Owner().empty(); }));
}

TEST(RelayServer, HandlersOwnershipAndDepartures) {
  std::mutex mu;
  std::vector<std::string> seen;
  HandlerMap handlers;
  handlers['M'] = [&](Client& c, Server& s, const Bytes& m) {
    std::string to(m.begin() + 1, m.end());
    c.SendMessage(Bytes{s.TransferOwnership(c, to) ? std::uint8_t('N') : std::uint8_t(0)});
    return Error();
  };
  handlers['W'] = [&](Client& c, Server&, const Bytes& m) {
    std::lock_guard lock(mu);
    seen.push_back(c.Name + ":" + std::string(m.begin(), m.end()));
    return Error("ignored");
  };
  RunningServer rs(handlers);
  std::atomic<int> leaves{0};
  rs.server.SetCallbacks([](const std::string&) {}, [&] { ++leaves; });
  int port = rs.Start();

  auto dial = [&](const std::string& name) {
    auto c = tethra::Dial("127.0.0.1", ":" + std::to_string(port), 2s);
    EXPECT_TRUE(c.ok());
    Bytes hello{'F'};
    hello.insert(hello.end(), name.begin(), name.end());
    hello.insert(hello.end(), {0x0D, 0x0A});
    EXPECT_FALSE((*c)->Write(hello, 1s).error);
    return *c;
  };
  auto readLine = [](tethra::Conn& c, Bytes& buf) {
    for (int i = 0; i < 100; ++i) {
      auto r = tethra::ReadLineWithTimeout(c, {}, buf, tethra::kCRLF);
      if (r.line || r.error) return r.line.value_or(Bytes{'!'});
    }
    return Bytes{'?'};
  };
  Bytes ba, bb;
  auto a = dial("a");
  EXPECT_EQ(readLine(*a, ba), Bytes{'H'});
  ASSERT_TRUE(Eventually([&] { return rs.server.Owner() == "a"; }));
  auto b = dial("b");
  EXPECT_EQ(readLine(*b, bb), Bytes{'H'});

  auto send = [](tethra::Conn& c, std::string_view text) {
    Bytes line(text.begin(), text.end());
    line.insert(line.end(), {0x0D, 0x0A});
    EXPECT_FALSE(c.Write(line, 1s).error);
  };
  send(*b, "Ma");  // not the owner
  EXPECT_EQ(readLine(*b, bb), (Bytes{0xFF, 0x80}));  // 0x00, escaped
  send(*a, "Mnobody");
  EXPECT_EQ(readLine(*a, ba), (Bytes{0xFF, 0x80}));
  send(*a, "Mb");
  EXPECT_EQ(readLine(*a, ba), Bytes{'N'});
  EXPECT_EQ(rs.server.Owner(), "b");
  send(*a, "Wxyz");
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return seen == std::vector<std::string>{"a:Wxyz"};
  }));

  // The owner leaves: ownership passes on; the last leaves: nobody owns.
  send(*b, "K");
  EXPECT_TRUE(Eventually([&] { return rs.server.Owner() == "a"; }));
  EXPECT_EQ(leaves.load(), 1);
  a->Close();
  EXPECT_TRUE(Eventually([&] { return rs.server.Owner().empty() && leaves.load() == 2; }));
}

TEST(RelayServer, StopReleasesThePortForARestart) {
  auto probe = tethra::Listen("127.0.0.1:0");
  ASSERT_TRUE(probe.ok());
  int port = (*probe)->Port();
  (*probe)->Close();
  Server server("127.0.0.1:" + std::to_string(port), {});
  for (int round = 0; round < 2; ++round) {
    std::thread runner([&] { server.Run(); });
    ASSERT_TRUE(Eventually([&] { return server.Port() == port; })) << round;
    auto c = tethra::Dial("127.0.0.1", ":" + std::to_string(port), 2s);
    EXPECT_TRUE(c.ok()) << round;
    server.Stop();
    runner.join();
    EXPECT_FALSE(server.Running());
  }
  auto again = tethra::Listen("127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(again.ok()) << again.error().message();
}

}  // namespace
}  // namespace ambrel::relaymint
