/*
 * Exercises both HTTP transports of the MCP server against a FakeHost. The Streamable tests hand
 * requests straight to a route's handler, so sessions, origins and limits are covered with no
 * socket involved; the later server tests start a listener and speak raw HTTP/1.1 to it. A
 * session's id comes back in a header on the streamable transport and in the first stream event on
 * SSE, and later requests have to carry it. Listeners are started on port 0, so the system picks a
 * free port and Port() tells which.
 */
#include "app/mcp/http.h"

#include <gtest/gtest.h>

#include "app/mcp/mcp_test.h"
#include "host/http/client_test.h"

namespace ambrel::mcp {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Members are built in the order declared: the server from the host, then the router from the
// server. Keep that order, as an initialiser may only use members above it. GoogleTest builds a
// new fixture for each test, so each one starts with its own router.
struct Streamable : ::testing::Test {
  FakeHost host;
  Server server = NewServer(host);
  http::Router router = StreamableRouter(server);

  // Plays the part of the listener: fills in a request, looks up the route and calls its handler
  // on the same thread. No bytes are parsed or written, so whatever a listener does before routing
  // is not exercised here.
  http::Response Send(const std::string& method, const std::string& path, const std::string& body = "",
                      http::Headers headers = {}) {
    http::Request req;
    req.method = method;
    req.path = req.target = path;
    req.body = body;
    req.headers = std::move(headers);
    // The lookup takes the path alone, so the method is left for the handler to judge: GET and
    // DELETE on /mcp/stream reach the same one. An unknown path gives an empty 404.
    auto match = router.Find(path);
    if (!match) return http::Response::Text(404, "");
    return match->route->handler(req);
  }
  // Opens a session and returns its id, which is empty when the server refused. The status is not
  // checked here, so callers that need a session test for the 32-character length.
  std::string Initialize() {
    const auto r = Send("POST", "/mcp/stream",
                        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    return r.Header("Mcp-Session-Id");
  }
};

TEST_F(Streamable, ASessionIsOpenedByInitializeAndNamedOnEveryLaterRequest) {
  const std::string id = Initialize();
  ASSERT_EQ(id.size(), 32u);
  const std::string list = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
  // No session header at all is a bad request, 400, while an id the server does not know is 404,
  // which tells a client to initialize again.
  EXPECT_EQ(Send("POST", "/mcp/stream", list).status, 400);
  EXPECT_EQ(Send("POST", "/mcp/stream", list, {{"Mcp-Session-Id", "nope"}}).status, 404);
  const auto r = Send("POST", "/mcp/stream", list, {{"Mcp-Session-Id", id}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  // The number is the size of the whole tool table, so it has to change whenever a tool is added
  // or removed.
  EXPECT_EQ(json::parse(r.body)["result"]["tools"].size(), 42u);
  // The message has no id, so Server::Handle returns nothing and there is no answer to send; 202
  // says only that it was taken in.
  EXPECT_EQ(Send("POST", "/mcp/stream", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", {{"Mcp-Session-Id", id}}).status, 202);
  // The handler puts a callable in `stream` and nothing is streamed yet, as no connection stands
  // behind this request.
  const auto get = Send("GET", "/mcp/stream", "", {{"Mcp-Session-Id", id}});
  EXPECT_EQ(get.status, 200);
  EXPECT_TRUE(get.stream) << "a session's GET holds its event stream";
  EXPECT_EQ(get.Header("Content-Type"), "text/event-stream");
  EXPECT_EQ(Send("GET", "/mcp/stream").status, 400);
  EXPECT_EQ(Send("GET", "/mcp/stream", "", {{"Mcp-Session-Id", "nope"}}).status, 404);
  EXPECT_EQ(Send("DELETE", "/mcp/stream", "", {{"Mcp-Session-Id", id}}).status, 200);
  EXPECT_EQ(Send("POST", "/mcp/stream", list, {{"Mcp-Session-Id", id}}).status, 404);
}

TEST_F(Streamable, OnlyLoopbackPagesGetInAndSeeCORSHeaders) {
  // A browser's preflight names the page's origin and must get that same origin back, port
  // included, together with the methods the page may use.
  const auto pre = Send("OPTIONS", "/mcp/stream", "", {{"Origin", "http://localhost:5173"}});
  EXPECT_EQ(pre.status, 200);
  EXPECT_EQ(pre.body, "");
  EXPECT_EQ(pre.Header("Access-Control-Allow-Origin"), "http://localhost:5173");
  EXPECT_EQ(pre.Header("Access-Control-Allow-Methods"), "GET, POST, DELETE, OPTIONS");
  // Each entry fails in its own way: a foreign host, a foreign host that merely begins with
  // localhost and would pass a prefix comparison, and the literal null that browsers send for
  // pages with an opaque origin.
  for (const char* origin : {"http://evil.example", "http://localhost.evil.example", "null"}) {
    // No session header is sent, yet the answer is 403 and not 400, so the origin is judged before
    // the session.
    EXPECT_EQ(Send("POST", "/mcp/stream", "{}", {{"Origin", origin}}).status, 403) << origin;
    EXPECT_EQ(Send("GET", "/mcp/info", "", {{"Origin", origin}}).status, 403) << origin;
  }
  EXPECT_EQ(Send("OPTIONS", "/mcp/stream").Header("Access-Control-Allow-Origin"), "");
}

TEST_F(Streamable, InfoAndHealth) {
  // Compared as text, so the order of the keys is part of what is tested. The health answer below
  // is parsed, and its order does not matter.
  EXPECT_EQ(Send("GET", "/mcp/info").body,
            R"({"transport":"http-streaming","endpoint":"/mcp/stream","methods":["GET","POST","DELETE"],"version":"1.0"})");
  const json health = json::parse(Send("GET", "/mcp/health").body);
  EXPECT_EQ(health["status"], "healthy");
  EXPECT_EQ(health["transport"], "streaming");
  EXPECT_EQ(health["connections"], 0);
}

// What one client sends cannot take the server down or hold all of it: a
// hostile id or method is an invalid request (never a 500 nor a crash), a
// batch has a bound in messages and bytes, sessions have a bound.
TEST_F(Streamable, HostileBodiesAreRefusedAsInvalidRequests) {
  // An array 200,000 levels deep. Code that recurses once per level could run out of stack on it,
  // so the depth has to be refused before the text becomes a value.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::string nestedId = R"({"jsonrpc":"2.0","id":)" + deep + R"(,"method":"initialize","params":{}})";
  // The request goes in bare and as a batch of one. Both must come back as a single error object,
  // since indexing an array with "error" would throw.
  for (const std::string& body : {nestedId, "[" + nestedId + "]"}) {
    const auto r = Send("POST", "/mcp/stream", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(json::parse(r.body)["error"]["code"], -32600);
    EXPECT_EQ(r.Header("Mcp-Session-Id"), "") << "no session for a refused initialize";
  }
  const std::string id = Initialize();
  // The id is usable but the method is a number, so HandleJSON answers -32600. Inside a session
  // that error travels in a 200, unlike the refused initialize above.
  const auto method = Send("POST", "/mcp/stream", R"({"jsonrpc":"2.0","id":1,"method":5})", {{"Mcp-Session-Id", id}});
  EXPECT_EQ(method.status, 200);
  EXPECT_EQ(json::parse(method.body)["error"]["code"], -32600);
  // An array as id spoils only its own entry: the first gets -32600, the second the empty object
  // that ping returns, in the order sent.
  const auto mixed = Send("POST", "/mcp/stream", R"([{"jsonrpc":"2.0","id":[[1]],"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"ping"}])",
                          {{"Mcp-Session-Id", id}});
  const json answers = json::parse(mixed.body);
  ASSERT_EQ(answers.size(), 2u) << mixed.body;
  EXPECT_EQ(answers[0]["error"]["code"], -32600);
  EXPECT_EQ(answers[1]["result"], json::object());

  json batch = json::array();
  // The loop includes i == kBatchEntries, which makes one entry too many and so 413. Dropping the
  // first entry below leaves exactly kBatchEntries, and that batch is answered in full.
  for (std::size_t i = 0; i <= kBatchEntries; ++i) batch.push_back({{"jsonrpc", "2.0"}, {"id", i}, {"method", "tools/list"}});
  auto r = Send("POST", "/mcp/stream", batch.dump(), {{"Mcp-Session-Id", id}});
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(json::parse(r.body)["error"]["code"], -32600);
  batch.erase(batch.begin());
  EXPECT_EQ(json::parse(Send("POST", "/mcp/stream", batch.dump(), {{"Mcp-Session-Id", id}}).body).size(), kBatchEntries);
  // The padding alone is kBatchBytes long, so with the JSON around it the body passes the byte
  // limit although it holds a single entry.
  const std::string padded = R"([{"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")" + std::string(kBatchBytes, 'x') + R"("}}])";
  EXPECT_EQ(Send("POST", "/mcp/stream", padded, {{"Mcp-Session-Id", id}}).status, 413);
}

