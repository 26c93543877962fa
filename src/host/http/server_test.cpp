/*
 * Exercises the server by sending raw HTTP over sockets and matching pieces of the bytes that come
 * back. Each test starts its own server, with the shared echo router or one of its own, and asks
 * it for the port it got. Handlers and stream callbacks run on the server's threads, so state they
 * share with a test is guarded by a mutex, and the test waits for a condition or for bytes to
 * arrive before it checks. Such state is declared before the server, so it is still there while
 * the server shuts down.
 */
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

// Over real loopback sockets.

Router EchoRouter() {
  Router r;
  // Echoes each parsed part separately, so one match covers them all: "/echo/hi?x=1" gives "GET
  // /echo/hi hi ?x=1 []".
  r.Handle("/echo/{word}", [](const Request& q) {
    return Response::Text(200, q.method + " " + q.path + " " + q.Var("word") + " ?" + q.query + " [" + q.body + "]");
  });
  RouteOptions upload;
  upload.methods = {"POST"};
  // A tiny cap and a status other than the default 413, so the tests can tell the route's own
  // settings from the server's.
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

  // The escape is decoded before the route is matched, so both the path and the variable hold a
  // real space.
  r = Get(port, "/echo/a%20b");
  EXPECT_TRUE(Has(r, "/echo/a b a b")) << r;

  // Unclean paths, also when spelled with escapes, move to their clean form.
  for (const auto& [target, location] : std::vector<std::pair<std::string, std::string>>{
           {"/../x", "/x"}, {"/a//b?q=1", "/a/b?q=1"}, {"/echo/%2e%2e/x", "/x"}, {"/echo/./a%20b", "/echo/a%20b"}}) {
    // "/x" and "/a/b" have no route here and still redirect, because the path is cleaned before
    // the lookup. The new location is encoded again and keeps its query.
    r = Get(port, target);
    EXPECT_TRUE(StartsWith(r, "HTTP/1.1 301 Moved Permanently\r\n")) << target << "\n" << r;
    EXPECT_TRUE(Has(r, "Location: " + location + "\r\n")) << target << "\n" << r;
  }

  r = Get(port, "/nothing");
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 404 Not Found\r\n")) << r;

  // The route exists but takes only POST, hence 405 with an Allow header and not 404.
  r = Get(port, "/upload");
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 405 Method Not Allowed\r\n")) << r;
  EXPECT_TRUE(Has(r, "Allow: POST\r\n")) << r;
  EXPECT_TRUE(Has(r, "Content-Length: 0\r\n")) << r;

  for (const char* bad : {"GET http://x/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "GET /a%zz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                          "NONSENSE\r\n\r\n"}) {
    // Three ways to a 400: a target that does not begin with a slash, an escape that does not
    // decode, and a request line the parser itself rejects.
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
  // The port in a Host header is not compared: "localhost:1" passes whatever port the server
  // listens on.
  for (const char* host : {"localhost", "localhost:1", "127.0.0.1", "[::1]:9502"}) {
    const std::string r = Exchange(port, std::string("GET /echo/a HTTP/1.1\r\nHost: ") + host + "\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(StartsWith(r, "HTTP/1.1 200 OK\r\n")) << host << "\n" << r;
  }
  // The second name only starts like the loopback address, and the empty one names no host;
  // neither equals an admitted name.
  for (const char* host : {"evil.example", "127.0.0.1.evil.example", ""}) {
    const std::string r = Exchange(port, std::string("GET /echo/a HTTP/1.1\r\nHost: ") + host + "\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(StartsWith(r, "HTTP/1.1 403 Forbidden\r\n")) << host << "\n" << r;
  }
  // The Host header passes here, so the refusal comes from the Origin rule alone.
  std::string r = Get(port, "/echo/a", "Origin: http://evil.example\r\n");
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 403 Forbidden\r\n")) << r;
  r = Get(port, "/echo/a", "Origin: http://127.0.0.1\r\n");
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 200 OK\r\n")) << r;
}

TEST(Server, BodyCapsAndKeepAlive) {
  auto server = StartOrFail(EchoRouter());
  ASSERT_TRUE(server);
  const int port = server->Port();
  // Announces the body's true length, so an oversized body is refused by its Content-Length before
  // it is read.
  const auto post = [&](const std::string& body, const std::string& extra = "") {
    return Exchange(port, "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body);
  };
  // Sixteen bytes are exactly the cap and pass; the seventeenth below is what tips it over.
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
  // Chunk sizes are hexadecimal: "10" is 16 bytes, just the cap, and the next chunk's single byte
  // makes 17. With no Content-Length to judge by, the refusal can only come while reading.
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 507")) << r;
  // 100-continue within the cap: the server invites the body.
  r = post("abc", "Expect: 100-continue\r\n");
  EXPECT_TRUE(StartsWith(r, "HTTP/1.1 100 Continue\r\n")) << r;
  // The final answer follows the interim one on the same connection, so `r` holds both.
  EXPECT_TRUE(Has(r, "got 3")) << r;

  // Two requests on one connection.
  const int fd = Connect(port);
  // Both requests go out in one send, so bytes of the second may already be buffered while the
  // first is served and must not be lost between them. The second asks for a close, which ends the
  // read below.
  Send(fd, "GET /echo/one HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /echo/two HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  r = ReadToEnd(fd);
  ::close(fd);
  EXPECT_TRUE(Has(r, "/echo/one one")) << r;
  EXPECT_TRUE(Has(r, "/echo/two two")) << r;
}

// Holds two connections, one with an unfinished head and one inside a handler, and expects a third
// to be answered meanwhile.
TEST(Server, ASlowClientOrAWaitingHandlerHoldsOnlyItself) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  Router r = EchoRouter();
  r.Handle("/wait", [&](const Request&) {
    std::unique_lock<std::mutex> l(mu);
    // The wait is bounded so that a test failing before the release cannot block the server's
    // shutdown forever.
    cv.wait_for(l, 30s, [&] { return release; });
    return Response::Text(200, "waited");
  });
  ServerOptions o;
  o.headerTimeout = 300ms;
  auto server = StartOrFail(std::move(r), o);
  ASSERT_TRUE(server);
  const int port = server->Port();

  const int slow = Connect(port);
  // The blank line that ends the head is left out, so the header deadline keeps running.
  Send(slow, "GET /echo/slow HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  const int waiting = Connect(port);
  Send(waiting, "GET /wait HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(Has(Get(port, "/echo/fast"), "fast"));
  // The trickling client is closed without an answer once its time is up.
  EXPECT_EQ(ReadToEnd(slow), "");
  ::close(slow);
  {
    // Set under the mutex, so the handler cannot miss the change between testing `release` and
    // going to sleep.
    std::lock_guard<std::mutex> l(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(Has(ReadToEnd(waiting), "waited"));
  ::close(waiting);
}

TEST(Server, AStreamedReplySendsItsHeadAtOnceThenEachTextWholeUntilEitherSideEnds) {
  std::mutex mu;
  std::condition_variable cv;
  std::shared_ptr<EventStream> kept;
  int closes = 0;
  Router r;
  r.Handle("/events", [&](const Request&) {
    Response out;
    out.Set("Content-Type", "text/event-stream");
    out.stream = [&](std::shared_ptr<EventStream> s) {
      // A stream takes texts already inside its start callback; this one has to arrive after the
      // head.
      EXPECT_TRUE(s->Send("first\n\n"));
      {
        std::lock_guard<std::mutex> l(mu);
        kept = s;
      }
      cv.notify_all();
      // The returned callback reports the end of the stream, and counting its calls shows that it
      // runs once per stream.
      return EventStreamSession{[&] {
        std::lock_guard<std::mutex> l(mu);
        ++closes;
        cv.notify_all();
      }};
    };
    return out;
  });
  auto server = StartOrFail(std::move(r));
  ASSERT_TRUE(server);
  // Waits for a condition on the shared state, giving up after ten seconds; the predicate runs
  // with `mu` held.
  auto waitFor = [&](auto what) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, 10s, what);
  };

  // The server ends the stream: what was queued goes first, then the last chunk.
  int fd = Connect(server->Port());
  Send(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  std::string got = ReadUntil(fd, "first");
  EXPECT_TRUE(StartsWith(got, "HTTP/1.1 200 OK\r\n")) << got;
  EXPECT_TRUE(Has(got, "Content-Type: text/event-stream\r\n")) << got;
  EXPECT_TRUE(Has(got, "Transfer-Encoding: chunked\r\n")) << got;
  // Each text is a chunk of its own: "first" and two newlines are 7 bytes.
  EXPECT_TRUE(Has(got, "\r\n7\r\nfirst\n\n\r\n")) << got;
  ASSERT_TRUE(waitFor([&] { return kept != nullptr; }));
  EXPECT_TRUE(kept->Send("second"));
  // Closing right after a send must not drop "second". The stream refuses new texts at once, while
  // the queued one is still written.
  kept->Close();
  EXPECT_FALSE(kept->IsOpen());
  EXPECT_FALSE(kept->Send("too late"));
  got = ReadToEnd(fd);
  // Six bytes of "second", then the zero-length chunk that ends a chunked body.
  EXPECT_TRUE(Has(got, "6\r\nsecond\r\n0\r\n\r\n")) << got;
  EXPECT_FALSE(Has(got, "too late"));
  ::close(fd);
  // The callback also runs when the server's side ended the stream.
  EXPECT_TRUE(waitFor([&] { return closes == 1; }));

  // The peer ends it: the session hears of it once and sends go nowhere.
  {
    std::lock_guard<std::mutex> l(mu);
    // Cleared so that the next wait sees the second stream and not the first.
    kept = nullptr;
  }
  fd = Connect(server->Port());
  Send(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(Has(ReadUntil(fd, "first"), "first"));
  ASSERT_TRUE(waitFor([&] { return kept != nullptr; }));
  ::close(fd);
  // The count goes from 1 to 2. Waiting for it comes first because the server notices the peer's
  // close in its own time.
  EXPECT_TRUE(waitFor([&] { return closes == 2; }));
  EXPECT_FALSE(kept->IsOpen());
  EXPECT_FALSE(kept->Send("nobody"));

  // A stream left open when the server stops is cut loose, not kept alive.
  fd = Connect(server->Port());
  Send(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(Has(ReadUntil(fd, "first"), "first"));
  // Has to return although the stream is still open and its client connected.
  server->Stop();
  ::close(fd);
}

// A write's deadline is the write's: a stream that stays quiet for longer
// than it is not ended.
TEST(Server, AQuietStreamOutlivesTheWriteDeadline) {
  std::mutex mu;
  std::shared_ptr<EventStream> kept;
  Router r;
  r.Handle("/events", [&](const Request&) {
    Response out;
    out.stream = [&](std::shared_ptr<EventStream> s) {
      s->Send("first");
      std::lock_guard<std::mutex> l(mu);
      kept = s;
      // An empty session: this stream has nobody to tell when it ends.
      return EventStreamSession{};
    };
    return out;
  });
  ServerOptions o;
  o.writeTimeout = 200ms;
  auto server = StartOrFail(std::move(r), o);
  ASSERT_TRUE(server);
  const int fd = Connect(server->Port());
  Send(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(Has(ReadUntil(fd, "first"), "first"));
  // More than three write deadlines pass with nothing to send.
  std::this_thread::sleep_for(700ms);
  std::shared_ptr<EventStream> s;
  {
    // The client can receive "first" before the callback has stored `kept`, so the pointer is read
    // under the lock.
    std::lock_guard<std::mutex> l(mu);
    s = kept;
  }
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->IsOpen());
  // Being open is not enough: a text sent after the quiet time must still reach the peer.
  EXPECT_TRUE(s->Send("later"));
  EXPECT_TRUE(Has(ReadUntil(fd, "later"), "later"));
  ::close(fd);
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
  // The empty address means the loopbacks, and IPv4 is tried first, so the message names
  // 127.0.0.1. The first server is still running and holds the port.
  auto again = Server::Start("", port, EchoRouter());
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(Has(again.error().message(), "cannot listen on 127.0.0.1:" + std::to_string(port))) << again.error().message();
  // Fails while the address is parsed, before a socket is opened, so the port plays no part.
  auto bad = Server::Start("not-an-address", 0, EchoRouter());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "cannot listen on \"not-an-address\": not an IP address");

  server->Stop();
  // Stop has destroyed the acceptors by the time it returns, so a new connection is refused.
  EXPECT_LT(Connect(port), 0) << "still listening after Stop";
}

}  // namespace
}  // namespace ambrel::http
