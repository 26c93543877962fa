#include "app/mcp/http.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "fmt/format.h"

namespace ambrel::mcp {

namespace {

using json = nlohmann::json;

const auto kStarted = std::chrono::steady_clock::now();

// Whether an Origin header names a page on this machine's loopback.
bool LoopbackOrigin(const std::string& origin) {
  const auto scheme = origin.find("://");
  if (scheme == std::string::npos) return false;
  std::string rest = origin.substr(scheme + 3);
  if (auto slash = rest.find('/'); slash != std::string::npos) rest.erase(slash);
  return http::IsLoopbackHost(rest);
}

std::string NewSessionID() {
  static std::mutex mu;
  static std::random_device device;
  static std::mt19937_64 random(device());
  std::lock_guard<std::mutex> l(mu);
  return fmt::Sprintf("%016x%016x", random(), random());
}

// The sessions the initialize requests opened.
struct Sessions {
  std::mutex mu;
  std::set<std::string> open;
  bool Has(const std::string& id) {
    std::lock_guard<std::mutex> l(mu);
    return open.count(id) != 0;
  }
  std::string Open() {
    std::string id = NewSessionID();
    std::lock_guard<std::mutex> l(mu);
    open.insert(id);
    return id;
  }
  bool Close(const std::string& id) {
    std::lock_guard<std::mutex> l(mu);
    return open.erase(id) != 0;
  }
};

// The CORS headers for a request, or a refusal for a page elsewhere.
std::optional<http::Response> Guard(const http::Request& req, http::Response& r) {
  const std::string origin = req.Header("Origin");
  if (origin.empty()) return std::nullopt;
  if (!LoopbackOrigin(origin)) return http::Response::Text(403, "Forbidden: the origin is not this machine's");
  r.Set("Access-Control-Allow-Origin", origin);
  r.Set("Vary", "Origin");
  return std::nullopt;
}

http::Response JSONReply(int status, const std::string& body) {
  http::Response r;
  r.status = status;
  r.body = body;
  r.Set("Content-Type", "application/json");
  return r;
}

}  // namespace

std::string DurationText(std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign;
  if (ns < 0) {
    sign = "-";
    ns = -ns;
  }
  auto fraction = [](std::int64_t whole, std::int64_t part, int digits) {
    std::string s = std::to_string(whole);
    std::string f = fmt::Sprintf("%0*d", digits, part);
    while (!f.empty() && f.back() == '0') f.pop_back();
    return f.empty() ? s : s + "." + f;
  };
  if (ns < 1000) return sign + std::to_string(ns) + "ns";
  if (ns < 1000000) return sign + fraction(ns / 1000, ns % 1000, 3) + "\u00B5s";
  if (ns < 1000000000) return sign + fraction(ns / 1000000, ns % 1000000, 6) + "ms";
  const std::int64_t h = ns / 3600000000000, m = ns / 60000000000 % 60, s = ns / 1000000000 % 60, rest = ns % 1000000000;
  std::string out = sign;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  return out + fraction(s, rest, 9) + "s";
}

http::Router StreamableRouter(const Server& server) {
  auto sessions = std::make_shared<Sessions>();
  http::Router router;
  http::RouteOptions big;
  big.bodyLimit = kBodyLimit;
  big.tooLarge = http::Response::Text(413, "Request Entity Too Large");
  router.Handle(
      "/mcp/stream",
      [&server, sessions](const http::Request& req) {
        http::Response r;
        if (auto refused = Guard(req, r)) return *refused;
        r.Set("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
        r.Set("Access-Control-Allow-Headers", "Content-Type, Accept, Mcp-Session-Id, Mcp-Protocol-Version, Last-Event-ID");
        r.Set("Access-Control-Expose-Headers", "Mcp-Session-Id, Mcp-Protocol-Version");
        auto with = [&r](http::Response out) {
          for (auto& h : r.headers) out.headers.push_back(h);
          return out;
        };
        const std::string session = req.Header("Mcp-Session-Id");
        if (req.method == "OPTIONS") return r;
        if (req.method == "GET" || req.method == "HEAD") {
          // Nothing is pushed unasked: no server-to-client stream.
          http::Response no = http::Response::Text(405, "Method Not Allowed");
          no.Set("Allow", "POST, DELETE, OPTIONS");
          return with(no);
        }
        if (req.method == "DELETE") {
          if (session.empty()) return with(http::Response::Text(400, "Bad Request: no Mcp-Session-Id"));
          return with(sessions->Close(session) ? http::Response::Text(200, "") : http::Response::Text(404, "Session not found"));
        }
        if (req.method != "POST") {
          http::Response no = http::Response::Text(405, "Method Not Allowed");
          no.Set("Allow", "POST, DELETE, OPTIONS");
          return with(no);
        }
        json message = json::parse(req.body, nullptr, false);
        if (message.is_discarded())
          return with(JSONReply(400, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"));
        const bool initialize = message.is_object() && message.value("method", "") == "initialize";
        std::string opened;
        if (initialize) {
          opened = sessions->Open();
        } else if (session.empty()) {
          return with(JSONReply(400, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Bad Request: no Mcp-Session-Id"}})"));
        } else if (!sessions->Has(session)) {
          return with(JSONReply(404, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"Session not found"}})"));
        }
        // One message or a batch; notifications and responses alone are 202.
        std::string body;
        if (message.is_array()) {
          std::string answers;
          for (const json& m : message)
            if (auto a = server.Handle(m.dump())) answers += (answers.empty() ? "" : ",") + *a;
          if (!answers.empty()) body = "[" + answers + "]";
        } else if (auto a = server.Handle(req.body)) {
          body = *a;
        }
        http::Response out = body.empty() ? http::Response::Text(202, "") : JSONReply(200, body);
        if (!opened.empty()) out.Set("Mcp-Session-Id", opened);
        return with(out);
      },
      big);
  http::RouteOptions small;
  small.bodyLimit = 64 * 1024;
  small.tooLarge = big.tooLarge;
  router.Handle("/mcp/health", [](const http::Request& req) {
    http::Response r;
    if (auto refused = Guard(req, r)) return *refused;
    http::Response out = JSONReply(
        200, fmt::Sprintf(R"({"status":"healthy","transport":"streaming","connections":%d,"uptime":"%s"})", 0,
                          DurationText(std::chrono::steady_clock::now() - kStarted)));
    for (auto& h : r.headers) out.headers.push_back(h);
    return out;
  }, small);
  router.Handle("/mcp/info", [](const http::Request& req) {
    http::Response r;
    if (auto refused = Guard(req, r)) return *refused;
    http::Response out =
        JSONReply(200, R"({"transport":"http-streaming","endpoint":"/mcp/stream","methods":["GET","POST","DELETE"],"version":"1.0"})");
    for (auto& h : r.headers) out.headers.push_back(h);
    return out;
  }, small);
  return router;
}

Result<std::unique_ptr<http::Server>> StartStreamableHTTP(const Server& server, const std::string& listenAddress, int port) {
  http::ServerOptions o;
  o.checkOrigin = false;  // loopback pages are let in by the routes
  // Each route caps its own body (413); the server's cap is checked while
  // the head is read, where a larger body would be answered 400.
  o.bodyLimit = std::numeric_limits<std::size_t>::max();
  o.bodyTimeout = std::chrono::seconds(60);
  o.handlerThreads = 8;
  return http::Server::Start(listenAddress, port, StreamableRouter(server), o);
}

}  // namespace ambrel::mcp