// Sessions are bounded: a new one takes the place of the least recently
// used one that holds no stream; with every one holding a stream, 503.
TEST_F(Streamable, SessionsAreBounded) {
  const std::string ping = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
  std::vector<std::string> open;
  for (std::size_t i = 0; i < kMaxSessions; ++i) open.push_back(Initialize());
  for (const std::string& id : open) ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(Send("POST", "/mcp/stream", ping, {{"Mcp-Session-Id", open[0]}}).status, 200);  // used again
  // With open[0] just used again, open[1] has been idle the longest, so it is the one this
  // initialize pushes out.
  const std::string newer = Initialize();
  ASSERT_EQ(newer.size(), 32u);
  EXPECT_EQ(Send("POST", "/mcp/stream", ping, {{"Mcp-Session-Id", open[1]}}).status, 404) << "the least recently used made room";
  EXPECT_EQ(Send("POST", "/mcp/stream", ping, {{"Mcp-Session-Id", open[0]}}).status, 200);
  EXPECT_EQ(Send("POST", "/mcp/stream", ping, {{"Mcp-Session-Id", newer}}).status, 200);

  // Every session holding its stream: none is taken, the new one refused.
  struct Held : http::EventStream {
    // Takes in whatever is sent and reports itself open, so that its session counts as holding a
    // stream and cannot be evicted.
    bool Send(std::string) override { return true; }
    void Close() override {}
    bool IsOpen() const override { return true; }
  };
  // Swaps the evicted id for the new one, so `open` again names kMaxSessions live sessions and
  // each can be given a stream.
  open.erase(open.begin() + 1);
  open.push_back(newer);
  std::vector<std::shared_ptr<http::EventStream>> streams;
  std::vector<http::EventStreamSession> counted;
  for (const std::string& id : open) {
    const auto get = Send("GET", "/mcp/stream", "", {{"Mcp-Session-Id", id}});
    ASSERT_TRUE(get.stream);
    streams.push_back(std::make_shared<Held>());
    // Calling `stream` ties the event stream to the session and returns the handle whose onClose
    // ends it. No connection exists to do that here, so the handles are kept and closed by hand at
    // the end.
    counted.push_back(get.stream(streams.back()));
  }
  const auto refused = Send("POST", "/mcp/stream", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.Header("Mcp-Session-Id"), "");
  // DELETE frees a place even while the session holds a stream, so the next initialize succeeds.
  EXPECT_EQ(Send("DELETE", "/mcp/stream", "", {{"Mcp-Session-Id", open.back()}}).status, 200);
  EXPECT_EQ(Initialize().size(), 32u);
  for (auto& c : counted) c.onClose();  // the streams end
}

