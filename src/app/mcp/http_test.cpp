#include "app/mcp/http.h"

#include <gtest/gtest.h>

#include "app/mcp/mcp_test.h"
#include "host/http/client_test.h"

namespace ambrel::mcp {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

struct Streamable : ::testing::Test {
  FakeHost host;
  Server server = NewServer(host);
  http::Router router = StreamableRouter(server);

  http::Response Send(const std::string& method, const std::string& path, const std::string& body = "",
                      http::Headers headers = {}) {
    http::Request req;
    req.method = method;
    req.path = req.target = path;
    req.body = body;
    req.headers = std::move(headers);
    auto match = router.Find(path);
    if (!match) return http::Response::Text(404, "");
    return match->route->handler(req);
  }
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
  EXPECT_EQ(Send("POST", "/mcp/stream", list).status, 400);
  EXPECT_EQ(Send("POST", "/mcp/stream", list, {{"Mcp-Session-Id", "nope"}}).status, 404);
  const auto r = Send("POST", "/mcp/stream", list, {{"Mcp-Session-Id", id}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(r.body)["result"]["tools"].size(), 42u);
  EXPECT_EQ(Send("POST", "/mcp/stream", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", {{"Mcp-Session-Id", id}}).status, 202);
  EXPECT_EQ(Send("GET", "/mcp/stream", "", {{"Mcp-Session-Id", id}}).status, 405);
  EXPECT_EQ(Send("DELETE", "/mcp/stream", "", {{"Mcp-Session-Id", id}}).status, 200);
  EXPECT_EQ(Send("POST", "/mcp/stream", list, {{"Mcp-Session-Id", id}}).status, 404);
}

TEST_F(Streamable, OnlyLoopbackPagesGetInAndSeeCORSHeaders) {
  const auto pre = Send("OPTIONS", "/mcp/stream", "", {{"Origin", "http://localhost:5173"}});
  EXPECT_EQ(pre.status, 200);
  EXPECT_EQ(pre.body, "");
  EXPECT_EQ(pre.Header("Access-Control-Allow-Origin"), "http://localhost:5173");
  EXPECT_EQ(pre.Header("Access-Control-Allow-Methods"), "GET, POST, DELETE, OPTIONS");
  for (const char* origin : {"http://evil.example", "http://localhost.evil.example", "null"}) {
    EXPECT_EQ(Send("POST", "/mcp/stream", "{}", {{"Origin", origin}}).status, 403) << origin;
    EXPECT_EQ(Send("GET", "/mcp/info", "", {{"Origin", origin}}).status, 403) << origin;
  }
  EXPECT_EQ(Send("OPTIONS", "/mcp/stream").Header("Access-Control-Allow-Origin"), "");
}

TEST_F(Streamable, InfoAndHealth) {
  EXPECT_EQ(Send("GET", "/mcp/info").body,
            R"({"transport":"http-streaming","endpoint":"/mcp/stream","methods":["GET","POST","DELETE"],"version":"1.0"})");
  const json health = json::parse(Send("GET", "/mcp/health").body);
  EXPECT_EQ(health["status"], "healthy");
  EXPECT_EQ(health["transport"], "streaming");
  EXPECT_EQ(health["connections"], 0);
}

TEST(McpDuration, WrittenInTheLargestUnitWithoutTrailingZeros) {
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
  const std::string big(kBodyLimit + 1, ' ');
  const std::string head = "POST /mcp/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n";
  EXPECT_EQ(http::testing::Exchange(port, head + "Content-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big).substr(0, 12),
            "HTTP/1.1 413");
  EXPECT_EQ(http::testing::Exchange(port, head + "Origin: http://evil.example\r\nContent-Length: 2\r\n\r\n{}").substr(0, 12),
            "HTTP/1.1 403");
  // A page that names another host than ours in the Host header.
  EXPECT_EQ(http::testing::Exchange(port, "GET /mcp/info HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n").substr(0, 12),
            "HTTP/1.1 403");
  EXPECT_EQ(http::testing::Exchange(port, "GET /mcp/info HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n").substr(0, 12),
            "HTTP/1.1 200");
}

}  // namespace
}  // namespace ambrel::mcp
