// Requests, replies and the router of our HTTP layer.
//
// A path pattern is a literal path ("/api/debug/upload", a trailing slash
// significant) in which whole segments may be variables: `{name}` matches
// one non-empty segment, `{name:.*}` (last only) the rest of the path,
// slashes included, possibly empty. Routes are tried in the order they were
// added and the first whose pattern matches the path takes the request; a
// route that lists methods answers any other with 405.
//
// The server (server.h) matches decoded, clean paths only: a path with dot
// segments or doubled slashes is first redirected to its clean form.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ambrel::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The body of a streamed reply as its handler sees it (server-sent events):
// the reply's head has gone out, and each text sent goes out whole, in
// order, as one piece of the body. Thread-safe, and `Send` never waits: with
// the queue full (the peer stopped reading) or the stream ended it drops the
// text and says so. `Close` ends the body after what is queued.
class EventStream {
 public:
  virtual ~EventStream() = default;
  virtual bool Send(std::string text) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
};

// What a streamed reply's start hands back: `onClose` runs once, when the
// stream has ended from either side.
struct EventStreamSession {
  std::function<void()> onClose;
};
using EventStreamStart = std::function<EventStreamSession(std::shared_ptr<EventStream>)>;

struct Request {
  std::string method;  // as sent: "GET", "POST"…
  std::string target;  // as sent, undecoded, with the query
  std::string path;    // percent-decoded and clean
  std::string query;   // after "?", undecoded; empty without one
  Headers headers;
  std::string body;
  std::map<std::string, std::string> vars;  // the pattern's variables

  // The first header of that name (letter case ignored), or "".
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  std::string Var(const std::string& name) const;
  // The first value of that name in the query, decoded ("+" is a space), or
  // "" (also for a value that does not decode).
  std::string QueryValue(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string body;
  Headers headers;
  // Set: the reply is streamed. Its status and headers go out at once, with
  // no length (the body is chunked and the connection ends with it); then
  // `stream` runs on a handler thread with the body to write to. `body` is
  // not sent.
  EventStreamStart stream;

  // A plain-text reply.
  static Response Text(int status, std::string body);
  Response& Set(std::string name, std::string value);
  std::string Header(std::string_view name) const;
};

using Handler = std::function<Response(const Request&)>;

// One WebSocket connection as its handler sees it. Thread-safe: any thread
// may send or close. One writer drains the connection's queue, so frames
// never interleave; `Send` never waits: with the queue full (the peer stopped
// reading) or the connection closed it drops the text and says so.
class WebSocket {
 public:
  virtual ~WebSocket() = default;
  virtual bool Send(std::string text) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
};

// What a WebSocket route hands back for a new connection. Messages arrive
// one at a time, in order; `onClose` runs once, after the last message.
struct WebSocketSession {
  std::function<void(std::string text)> onMessage;
  std::function<void()> onClose;
};
using WebSocketHandler = std::function<WebSocketSession(std::shared_ptr<WebSocket>, const Request&)>;

struct RouteOptions {
  std::vector<std::string> methods;  // empty: any; "GET" admits HEAD too
  // The most body bytes read; a longer body gets `tooLarge` and the
  // connection is closed. 0: the server's default.
  std::size_t bodyLimit = 0;
  std::optional<Response> tooLarge;
};

class Router {
 public:
  struct Route {
    std::string pattern;
    Handler handler;               // plain route
    WebSocketHandler socket;       // WebSocket route
    RouteOptions options;
    bool Allows(std::string_view method) const;
    std::string Allow() const;  // the Allow header of a 405
  };
  struct Match {
    const Route* route = nullptr;
    std::map<std::string, std::string> vars;
  };

  // A malformed pattern is a programming fault: std::invalid_argument.
  Router& Handle(std::string pattern, Handler handler, RouteOptions options = {});
  Router& HandleWebSocket(std::string pattern, WebSocketHandler handler);

  // The first route whose pattern matches the (clean) path.
  std::optional<Match> Find(std::string_view path) const;

 private:
  struct Token {
    std::string text;  // a literal, or the variable's name
    enum Kind { kLiteral, kSegment, kRest } kind = kLiteral;
  };
  struct Compiled {
    Route route;
    std::vector<Token> tokens;
  };
  Router& Add(Route route);
  static bool Matches(const std::vector<Token>& tokens, std::string_view path, std::map<std::string, std::string>& vars);
  std::vector<std::unique_ptr<Compiled>> routes_;
};

// Percent-decodes a path; none for a bad escape or a decoded NUL.
std::optional<std::string> DecodePath(std::string_view raw);
// The clean form of an absolute path: no ".", "..", or empty segments; a
// trailing slash kept; ".." at the root stays at the root.
std::string CleanPath(std::string_view path);
// A path written back as a URL path (for a redirect's Location).
std::string EncodePath(std::string_view path);

}  // namespace ambrel::http
