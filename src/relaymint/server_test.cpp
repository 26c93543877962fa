#include "relaymint/server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "fmt/console.h"
#include "relaymint/testclient_test.h"
#include "testsupport/source_dir.h"
#include "tethra/line_io.h"
#include "tethra/peer_test.h"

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
  auto readLine = [](tethra::Conn& c, tethra::LineBuffer& buf) {
    for (int i = 0; i < 100; ++i) {
      auto r = tethra::ReadLineWithTimeout(c, {}, buf);
      if (r.line || r.error) return r.line.value_or(Bytes{'!'});
    }
    return Bytes{'?'};
  };
  tethra::LineBuffer ba, bb;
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


// A client on a tethra connection: says hello, reads lines.

TEST(RelayServer, OwnershipPassesByJoinOrder) {
  RunningServer rs;
  rs.server.SetCallbacks([](const std::string&) {}, [] {});
  int port = rs.Start();
  std::vector<std::unique_ptr<TestClient>> cs;
  for (const char* name : {"m", "z", "a"}) {
    cs.push_back(std::make_unique<TestClient>(port, name));
    ASSERT_EQ(cs.back()->Line(), Bytes{'H'}) << name;
    ASSERT_TRUE(Eventually([&] { return rs.server.HasClient(name); }));
  }
  EXPECT_EQ(rs.server.Owner(), "m");
  // The owner leaves: the next is the one connected longest, not "a".
  cs[0]->Send(Bytes{'K'});
  EXPECT_TRUE(Eventually([&] { return rs.server.Owner() == "z"; })) << rs.server.Owner();
  cs[1]->conn->Close();
  EXPECT_TRUE(Eventually([&] { return rs.server.Owner() == "a"; })) << rs.server.Owner();
}

TEST(RelayServer, NamesAreCleanedAndCaseVariantsRefused) {
  RunningServer rs;
  rs.server.SetCallbacks([](const std::string&) {}, [] {});
  int port = rs.Start();
  TestClient alice(port, "  Alice ");
  ASSERT_EQ(alice.Line(), Bytes{'H'});
  EXPECT_TRUE(Eventually([&] { return rs.server.HasClient("Alice"); }));
  // Each of these would have been a second client beside Alice.
  for (std::string name : {"alice", "ALICE", "Alice ", "Alice\t", "\xff\xfe", "Al\xc3", " "}) {
    TestClient other(port, name);
    EXPECT_EQ(other.Line(), Bytes{'!'}) << name;
  }
  EXPECT_EQ(rs.server.ClientNames(), std::vector<std::string>{"Alice"});
  TestClient bob(port, "Bob\xc3\xa9");
  EXPECT_EQ(bob.Line(), Bytes{'H'});
}

