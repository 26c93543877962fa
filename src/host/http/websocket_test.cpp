// The server's WebSocket, over real loopback sockets.
#include "host/http/server.h"

#include "host/http/loopback_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace ambrel::http {
namespace {

using namespace std::chrono_literals;
using namespace testing;

namespace websocket = boost::beast::websocket;

// Takes one connection through its whole life: handshake, echoes, sends from several threads, then
// the client's close. The route's callbacks run off the test's thread, so what they share with it
// is guarded by mu or atomic.
TEST(WebSocket, MessagesInOrderRepliesFromAnyThreadAndOneClose) {
  std::mutex mu;
  std::condition_variable cv;
  std::shared_ptr<WebSocket> socket;
  std::vector<std::string> got;
  std::atomic<int> closes{0};
  Router r;
  r.HandleWebSocket("/ws", [&](std::shared_ptr<WebSocket> s, const Request&) {
    {
      std::lock_guard<std::mutex> l(mu);
      socket = s;
    }
    cv.notify_all();
    WebSocketSession session;
    session.onMessage = [&, s](std::string text) {
      {
        std::lock_guard<std::mutex> l(mu);
        got.push_back(text);
      }
      s->Send("echo " + text);
    };
    session.onClose = [&] {
      closes++;
      cv.notify_all();
    };
    return session;
  });
  auto server = StartOrFail(std::move(r));
  ASSERT_TRUE(server);
  const int port = server->Port();

  WsClient evil;
  // Open returns an error that is true when the handshake failed, so a refusal is EXPECT_TRUE here
  // and a success is ASSERT_FALSE below.
  EXPECT_TRUE(evil.Open(port, "/ws", "http://evil.example")) << "a page of another origin must be refused";
  EXPECT_FALSE(Has(Get(port, "/ws"), "101")) << "a plain GET is no handshake";

  WsClient c;
  ASSERT_FALSE(c.Open(port, "/ws", "http://127.0.0.1:" + std::to_string(port)));
  // All three are written before any echo is read; the echoes still come in order because the
  // server reads a message only after onMessage has returned for the one before.
  for (const char* m : {"a", "b", "c"}) c.Write(m);
  for (const char* m : {"echo a", "echo b", "echo c"}) EXPECT_EQ(c.Read(), m);
  {
    std::unique_lock<std::mutex> l(mu);
    ASSERT_TRUE(cv.wait_for(l, 10s, [&] { return socket != nullptr; }));
  }
  // Many threads send at once; every text arrives whole.
  std::vector<std::thread> senders;
  // Four threads send 50 texts each, 200 in all, filled with k, l, m or n by thread. Nothing is
  // read until they have joined, so the queue and the socket buffers together must take up to
  // 200,000 bytes of text without a refusal.
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) EXPECT_TRUE(socket->Send(std::string(1000, static_cast<char>('k' + t))));
    });
  }
  for (auto& t : senders) t.join();
  for (int i = 0; i < 200; ++i) {
    const std::string m = c.Read();
    ASSERT_EQ(m.size(), 1000u) << m;
    EXPECT_EQ(m.find_first_not_of(m[0]), std::string::npos);
  }
  c.ws.close(websocket::close_code::normal);
  std::unique_lock<std::mutex> l(mu);
  EXPECT_TRUE(cv.wait_for(l, 10s, [&] { return closes == 1; }));
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
  // Finish fails the queue before it runs onClose, so once closes is 1 the socket already reports
  // itself closed.
  EXPECT_FALSE(socket->IsOpen());
  EXPECT_FALSE(socket->Send("late")) << "a closed socket drops what is sent";
}

// The test client's read ends when nothing comes, so a test waiting for
// an answer that never comes fails instead of hanging.
TEST(WebSocket, TheTestClientsReadEndsWhenNothingComes) {
  Router r;
  r.HandleWebSocket("/ws", [](std::shared_ptr<WebSocket>, const Request&) { return WebSocketSession{}; });
  auto server = StartOrFail(std::move(r));
  ASSERT_TRUE(server);
  WsClient c;
  ASSERT_FALSE(c.Open(server->Port(), "/ws"));
  // The session has no callbacks and sends nothing, so the read can end only by its own limit of 1
  // s.
  EXPECT_EQ(c.Read(1s), "<timed out>");
}

TEST(WebSocket, APeerThatStopsReadingNeverBlocksTheSender) {
  std::shared_ptr<WebSocket> socket;
  std::mutex mu;
  std::condition_variable cv;
  Router r;
  r.HandleWebSocket("/ws", [&](std::shared_ptr<WebSocket> s, const Request&) {
    std::lock_guard<std::mutex> l(mu);
    socket = s;
    cv.notify_all();
    return WebSocketSession{};
  });
  ServerOptions o;
  o.socketQueueLimit = 8;
  auto server = StartOrFail(std::move(r), o);
  ASSERT_TRUE(server);
  WsClient c;
  ASSERT_FALSE(c.Open(server->Port(), "/ws"));
  {
    std::unique_lock<std::mutex> l(mu);
    ASSERT_TRUE(cv.wait_for(l, 10s, [&] { return socket != nullptr; }));
  }
  // The client reads nothing: the socket's buffers fill, then the queue, and
  // from then on sends are refused at once.
  const std::string big(64 * 1024, 'x');
  bool refused = false;
  // The 30 s bound ends the loop even if no Send is ever refused.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!refused && std::chrono::steady_clock::now() < until) refused = !socket->Send(big);
  EXPECT_TRUE(refused);
  // A write may still be stuck on the client that reads nothing; IsOpen must turn false at Close,
  // not when the queue has drained.
  socket->Close();
  EXPECT_FALSE(socket->IsOpen());
  server->Stop();
  EXPECT_FALSE(socket->Send("after stop"));
}

}  // namespace
}  // namespace ambrel::http
