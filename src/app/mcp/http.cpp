#include "app/mcp/http.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "fmt/format.h"
#include "utils/json.h"

namespace ambrel::mcp {

namespace {

const auto kStarted = std::chrono::steady_clock::now();

// The open streaming connections of both HTTP transports.
std::atomic<std::int64_t> streams{0};

std::string Uptime() { return DurationText(std::chrono::steady_clock::now() - kStarted); }

// A stream's start that counts it while it is open and pushes nothing.
http::EventStreamSession CountedWhileOpen() {
  streams.fetch_add(1);
  return {[] { streams.fetch_sub(1); }};
}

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

// The sessions the initialize requests opened, each with the stream its
// GET holds, if any.
struct Sessions {
  struct Session {
    std::weak_ptr<http::EventStream> stream;
    std::uint64_t used = 0;  // when last named, on the `uses` count
  };
  std::mutex mu;
  std::map<std::string, Session> open;
  std::uint64_t uses = 0;
  // Whether the session is open; naming it counts as using it.
  bool Has(const std::string& id) {
    std::lock_guard<std::mutex> l(mu);
    const auto it = open.find(id);
    if (it == open.end()) return false;
    it->second.used = ++uses;
    return true;
  }
  // A new session's id. With as many open as one server keeps, the one
  // least recently used without a stream makes room (a client that was
  // restarted never says goodbye; it asks again on 404); "" when each
  // holds a stream.
  std::string Open() {
    std::string id = NewSessionID();
    std::lock_guard<std::mutex> l(mu);
    if (open.size() >= kMaxSessions) {
      auto idle = open.end();
      for (auto it = open.begin(); it != open.end(); ++it)
        if (it->second.stream.expired() && (idle == open.end() || it->second.used < idle->second.used)) idle = it;
      if (idle == open.end()) return "";
      open.erase(idle);
    }
    open.emplace(id, Session{{}, ++uses});
    return id;
  }
  // The session's server-to-client stream, ending the one it had.
  bool Attach(const std::string& id, const std::shared_ptr<http::EventStream>& s) {
    std::shared_ptr<http::EventStream> old;
    {
      std::lock_guard<std::mutex> l(mu);
      const auto it = open.find(id);
      if (it == open.end()) return false;
      old = it->second.stream.lock();
      it->second.stream = s;
    }
    if (old) old->Close();
    return true;
  }
  bool Close(const std::string& id) {
    std::shared_ptr<http::EventStream> stream;
    {
      std::lock_guard<std::mutex> l(mu);
      const auto it = open.find(id);
      if (it == open.end()) return false;
      stream = it->second.stream.lock();
      open.erase(it);
    }
    if (stream) stream->Close();
    return true;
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

// A route's options: bodies over `limit` are refused with 413.
http::RouteOptions Capped(std::size_t limit) {
  http::RouteOptions o;
  o.bodyLimit = limit;
  o.tooLarge = http::Response::Text(413, "Request Entity Too Large");
  return o;
}

// `out` with the headers `cors` gathered for the request (Guard's).
http::Response WithHeaders(const http::Response& cors, http::Response out) {
  for (const auto& h : cors.headers) out.headers.push_back(h);
  return out;
}

http::Response JSONReply(int status, const std::string& body) {
  http::Response r;
  r.status = status;
  r.body = body;
  r.Set("Content-Type", "application/json");
  return r;
}

http::Response RPCError(int status, int code, const std::string& message) {
  return JSONReply(status, nlohmann::json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", code}, {"message", message}}}}.dump());
}

// A POSTed body taken apart: the one message (the body itself) or each
// element of a batch as its own text, and whether it opens a session; or
// the answer that refuses it. The body's nesting is bounded before any
// element is printed again.
struct Posted {
  std::vector<std::string> messages;
  bool initialize = false, batch = false;
  std::optional<http::Response> refused;
};
Posted TakeApart(const std::string& body) {
  Posted p;
  if (Error e = utils::JSONNesting(body)) {
    p.refused = RPCError(400, -32600, "Invalid Request: " + e.message());
    return p;
  }
  const nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    p.refused = RPCError(400, -32700, "Parse error");
    return p;
  }
  if (!message.is_array()) {
    const auto method = message.is_object() ? message.find("method") : message.end();
    p.initialize = method != message.end() && method->is_string() && *method == "initialize";
    p.messages.push_back(body);
    return p;
  }
  if (message.size() > kBatchEntries || body.size() > kBatchBytes) {
    p.refused = RPCError(413, -32600, fmt::Sprintf("Invalid Request: a batch holds at most %d messages and %d KiB",
                                                   kBatchEntries, kBatchBytes / 1024));
    return p;
  }
  p.batch = true;
  for (const nlohmann::json& m : message) p.messages.push_back(m.dump());
  return p;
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
  router.Handle(
      "/mcp/stream",
      [&server, sessions](const http::Request& req) {
        http::Response r;
        if (auto refused = Guard(req, r)) return *refused;
        r.Set("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
        r.Set("Access-Control-Allow-Headers", "Content-Type, Accept, Mcp-Session-Id, Mcp-Protocol-Version, Last-Event-ID");
        r.Set("Access-Control-Expose-Headers", "Mcp-Session-Id, Mcp-Protocol-Version");
        auto with = [&r](http::Response out) { return WithHeaders(r, std::move(out)); };
        const std::string session = req.Header("Mcp-Session-Id");
        if (req.method == "OPTIONS") return r;
        if (req.method == "GET" || req.method == "HEAD") {
          // The server-to-client stream of a session. This server pushes
          // nothing unasked, so it stays quiet until either side ends it.
          if (session.empty()) return with(http::Response::Text(400, "Bad Request: no Mcp-Session-Id"));
          if (!sessions->Has(session)) return with(http::Response::Text(404, "Session not found"));
          http::Response out;
          out.Set("Content-Type", "text/event-stream");
          out.Set("Cache-Control", "no-cache");
          out.stream = [sessions, session](std::shared_ptr<http::EventStream> s) {
            if (!sessions->Attach(session, s)) s->Close();
            return CountedWhileOpen();
          };
          return with(out);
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
        Posted posted = TakeApart(req.body);
        if (posted.refused) return with(*posted.refused);
        std::string opened;
        if (posted.initialize) {
          opened = sessions->Open();
          if (opened.empty())
            return with(RPCError(503, -32000, fmt::Sprintf("Server busy: %d sessions hold a stream", kMaxSessions)));
        } else if (session.empty()) {
          return with(JSONReply(400, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Bad Request: no Mcp-Session-Id"}})"));
        } else if (!sessions->Has(session)) {
          return with(JSONReply(404, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"Session not found"}})"));
        }
        // One message or a batch; notifications and responses alone are 202.
        std::string body;
        for (const std::string& m : posted.messages)
          if (auto a = server.Handle(m)) body += (body.empty() ? "" : ",") + *a;
        if (posted.batch && !body.empty()) body = "[" + body + "]";
        http::Response out = body.empty() ? http::Response::Text(202, "") : JSONReply(200, body);
        if (!opened.empty()) out.Set("Mcp-Session-Id", opened);
        return with(out);
      },
      Capped(kBodyLimit));
  router.Handle("/mcp/health", [](const http::Request& req) {
    http::Response r;
    if (auto refused = Guard(req, r)) return *refused;
    http::Response out = JSONReply(
        200, fmt::Sprintf(R"({"status":"healthy","transport":"streaming","connections":%d,"uptime":"%s"})",
                          static_cast<long long>(streams.load()), Uptime()));
    return WithHeaders(r, std::move(out));
  }, Capped(64 * 1024));
  router.Handle("/mcp/info", [](const http::Request& req) {
    http::Response r;
    if (auto refused = Guard(req, r)) return *refused;
    http::Response out =
        JSONReply(200, R"({"transport":"http-streaming","endpoint":"/mcp/stream","methods":["GET","POST","DELETE"],"version":"1.0"})");
    return WithHeaders(r, std::move(out));
  }, Capped(64 * 1024));
  return router;
}

namespace {

// Local time to the second in RFC 3339 form: "2026-12-17T13:40:05+01:00",
// "Z" for UTC.
std::string LocalTimeRFC3339(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  const long off = tm.tm_gmtoff;
  if (off == 0) return std::string(buf) + "Z";
  const long a = off < 0 ? -off : off;
  return std::string(buf) + fmt::Sprintf("%s%02d:%02d", off < 0 ? "-" : "+", a / 3600, a / 60 % 60);
}

// One server-sent event; each line of the data goes on a "data:" line.
std::string Event(std::string_view type, std::string_view data) {
  std::string out = "event: " + std::string(type) + "\n";
  while (true) {
    const auto nl = data.find('\n');
    out += "data: " + std::string(data.substr(0, nl)) + "\n";
    if (nl == std::string_view::npos) break;
    data = data.substr(nl + 1);
  }
  return out + "\n";
}

// The sessions of the SSE transport, each named by its stream's id, and the
// keep-alive comments of the counted ones: one every period from each
// stream's start, on a ticker of its own.
class SSESessions {
 public:
  explicit SSESessions(std::chrono::milliseconds period) : period_(period), ticker_([this] { Tick(); }) {}
  ~SSESessions() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    ticker_.join();
  }

  // A new session's id, or "" when as many are open as one server keeps.
  std::string Open(std::shared_ptr<http::EventStream> s, bool keepAlive) {
    std::string id = NewSessionID();
    {
      std::lock_guard<std::mutex> l(mu_);
      if (open_.size() >= kMaxSessions) return "";
      open_[id] = Entry{std::move(s), keepAlive, std::chrono::steady_clock::now() + period_};
    }
    cv_.notify_all();
    return id;
  }
  void Close(const std::string& id) {
    std::lock_guard<std::mutex> l(mu_);
    open_.erase(id);
  }
  std::shared_ptr<http::EventStream> Find(const std::string& id) {
    std::lock_guard<std::mutex> l(mu_);
    const auto it = open_.find(id);
    return it == open_.end() ? nullptr : it->second.stream;
  }

 private:
  struct Entry {
    std::shared_ptr<http::EventStream> stream;
    bool keepAlive = false;
    std::chrono::steady_clock::time_point next;
  };

  void Tick() {
    std::unique_lock<std::mutex> l(mu_);
    while (!stop_) {
      auto wake = std::chrono::steady_clock::time_point::max();
      const auto now = std::chrono::steady_clock::now();
      for (auto& [id, e] : open_) {
        if (!e.keepAlive) continue;
        if (e.next <= now) {
          e.stream->Send(":keepalive " + LocalTimeRFC3339(std::chrono::system_clock::now()) + "\n\n");
          e.next += period_;
        }
        wake = std::min(wake, e.next);
      }
      if (wake == std::chrono::steady_clock::time_point::max()) {
        cv_.wait(l);
      } else {
        cv_.wait_until(l, wake);
      }
    }
  }

  const std::chrono::milliseconds period_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Entry> open_;
  bool stop_ = false;
  std::thread ticker_;
};

}  // namespace

http::Router SSERouter(const Server& server, std::chrono::milliseconds keepAlivePeriod) {
  auto sessions = std::make_shared<SSESessions>(keepAlivePeriod);
  http::Router router;
  router.Handle(
      "/mcp/sse",
      [&server, sessions](const http::Request& req) {
        http::Response r;
        if (auto refused = Guard(req, r)) return *refused;
        r.Set("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
        r.Set("Access-Control-Allow-Headers", "Content-Type, Accept, mcp-session-id");
        if (req.method == "OPTIONS") return r;
        auto with = [&r](http::Response out) { return WithHeaders(r, std::move(out)); };
        if (req.method == "GET" || req.method == "HEAD") {
          // A session's event stream: its first event names the address its
          // messages go to. Only a client asking for events alone is counted
          // and kept alive.
          const bool counted = req.Header("Accept") == "text/event-stream";
          http::Response out;
          out.Set("Content-Type", "text/event-stream");
          out.Set("Cache-Control", "no-cache");
          out.Set("Connection", "keep-alive");
          out.Set("X-Accel-Buffering", "no");
          out.stream = [sessions, counted](std::shared_ptr<http::EventStream> s) {
            const std::string id = sessions->Open(s, counted);
            if (id.empty()) {
              s->Send(Event("error", fmt::Sprintf("Server busy: %d sessions are open", kMaxSessions)));
              s->Close();
              return http::EventStreamSession{};
            }
            s->Send(Event("endpoint", "/mcp/sse?sessionid=" + id));
            http::EventStreamSession session = counted ? CountedWhileOpen() : http::EventStreamSession{};
            return http::EventStreamSession{[sessions, id, done = std::move(session.onClose)] {
              sessions->Close(id);
              if (done) done();
            }};
          };
          return with(out);
        }
        if (req.method != "POST") {
          http::Response no = http::Response::Text(405, "Method Not Allowed");
          no.Set("Allow", "GET, POST, OPTIONS");
          return with(no);
        }
        const std::string id = req.QueryValue("sessionid");
        if (id.empty()) return with(http::Response::Text(400, "Bad Request: no sessionid"));
        const auto stream = sessions->Find(id);
        if (!stream) return with(http::Response::Text(404, "Session not found"));
        const Posted posted = TakeApart(req.body);
        if (posted.refused) {
          if (posted.refused->status == 400 && posted.refused->body.find("-32700") != std::string::npos)
            return with(http::Response::Text(400, "Bad Request: the body is no JSON"));
          return with(*posted.refused);
        }
        // The answer goes on the session's stream; the POST only says it
        // was taken. A stream that keeps more unread than it may is one
        // whose client is gone or stuck: the session ends.
        for (const std::string& m : posted.messages) {
          auto a = server.Handle(m);
          if (a && !stream->Send(Event("message", *a))) {
            stream->Close();
            sessions->Close(id);
            return with(http::Response::Text(503, "Service Unavailable: the session's event stream is not being read"));
          }
        }
        return with(http::Response::Text(202, "Accepted"));
      },
      Capped(kBodyLimit));
  router.Handle("/mcp/health", [](const http::Request& req) {
    http::Response r;
    if (auto refused = Guard(req, r)) return *refused;
    http::Response out = JSONReply(200, fmt::Sprintf(R"({"status":"healthy","connections":%d,"uptime":"%s"})",
                                                     static_cast<long long>(streams.load()), Uptime()));
    return WithHeaders(r, std::move(out));
  }, Capped(64 * 1024));
  return router;
}

namespace {

http::ServerOptions HTTPOptions() {
  http::ServerOptions o;
  o.checkOrigin = false;  // loopback pages are let in by the routes
  // Each route caps its own body (413); the server's cap is checked while
  // the head is read, where a larger body would be answered 400.
  o.bodyLimit = std::numeric_limits<std::size_t>::max();
  o.bodyTimeout = std::chrono::seconds(60);
  o.handlerThreads = 8;
  // What an event stream keeps for a client that does not read it.
  o.socketQueueLimit = 256;
  o.socketQueueBytes = kStreamBacklog;
  return o;
}

}  // namespace

Result<std::unique_ptr<http::Server>> StartSSE(const Server& server, const std::string& listenAddress, int port) {
  return http::Server::Start(listenAddress, port, SSERouter(server), HTTPOptions());
}

Result<std::unique_ptr<http::Server>> StartStreamableHTTP(const Server& server, const std::string& listenAddress, int port) {
  return http::Server::Start(listenAddress, port, StreamableRouter(server), HTTPOptions());
}

}  // namespace ambrel::mcp