TEST(RelayServer, AClientThatNeverReadsIsDroppedWhenItsQueueIsFull) {
  RunningServer rs;
  std::atomic<int> leaves{0};
  rs.server.SetCallbacks([](const std::string&) {}, [&] { ++leaves; });
  int port = rs.Start();
  TestClient sleeper(port, "sleeper");
  ASSERT_EQ(sleeper.Line(), Bytes{'H'});
  TestClient reader(port, "reader");
  ASSERT_EQ(reader.Line(), Bytes{'H'});
  // 48 MB to a client that reads nothing: the kernel's buffers take a few,
  // the queue 16 MB, then the client is dropped and its queue freed. The
  // reader keeps up and stays.
  std::atomic<bool> done{false};
  std::atomic<std::size_t> got{0};
  std::thread drain([&] {
    std::vector<std::uint8_t> sink(1u << 16);
    while (!done) got += reader.conn->Read(sink, 50ms).n;
  });
  Bytes big(1u << 20, 'x');
  big[0] = 'Z';
  // Paced by the reader, so that only the sleeper falls behind.
  for (std::size_t i = 0; i < 48 && rs.server.HasClient("sleeper"); ++i) {
    rs.server.Broadcast(big);
    for (int wait = 0; wait < 3000 && got < i * big.size(); ++wait) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(Eventually([&] { return !rs.server.HasClient("sleeper"); }));
  EXPECT_TRUE(rs.server.HasClient("reader"));
  EXPECT_TRUE(Eventually([&] { return leaves.load() == 1; }));
  done = true;
  reader.conn->Close();
  drain.join();
}

TEST(RelayServer, WhenAllQueuesTogetherPassTheLimitTheFullestClientIsDropped) {
  RunningServer rs;
  // Far below one client's own limit (16 MB), so only the total can drop one.
  rs.server.SetTotalQueueLimit(1u << 20);
  int port = rs.Start();
  TestClient a(port, "a");
  ASSERT_EQ(a.Line(), Bytes{'H'});
  TestClient b(port, "b");
  ASSERT_EQ(b.Line(), Bytes{'H'});
  Bytes chunk(1u << 16, 'x');
  chunk[0] = 'Z';
  std::size_t sent = 0;
  // Neither client reads: once the kernel's buffers are full, both queues
  // grow together until their sum passes the limit.
  while (sent < kClientQueueBytes && rs.server.HasClient("a") && rs.server.HasClient("b")) {
    rs.server.Broadcast(chunk);
    sent += chunk.size();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_LT(sent, kClientQueueBytes) << "no client was dropped before one's own queue could be full";
  EXPECT_TRUE(Eventually([&] { return !rs.server.HasClient("a") || !rs.server.HasClient("b"); }));
}

TEST(RelayServer, VerboseOutputWritesAFewLinesForManyMessages) {
  RunningServer rs;
  int port = rs.Start();
  TestClient reader(port, "reader");
  ASSERT_EQ(reader.Line(), Bytes{'H'});
  fmt::SetConsoleVerbose(true);
  testing::internal::CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  constexpr int kMessages = 500;
  for (int i = 0; i < kMessages; ++i) rs.server.Broadcast(Bytes{'Z'});
  int got = 0;
  while (got < kMessages && reader.Line() == Bytes{'Z'}) ++got;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  const std::string out = testing::internal::GetCapturedStdout();
  fmt::SetConsoleVerbose(false);
  EXPECT_EQ(got, kMessages);
  // Each kind of per-message line shows at most once a second.
  auto count = [&](std::string_view text) {
    int n = 0;
    for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_GE(count("msg on client queue"), 1) << out;
  EXPECT_LE(count("msg on client queue"), seconds + 2) << out;
  EXPECT_LE(count("Send bytes client"), seconds + 2) << out;
}

// ---- Many clients against a process short of descriptors ----

// Set in the child process only: its descriptor limit.
const char* kChildLimit = "AMBREL_RELAY_CHILD_NOFILE";

// The child: lowers its descriptor limit, serves a relay, prints its port
// and answers the parent's commands on standard input ('n': the number of
// clients; anything else or the end: stop).
TEST(RelayServerChild, Serve) {
  const char* limit = std::getenv(kChildLimit);
  if (!limit) GTEST_SKIP() << "runs as the child of ManyClientsOnFewDescriptors";
  rlimit rl{};
  rl.rlim_cur = rl.rlim_max = std::strtoul(limit, nullptr, 10);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);
  RunningServer rs;
  rs.server.SetCallbacks([](const std::string&) {}, [] {});
  int port = rs.Start();
  std::printf("port %d\n", port);
  std::fflush(stdout);
  char cmd = 0;
  while (::read(0, &cmd, 1) == 1 && cmd == 'n') {
    std::printf("clients %zu\n", rs.server.ClientNames().size());
    std::fflush(stdout);
  }
}

class ChildRelay {
 public:
  ChildRelay(int limit, const std::string& log) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 2);
      for (int f : {in[0], in[1], out[0], out[1], fd}) ::close(f);
      ::setenv(kChildLimit, std::to_string(limit).c_str(), 1);
      ::execl("/proc/self/exe", "relay-child", "--gtest_filter=RelayServerChild.Serve", nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = ::fdopen(out[0], "r");
    char line[64] = {};
    while (std::fgets(line, sizeof line, fromChild_))
      if (std::sscanf(line, "port %d", &port) == 1) break;
  }
  ~ChildRelay() {
    ::close(toChild_);
    if (fromChild_) std::fclose(fromChild_);
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  int Clients() {
    EXPECT_EQ(::write(toChild_, "n", 1), 1);
    char line[64] = {};
    int n = -1;
    while (std::fgets(line, sizeof line, fromChild_))
      if (std::sscanf(line, "clients %d", &n) == 1) break;
    return n;
  }
  // Ends the child; true when it was alive to the end and exited cleanly.
  bool End() {
    ::close(toChild_);
    toChild_ = -1;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  int port = 0;
  int status = -1;

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  FILE* fromChild_ = nullptr;
};

// A plain socket: the parent holds hundreds, more than an asio connection
// each would allow.
int ConnectAndHello(int port, const std::string& name) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  std::string hello = "F" + name + "\r\n";
  EXPECT_EQ(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), ssize_t(hello.size()));
  return fd;
}

// The first line (or "EOF") of each socket that answers before the sockets
// have all been quiet for `quiet`; unanswered ones are absent.
std::map<int, std::string> FirstLines(const std::vector<int>& fds, std::chrono::milliseconds quiet) {
  std::map<int, std::string> got, partial;
  for (;;) {
    std::vector<pollfd> p;
    for (int fd : fds)
      if (!got.contains(fd)) p.push_back({fd, POLLIN, 0});
    if (p.empty() || ::poll(p.data(), p.size(), int(quiet.count())) <= 0) return got;
    for (auto& e : p) {
      if (!(e.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[256];
      ssize_t n = ::recv(e.fd, buf, sizeof buf, 0);
      if (n <= 0) {
        got[e.fd] = "EOF";
        continue;
      }
      partial[e.fd].append(buf, std::size_t(n));
      if (auto end = partial[e.fd].find("\r\n"); end != std::string::npos)
        got[e.fd] = partial[e.fd].substr(0, end);
    }
  }
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(RelayServer, ManyClientsOnFewDescriptors) {
  // 300 clients against 256 descriptors: past the cap they are refused; at
  // 48 descriptors accepting fails first, and they wait in the backlog.
  // A child that died must fail the test, not end it by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<int> limits{256};
#ifndef AMBREL_UBSAN
  limits.push_back(48);  // see CMakeLists.txt: not with the UB checker
#endif
  for (int limit : limits) {
    const std::string log = ::testing::TempDir() + "relay_child_" + std::to_string(limit) + ".log";
    ChildRelay child(limit, log);
    ASSERT_GT(child.port, 0) << limit;
    std::vector<int> fds;
    for (int i = 0; i < 300; ++i) {
      int fd = ConnectAndHello(child.port, "c" + std::to_string(i));
      ASSERT_GE(fd, 0) << limit << ": client " << i;
      fds.push_back(fd);
    }
    auto first = FirstLines(fds, 3s);
    std::vector<int> welcomed;
    int refused = 0;
    for (int fd : fds) {
      auto it = first.find(fd);
      if (it == first.end()) continue;
      if (it->second == "H") welcomed.push_back(fd);
      else if (it->second.rfind("relay full", 0) == 0) ++refused;
    }
    if (limit == 256) {
      EXPECT_EQ(welcomed.size(), kMaxClients);
      EXPECT_EQ(refused, 300 - int(kMaxClients));
      EXPECT_NE(Slurp(log).find("refused a connection: 100 clients are connected"), std::string::npos);
    } else {
      EXPECT_GT(welcomed.size(), 10u);
      EXPECT_LT(welcomed.size(), 48u);
      EXPECT_NE(Slurp(log).find("accepting a connection failed"), std::string::npos);
    }
    // The first ones are still served.
    ASSERT_FALSE(welcomed.empty());
    ASSERT_EQ(::send(welcomed[0], "I\r\n", 3, MSG_NOSIGNAL), 3);
    EXPECT_EQ(FirstLines({welcomed[0]}, 10s)[welcomed[0]], "J") << limit;
    EXPECT_EQ(child.Clients(), int(welcomed.size()));

    // When they leave, others are served again.
    for (int fd : welcomed) ::close(fd);
    for (int fd : welcomed) fds.erase(std::find(fds.begin(), fds.end(), fd));
    std::vector<int> late;
    if (limit == 256) {
      auto deadline = std::chrono::steady_clock::now() + 30s;
      while (child.Clients() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
      for (int i = 0; i < 20; ++i) late.push_back(ConnectAndHello(child.port, "late" + std::to_string(i)));
    } else {
      late = fds;  // those waiting in the backlog are accepted now
    }
    auto again = FirstLines(late, 5s);
    int served = 0;
    for (auto& [fd, line] : again) served += line == "H";
    EXPECT_GE(served, limit == 256 ? 20 : 10) << limit;
    if (limit != 256) {
      // A run of failed accepts is logged when it starts and when it ends
      // (with its count), not every time the accept is tried again. The
      // relay may write the end's line just after it answers the clients.
      std::string text = Slurp(log);
      for (auto deadline = std::chrono::steady_clock::now() + 10s;
           text.find("accepting works again after") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline;
           text = Slurp(log))
        std::this_thread::sleep_for(10ms);
      auto count = [&](const std::string& what) {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
      };
      const int starts = count("accepting a connection failed"), ends = count("accepting works again after");
      EXPECT_GE(ends, 1);
      EXPECT_LE(starts, ends + 1);
    }
    for (int fd : fds) ::close(fd);
    if (limit == 256)
      for (int fd : late) ::close(fd);
    EXPECT_TRUE(child.End()) << limit << ": the relay process did not live to the end";
  }
}

}  // namespace
}  // namespace ambrel::relaymint
