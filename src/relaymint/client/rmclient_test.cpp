#include "relaymint/client/rmclient.h"

#include <gtest/gtest.h>

#include <thread>

#include "relaymint/server.h"
#include "tethra/line_io.h"

namespace ambrel::client {
namespace {

using namespace std::chrono_literals;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Steps the client until pred holds or it gives up.
template <class P>
bool StepUntil(RMClient& c, P pred, int maxSteps = 400) {
  for (int i = 0; i < maxSteps; ++i) {
    if (pred()) return true;
    if (!c.Do()) return pred();
  }
  return pred();
}

// A relay server on a free loopback port, run on its own thread.
struct LocalRelay {
  LocalRelay() {
    runner = std::thread([this] { server.Run(); });
    while (server.Port() == 0) std::this_thread::sleep_for(2ms);
  }
  ~LocalRelay() {
    server.Stop();
    runner.join();
  }
  // A client of this relay under the name, not yet stepped.
  void Aim(RMClient& c, const std::string& name) const {
    c.Host = "127.0.0.1";
    c.Service = ":" + std::to_string(server.Port());
    c.Name = name;
  }
  relaymint::Server server{"127.0.0.1:0", {}};
  std::thread runner;
};

TEST(RMClient, StateNames) {
  EXPECT_EQ(String(ClientState::NewConnection), "New Connection");
  EXPECT_EQ(String(ClientState::WaitingForWelcome), "Waiting for welcome");
  EXPECT_EQ(String(ClientState::DisconnectedByRequest), "Disconnected by request");
  EXPECT_EQ(String(ClientState::ProtocolError), "Protocol error");
  EXPECT_EQ(ClientStateName(11), "Unknown");
  EXPECT_EQ(ClientStateName(-1), "Unknown");
}

TEST(RMClient, TalksToTheRelayServer) {
  LocalRelay relay;
  auto& server = relay.server;
  RMClient c;
  relay.Aim(c, "me");
  int connects = 0;
  c.OnConnect = [&] { ++connects; };
  std::vector<Bytes> zs;
  c.CustomHandler['Z'] = [&](RMClient&, const Bytes& m) { zs.push_back(m); };
  ASSERT_TRUE(StepUntil(c, [&] { return c.State() == ClientState::Connected; }));
  EXPECT_TRUE(c.Connected());
  EXPECT_EQ(connects, 1);
  EXPECT_TRUE(server.HasClient("me"));

  // Our own broadcast comes back; escaping is undone on the way.
  c.Outgoing.Push(Bytes{'X', 0x0D, 0x0A, 0xFF});
  std::optional<Bytes> got;
  ASSERT_TRUE(StepUntil(c, [&] { return (got = c.Incoming.TryPop()).has_value(); }));
  EXPECT_EQ(*got, (Bytes{'X', 0x0D, 0x0A, 0xFF}));

  server.Broadcast(B("Zq"));
  ASSERT_TRUE(StepUntil(c, [&] { return !zs.empty(); }));
  EXPECT_EQ(zs[0], B("Zq"));

  // 'L' asks for a ping; the server's 'J' keeps us connected.
  server.Broadcast(B("L"));
  for (int i = 0; i < 10; ++i) c.Do();
  EXPECT_EQ(c.State(), ClientState::Connected);
  EXPECT_EQ(c.Incoming.Size(), 0u);

  server.Broadcast(B("K"));
  ASSERT_TRUE(StepUntil(c, [&] { return c.State() == ClientState::ShutdownRequested; }));
  EXPECT_FALSE(c.Connected());
  EXPECT_TRUE(c.Do());   // closes
  EXPECT_FALSE(c.Do());  // finished
  EXPECT_FALSE(c.Do());
}

TEST(RMClient, ReadsALongLineInTimeProportionalToItsLength) {
  // 32 MB once took 45 s (every read searched the whole line again) and
  // once ended in a crash that did not recur: here under the sanitizers.
  LocalRelay relay;
  auto& server = relay.server;
  RMClient c;
  relay.Aim(c, "long");
  ASSERT_TRUE(StepUntil(c, [&] { return c.State() == ClientState::Connected; }));
  Bytes big(32u << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + 1);
  big[0] = 'X';
  server.Broadcast(big);
  std::optional<Bytes> got;
  // Each step reads at most 64 KB: 32 MB, escaped, takes some 700 steps.
  ASSERT_TRUE(StepUntil(c, [&] { return (got = c.Incoming.TryPop()).has_value(); }, 3000))
      << String(c.State()) << " " << c.Tries();
  EXPECT_EQ(got->size(), big.size());
  EXPECT_TRUE(*got == big);
  server.Broadcast(B("Xafter"));
  ASSERT_TRUE(StepUntil(c, [&] { return (got = c.Incoming.TryPop()).has_value(); }));
  EXPECT_EQ(*got, B("Xafter"));
}

TEST(RMClient, GivesUpAfterTenFailedDials) {
  auto probe = tethra::Listen("127.0.0.1:0");
  ASSERT_TRUE(probe.ok());
  int port = (*probe)->Port();
  (*probe)->Close();
  tethra::FakeClock clock;
  RMClient c(clock);
  c.Host = "127.0.0.1";
  c.Service = ":" + std::to_string(port);
  std::vector<ClientState> states;
  int steps = 0;
  while (c.Do() && steps < 100) {
    states.push_back(c.State());
    ++steps;
  }
  EXPECT_EQ(c.Tries(), 10);
  EXPECT_EQ(c.State(), ClientState::DisconnectedByRequest);
  // 0 -> 1, then (1 -> 2, 2 -> 1) nine times, the tenth 1 -> 3, 3 -> 9.
  EXPECT_EQ(steps, 1 + 9 * 2 + 1 + 1);
  EXPECT_EQ(states[states.size() - 2], ClientState::SocketFailure);
}

TEST(RMClient, AServerThatNeverWelcomesCountsAsAFailedTry) {
  // The listener's backlog takes the dial and the hello; nothing answers.
  auto l = tethra::Listen("127.0.0.1:0");
  ASSERT_TRUE(l.ok());
  tethra::FakeClock clock;
  RMClient c(clock);
  c.Host = "127.0.0.1";
  c.Service = ":" + std::to_string((*l)->Port());
  ASSERT_TRUE(StepUntil(c, [&] { return c.State() == ClientState::WaitingForWelcome; }));
  for (int i = 0; i < 3; ++i) c.Do();
  EXPECT_EQ(c.State(), ClientState::WaitingForWelcome) << "within the wait";
  clock.Advance(5s);
  c.Do();
  EXPECT_EQ(c.State(), ClientState::WaitingForRetry);
  EXPECT_EQ(c.Tries(), 1);
}

// A hand-made server that answers the hello with the given bytes.
void WelcomeWith(tethra::Listener& l, Bytes answer, Bytes& hello) {
  auto conn = l.Accept(5s);
  ASSERT_TRUE(conn.ok());
  tethra::LineBuffer buf;
  for (int i = 0; i < 100; ++i) {
    auto r = tethra::ReadLineWithTimeout(**conn, {}, buf);
    if (r.line) {
      hello = *r.line;
      break;
    }
  }
  (*conn)->Write(answer, 1s);
  std::this_thread::sleep_for(300ms);
}

TEST(RMClient, WelcomeHandling) {
  struct Case {
    Bytes answer;
    ClientState end;
  } cases[] = {
      {B("H\r\nZabc\r\n"), ClientState::Connected},
      {B("Xno\r\n"), ClientState::DisconnectedByRequest},
  };
  for (const auto& cs : cases) {
    auto l = tethra::Listen("127.0.0.1:0");
    ASSERT_TRUE(l.ok());
    Bytes hello;
    std::thread srv([&] { WelcomeWith(**l, cs.answer, hello); });
    RMClient c;
    c.Host = "127.0.0.1";
    c.Service = ":" + std::to_string((*l)->Port());
    c.Name = "na\x0dme";
    EXPECT_TRUE(StepUntil(c, [&] {
      return c.State() == ClientState::Connected ||
             c.State() == ClientState::DisconnectedByRequest;
    }));
    EXPECT_EQ(c.State(), cs.end);
    if (cs.end == ClientState::Connected) {
      // The line after the welcome is handled by the next step.
      EXPECT_EQ(c.Incoming.Size(), 0u);
      c.Do();
      EXPECT_EQ(c.Incoming.TryPop(), B("Zabc"));
    }
    srv.join();
    EXPECT_EQ(hello, (Bytes{'F', 'n', 'a', 0xFF, 0x8D, 'm', 'e'}));
  }
}

}  // namespace
}  // namespace ambrel::client
