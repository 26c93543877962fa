// The MCP server's HTTP transports, on our HTTP layer.
//
// Streamable HTTP: "/mcp/stream" takes JSON-RPC messages by POST and
// answers each with JSON; the initialize request opens a session named by
// the Mcp-Session-Id header, which every later request carries and DELETE
// ends. A session's GET holds its server-to-client event stream, which
// stays quiet (this server pushes nothing unasked). "/mcp/health" and
// "/mcp/info" describe the server.
//
// HTTP with server-sent events: a GET on "/mcp/sse" opens a session's event
// stream, whose first event ("endpoint") names "/mcp/sse?sessionid=…";
// messages POSTed there are answered on the stream, the POST itself with
// 202. A stream asked for with Accept "text/event-stream" alone is counted
// in "/mcp/health" and gets a ":keepalive" comment with the local time every
// 30 s. There is no "/mcp/info".
//
// The layer's rules hold (loopback only unless the listen address widens
// it, Host headers naming the loopback); on top, a request whose Origin is
// not a loopback page is 403, CORS headers name only loopback origins, and
// a body over 4 MiB is 413, and so is a batch of more than 64 messages or
// more than 1 MiB. Each transport keeps at most 32 sessions.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/mcp/protocol.h"
#include "host/http/router.h"
#include "host/http/server.h"

namespace ambrel::mcp {

inline constexpr int kDefaultPort = 1983;
// One client's share: a batch's messages and bytes (a larger one is 413),
// the sessions of each transport (a new streamable session takes the
// place of the least recently used one without a stream; past that, and
// for SSE streams, 503), and the answers an SSE stream keeps unread (past
// it the session ends).
inline constexpr std::size_t kBatchEntries = 64;
inline constexpr std::size_t kBatchBytes = 1u << 20;
inline constexpr std::size_t kMaxSessions = 32;
inline constexpr std::size_t kStreamBacklog = 8u << 20;

// A duration as "1h0m5s", "2m3.5s", "1.5ms", "0s".
std::string DurationText(std::chrono::nanoseconds d);

// The routes over the server (kept alive by the caller).
http::Router StreamableRouter(const Server& server);

http::Router SSERouter(const Server& server, std::chrono::milliseconds keepAlivePeriod = std::chrono::seconds(30));

Result<std::unique_ptr<http::Server>> StartSSE(const Server& server, const std::string& listenAddress, int port);
Result<std::unique_ptr<http::Server>> StartStreamableHTTP(const Server& server, const std::string& listenAddress, int port);

}  // namespace ambrel::mcp