TEST(McpDuration, WrittenInTheLargestUnitWithoutTrailingZeros) {
  // Below a second the unit is ns, µs or ms; from a second on, hours and minutes are split off.
  // 2min + 3500ms is 123.5 s, written 2m3.5s, and 1h + 5s keeps its zero minutes as 1h0m5s. A
  // fraction can run to nine digits, as 1s + 1ns shows.
  const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
      {0ns, "0s"},           {999ns, "999ns"},        {1500ns, "1.5\u00B5s"},      {2ms, "2ms"},
      {1h + 5s, "1h0m5s"},   {2min + 3500ms, "2m3.5s"}, {1s + 1ns, "1.000000001s"}, {59s, "59s"}};
  for (const auto& [d, text] : cases) EXPECT_EQ(DurationText(d), text);
}

TEST(McpStreamableServer, BodiesOver4MiBAreRefusedAndEvilOriginsForbidden) {
  FakeHost host;
  const Server server = NewServer(host);
  auto started = StartStreamableHTTP(server, "", 0);
  ASSERT_TRUE(started) << started.error().message();
  const int port = (*started)->Port();
  // kBodyLimit is 4 << 20 = 4,194,304, so this body has 4,194,305 bytes, the smallest size that
  // must be refused.
  const std::string big(kBodyLimit + 1, ' ');
  const std::string head = "POST /mcp/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n";
  // The first 12 characters hold the version and the status: 8 for HTTP/1.1, a space and 3 digits.
  EXPECT_EQ(http::testing::Exchange(port, head + "Content-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big).substr(0, 12),
            "HTTP/1.1 413");
  EXPECT_EQ(http::testing::Exchange(port, head + "Origin: http://evil.example\r\nContent-Length: 2\r\n\r\n{}").substr(0, 12),
            "HTTP/1.1 403");
  // A page that names another host than ours in the Host header.
  EXPECT_EQ(http::testing::Exchange(port, "GET /mcp/info HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n").substr(0, 12),
            "HTTP/1.1 403");
  // The same request with the loopback address as Host passes, so the 403 before it is due to that
  // header alone.
  EXPECT_EQ(http::testing::Exchange(port, "GET /mcp/info HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n").substr(0, 12),
            "HTTP/1.1 200");
}

// Over a real loopback connection: the event stream, its endpoint, the
// answers it carries, the keep-alive comments and the connection count.
TEST(McpSSEServer, AStreamAnnouncesItsEndpointCarriesTheAnswersAndIsKeptAlive) {
  FakeHost host;
  const Server server = NewServer(host);
  auto started = http::Server::Start("", 0, SSERouter(server, 200ms));
  ASSERT_TRUE(started) << started.error().message();
  const int port = (*started)->Port();
  using http::testing::Exchange;
  // Each call makes its own connection and parses what follows the blank line that ends the
  // headers. A health request is no event stream and does not add to the count it reads.
  auto connections = [&] {
    const std::string r = Exchange(port, "GET /mcp/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const json j = json::parse(r.substr(r.find("\r\n\r\n") + 4));
    EXPECT_FALSE(j.contains("transport"));
    return j["connections"].get<int>();
  };
  // A baseline instead of an assumed 0, so the checks below compare differences.
  const int before = connections();

  const int fd = http::testing::Connect(port);
  http::testing::Send(fd, "GET /mcp/sse HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
  std::string got = http::testing::ReadUntil(fd, "\n\n");
  EXPECT_TRUE(got.find("Content-Type: text/event-stream\r\n") != std::string::npos) << got;
  EXPECT_TRUE(got.find("X-Accel-Buffering: no\r\n") != std::string::npos) << got;
  const auto at = got.find("event: endpoint\ndata: /mcp/sse?sessionid=");
  ASSERT_NE(at, std::string::npos) << got;
  // "event: endpoint", the line break and "data: " are 15 + 1 + 6 = 22 characters, so the path
  // starts at + 22. It runs to the end of that line and is the address to post to.
  const std::string endpoint = got.substr(at + 22, got.find('\n', at + 22) - at - 22);
  EXPECT_EQ(connections(), before + 1);

  const std::string list = R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})";
  const std::string post = "POST " + endpoint + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n" +
                           "Content-Length: " + std::to_string(list.size()) + "\r\n\r\n" + list;
  // The POST gets only a 202; the JSON-RPC answer comes over the open stream, so it is read from
  // fd next.
  EXPECT_EQ(Exchange(port, post).substr(0, 12), "HTTP/1.1 202");
  got = http::testing::ReadUntil(fd, "\"id\":7");
  ASSERT_NE(got.find("event: message\ndata: {"), std::string::npos) << got;
  got = http::testing::ReadUntil(fd, ":keepalive ");
  EXPECT_NE(got.find(":keepalive 20"), std::string::npos) << got;

  const std::string stale = "POST /mcp/sse?sessionid=nope HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}";
  EXPECT_EQ(Exchange(port, stale).substr(0, 12), "HTTP/1.1 404");
  EXPECT_EQ(Exchange(port, "GET /mcp/info HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n").substr(0, 12),
            "HTTP/1.1 404");

  ::close(fd);
  // The server notices the closed socket in its own time, so the count is polled, with up to 100
  // pauses of 20 ms, about 2 s, instead of being read once.
  for (int i = 0; i < 100 && connections() != before; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(connections(), before);
  EXPECT_EQ(Exchange(port, post).substr(0, 12), "HTTP/1.1 404") << "the ended stream's session is gone";

  // A client that accepts other types too is served but neither counted
  // nor kept alive.
  const int other = http::testing::Connect(port);
  http::testing::Send(other, "GET /mcp/sse HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream, application/json\r\n\r\n");
  EXPECT_NE(http::testing::ReadUntil(other, "sessionid=").find("event: endpoint"), std::string::npos);
  EXPECT_EQ(connections(), before);
  // 500 ms spans two of the 200 ms periods given to SSERouter. With a zero timeout poll returns 0
  // only when nothing is waiting, and a closed connection would count as readable too, so the 0
  // shows the stream open as well as silent.
  std::this_thread::sleep_for(500ms);
  pollfd p{other, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "no keep-alive comment";
  ::close(other);
}

// A client that opens a stream and never reads it holds a bounded backlog;
// past it its session ends instead of the server keeping every answer.
TEST(McpSSEServer, AnUnreadStreamEndsItsSessionInsteadOfGrowing) {
  FakeHost host;
  const Server server = NewServer(host);
  auto started = StartSSE(server, "", 0);
  ASSERT_TRUE(started) << started.error().message();
  const int port = (*started)->Port();
  const int fd = http::testing::Connect(port);
  // A small receive buffer lets the kernel take in less for the idle client, so the backlog builds
  // up on the server's side after fewer posts.
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  http::testing::Send(fd, "GET /mcp/sse HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
  const std::string got = http::testing::ReadUntil(fd, "\n\n");
  const auto at = got.find("data: /mcp/sse?sessionid=");
  ASSERT_NE(at, std::string::npos) << got;
  const std::string endpoint = got.substr(at + 6, got.find('\n', at + 6) - at - 6);
  json batch = json::array();
  // Each short entry is answered with the whole tool table, so one post adds far more to the
  // stream than it costs to send.
  for (std::size_t i = 0; i < kBatchEntries; ++i) batch.push_back({{"jsonrpc", "2.0"}, {"id", i}, {"method", "tools/list"}});
  const std::string body = batch.dump();
  const std::string post = "POST " + endpoint + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n" +
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string status;
  // How many posts fit depends on the socket buffers, so the loop goes on until the first 503,
  // with 200 tries as the upper end. After it the session is gone and the same post gets 404.
  for (int i = 0; i < 200 && status != "HTTP/1.1 503"; ++i) status = http::testing::Exchange(port, post).substr(0, 12);
  EXPECT_EQ(status, "HTTP/1.1 503");
  EXPECT_EQ(http::testing::Exchange(port, post).substr(0, 12), "HTTP/1.1 404") << "the session ended";
  ::close(fd);
}

}  // namespace
}  // namespace ambrel::mcp
