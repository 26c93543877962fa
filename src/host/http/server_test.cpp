#include "host/http/server.h"

#include "host/http/client_test.h"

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

// --- the router and paths, without sockets ---

TEST(Router, PatternsMatchWholeSegmentsInOrder) {
  Router r;
  r.Handle("/api/debug/screen/", nullptr);
  r.Handle("/api/debug/download/{mode}/{addr}/{size}", nullptr);
  r.Handle("/{file:.*}", nullptr);
  r.Handle("/", nullptr);
  struct Case {
    const char* path;
    const char* pattern;
    std::map<std::string, std::string> vars;
  } cases[] = {
      {"/api/debug/screen/", "/api/debug/screen/", {}},
      {"/api/debug/screen", "/{file:.*}", {{"file", "api/debug/screen"}}},
      {"/api/debug/download/txt/$0300/10", "/api/debug/download/{mode}/{addr}/{size}",
       {{"mode", "txt"}, {"addr", "$0300"}, {"size", "10"}}},
      {"/api/debug/download/txt/$0300/", "/{file:.*}", {{"file", "api/debug/download/txt/$0300/"}}},
      {"/", "/{file:.*}", {{"file", ""}}},
      {"/js/ws.js", "/{file:.*}", {{"file", "js/ws.js"}}},
  };
  for (const auto& c : cases) {
    const auto m = r.Find(c.path);
    ASSERT_TRUE(m) << c.path;
    EXPECT_EQ(m->route->pattern, c.pattern) << c.path;
    EXPECT_EQ(m->vars, c.vars) << c.path;
  }
  Router literal;
  literal.Handle("/a", nullptr);
  EXPECT_FALSE(literal.Find("/a/"));
  EXPECT_FALSE(literal.Find("/ab"));
}

TEST(Router, MalformedPatternsAreRefused) {
  for (const char* p : {"", "a", "/x{a}", "/{a}x", "/{a:[0-9]+}", "/{a:.*}/b", "/{}"}) {
    Router r;
    EXPECT_THROW(r.Handle(p, nullptr), std::invalid_argument) << p;
  }
}

TEST(Paths, DecodeCleanAndEncode) {
  EXPECT_EQ(DecodePath("/a%20b/%2e%2E"), "/a b/..");
  EXPECT_FALSE(DecodePath("/a%2"));
  EXPECT_FALSE(DecodePath("/a%zz"));
  EXPECT_FALSE(DecodePath("/a%00"));
  const std::pair<const char*, const char*> clean[] = {
      {"/", "/"},           {"/x", "/x"},     {"/../x", "/x"},   {"/a/../../x", "/x"}, {"/a//b", "/a/b"},
      {"/a/./b/", "/a/b/"}, {"/a/b/..", "/a/"}, {"//", "/"},      {"/a/.", "/a/"},      {"/screen/", "/screen/"},
  };
  for (const auto& [in, out] : clean) EXPECT_EQ(CleanPath(in), out) << in;
  EXPECT_EQ(EncodePath("/a b/$0300/%?#"), "/a%20b/$0300/%25%3F%23");
}

TEST(Hosts, LoopbackRuleAndOrigins) {
  for (const char* h : {"localhost", "localhost:9502", "127.0.0.1:9502", "[::1]:9502", "LOCALHOST"}) {
    EXPECT_TRUE(IsLoopbackHost(h)) << h;
  }
  for (const char* h : {"", "evil.example", "localhost.evil.example:9502", "127.0.0.2", "[::2]:1"}) {
    EXPECT_FALSE(IsLoopbackHost(h)) << h;
  }
  EXPECT_TRUE(HostRuleFor("0.0.0.0")("anything"));
  EXPECT_FALSE(HostRuleFor("")("evil.example"));
  EXPECT_TRUE(HostRuleFor("192.168.1.5")("192.168.1.5:9502"));
  EXPECT_TRUE(HostRuleFor("192.168.1.5")("localhost"));
  EXPECT_FALSE(HostRuleFor("192.168.1.5")("evil.example"));
  EXPECT_TRUE(SameOrigin("http://localhost:9502", "localhost:9502"));
  EXPECT_FALSE(SameOrigin("http://evil.example", "localhost:9502"));
  EXPECT_FALSE(SameOrigin("null", "localhost:9502"));
}

// --- over real loopback sockets ---

using testing::Connect;
using testing::Exchange;
using testing::ReadToEnd;
using testing::Send;
using testing::WsClient;

