// Small HTTP pages (the machine-status and diagnostics pages), served by our
// HTTP layer (host/http) on an acceptor of the caller's: one request a
// connection, answered and closed. Every connection is served on the
// acceptor's own I/O thread at once with the others, and must deliver its
// whole request within `kPageRequestDeadline` (and take the answer within
// it), so a client that trickles its headers holds only its own connection.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <string>

namespace ambrel::host {

inline constexpr std::chrono::seconds kPageRequestDeadline{5};

struct PageRequest {
  std::string method, target, host;
};
struct PageReply {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  bool noStore = false;  // Cache-Control: no-store
};
using PageAnswer = std::function<PageReply(const PageRequest&)>;

// Accepts connections until the acceptor is closed or its context stops;
// runs on the acceptor's context (call from it or before it runs). A HEAD
// request gets the headers of the answer without its body.
void ServePages(boost::asio::ip::tcp::acceptor& acceptor, PageAnswer answer);

}  // namespace ambrel::host