std::string Get(int port, const std::string& target, const std::string& extra = "") {
  return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n");
}

bool StartsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
bool Has(const std::string& s, const std::string& p) { return s.find(p) != std::string::npos; }

std::unique_ptr<Server> StartOrFail(Router router, ServerOptions options = {}) {
  auto s = Server::Start("", 0, std::move(router), std::move(options));
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message());
  return s.ok() ? std::move(s).value() : nullptr;
}

Router EchoRouter() {
  Router r;
  r.Handle("/echo/{word}", [](const Request& q) {
    return Response::Text(200, q.method + " " + q.path + " " + q.Var("word") + " ?" + q.query + " [" + q.body + "]");
  });
  RouteOptions upload;
  upload.methods = {"POST"};
  upload.bodyLimit = 16;
  upload.tooLarge = Response::Text(507, "File data too large");
  r.Handle("/upload", [](const Request& q) { return Response::Text(200, "got " + std::to_string(q.body.size())); },
           upload);
  return r;
}

TEST(Server, RoutesRedirectsAndErrors) {
  auto server = StartOrFail(EchoRouter());
  ASSERT_TRUE(server);
  const int port = server->Port();

  std::string r = Get(port, "/echo/hi?x=1");
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 200 OK\r\n")) << r;
  EXPECT_TRUE(Has(r, "GET /echo/hi hi ?x=1 []")) << r;

  r = Get(port, "/echo/a%20b");
  EXPECT_TRUE(Has(r, "/echo/a b a b")) << r;

  // Unclean paths, also when spelled with escapes, move to their clean form.
  for (const auto& [target, location] : std::vector<std::pair<std::string, std::string>>{
           {"/../x", "/x"}, {"/a//b?q=1", "/a/b?q=1"}, {"/echo/%2e%2e/x", "/x"}, {"/echo/./a%20b", "/echo/a%20b"}}) {
    r = Get(port, target);
    EXPECT_TRUE(StartsWith(r, "HTTP/1.1 301 Moved Permanently\r\n")) << target << "\n" << r;
    EXPECT_TRUE(Has(r, "Location: " + location + "\r\n")) << target << "\n" << r;
  }

  r = Get(port, "/nothing");
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 404 Not Found\r\n")) << r;

  r = Get(port, "/upload");
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 405 Method Not Allowed\r\n")) << r;
  EXPECT_TRUE(Has(r, "Allow: POST\r\n")) << r;
  EXPECT_TRUE(Has(r, "Content-Length: 0\r\n")) << r;

  for (const char* bad : {"GET http://x/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "GET /a%zz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                          "NONSENSE\r\n\r\n"}) {
    r = Exchange(port, bad);
    EXPECT_TRUE(StartsWith(r, "HTTP/1.1 400 Bad Request\r\n")) << bad << "\n" << r;
  }

  r = Exchange(port, "HEAD /echo/hi HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 200 OK\r\n")) << r;
  EXPECT_FALSE(Has(r, "GET")) << r;
}

TEST(Server, HostAndOriginRules) {
  auto server = StartOrFail(EchoRouter());
  ASSERT_TRUE(server);
  const int port = server->Port();
  for (const char* host : {"localhost", "localhost:1", "127.0.0.1", "[::1]:9502"}) {
    const std::string r = Exchange(port, std::string("GET /echo/a HTTP/1.1\r\nHost: ") + host + "\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(StartsWith(r, "HTTP/1.1 200 OK\r\n")) << host << "\n" << r;
  }
  for (const char* host : {"evil.example", "127.0.0.1.evil.example", ""}) {
    const std::string r = Exchange(port, std::string("GET /echo/a HTTP/1.1\r\nHost: ") + host + "\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(StartsWith(r, "HTTP/1.1 403 Forbidden\r\n")) << host << "\n" << r;
  }
  std::string r = Get(port, "/echo/a", "Origin: http://evil.example\r\n");
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 403 Forbidden\r\n")) << r;
  r = Get(port, "/echo/a", "Origin: http://127.0.0.1\r\n");
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 200 OK\r\n")) << r;
}

TEST(Server, BodyCapsAndKeepAlive) {
  auto server = StartOrFail(EchoRouter());
  ASSERT_TRUE(server);
  const int port = server->Port();
  const auto post = [&](const std::string& body, const std::string& extra = "") {
    return Exchange(port, "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body);
  };
  std::string r = post(std::string(16, 'x'));
  EXPECT_TRUE(Has(r, "got 16")) << r;
  r = post(std::string(17, 'x'));
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 507 Insufficient Storage\r\n")) << r;
  EXPECT_TRUE(Has(r, "File data too large")) << r;
  // Announced too large with 100-continue: refused before the body is sent.
  r = Exchange(port, "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 99999\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 507")) << r;
  // A chunked body is capped as it arrives.
  r = Exchange(port, "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" +
                         std::string(16, 'y') + "\r\n1\r\nz\r\n0\r\n\r\n");
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 507")) << r;
  // 100-continue within the cap: the server invites the body.
  r = post("abc", "Expect: 100-continue\r\n");
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 100 Continue\r\n")) << r;
  EXPECT_TRUE(Has(r, "got 3")) << r;

  // Two requests on one connection.
  const int fd = Connect(port);
  Send(fd, "GET /echo/one HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /echo/two HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  r = ReadToEnd(fd);
  ::close(fd);
  EXPECT_TRUE(Has(r, "/echo/one one")) << r;
  EXPECT_TRUE(Has(r, "/echo/two two")) << r;
}

TEST(Server, ASlowClientOrAWaitingHandlerHoldsOnlyItself) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  Router r = EchoRouter();
  r.Handle("/wait", [&](const Request&) {
    std::unique_lock<std::mutex> l(mu);
    cv.wait_for(l, 30s, [&] { return release; });
    return Response::Text(200, "waited");
  });
  ServerOptions o;
  o.headerTimeout = 300ms;
  auto server = StartOrFail(std::move(r), o);
  ASSERT_TRUE(server);
  const int port = server->Port();

  const int slow = Connect(port);
  Send(slow, "GET /echo/slow HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  const int waiting = Connect(port);
  Send(waiting, "GET /wait HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(Has(Get(port, "/echo/fast"), "fast"));
  // The trickling client is closed without an answer once its time is up.
  EXPECT_EQ(ReadToEnd(slow), "");
  ::close(slow);
  {
    std::lock_guard<std::mutex> l(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(Has(ReadToEnd(waiting), "waited"));
  ::close(waiting);
}

TEST(Server, ListensOnBothLoopbacksOnlyAndSaysWhenThePortIsTaken) {
  auto server = StartOrFail(EchoRouter());
  ASSERT_TRUE(server);
  const int port = server->Port();
  const int v6 = Connect(port, AF_INET6);
  if (v6 >= 0) {  // hosts without IPv6 have no ::1 to listen on
    Send(v6, "GET /echo/six HTTP/1.1\r\nHost: [::1]\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(Has(ReadToEnd(v6), "six"));
    ::close(v6);
  }
  auto again = Server::Start("", port, EchoRouter());
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(Has(again.error().message(), "cannot listen on 127.0.0.1:" + std::to_string(port))) << again.error().message();
  auto bad = Server::Start("not-an-address", 0, EchoRouter());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "cannot listen on \"not-an-address\": not an IP address");

  server->Stop();
  EXPECT_LT(Connect(port), 0) << "still listening after Stop";
}

// --- WebSocket ---

namespace websocket = boost::beast::websocket;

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
  EXPECT_TRUE(evil.Open(port, "/ws", "http://evil.example")) << "a page of another origin must be refused";
  EXPECT_FALSE(Has(Get(port, "/ws"), "101")) << "a plain GET is no handshake";

  WsClient c;
  ASSERT_FALSE(c.Open(port, "/ws", "http://127.0.0.1:" + std::to_string(port)));
  for (const char* m : {"a", "b", "c"}) c.Write(m);
  for (const char* m : {"echo a", "echo b", "echo c"}) EXPECT_EQ(c.Read(), m);
  {
    std::unique_lock<std::mutex> l(mu);
    ASSERT_TRUE(cv.wait_for(l, 10s, [&] { return socket != nullptr; }));
  }
  // Many threads send at once; every text arrives whole.
  std::vector<std::thread> senders;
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
  EXPECT_FALSE(socket->IsOpen());
  EXPECT_FALSE(socket->Send("late")) << "a closed socket drops what is sent";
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
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!refused && std::chrono::steady_clock::now() < until) refused = !socket->Send(big);
  EXPECT_TRUE(refused);
  socket->Close();
  EXPECT_FALSE(socket->IsOpen());
  server->Stop();
  EXPECT_FALSE(socket->Send("after stop"));
}

}  // namespace
}  // namespace ambrel::http
