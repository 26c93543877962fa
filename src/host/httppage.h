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

#include "host/http/server.h"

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
// request gets the headers of the answer without its body. A request whose
// Host the rule refuses (`http::HostRuleFor` of the listen address, as for
// every listener: a page elsewhere that renamed itself to our address must
// not read ours) is refused before the answer is asked.
void ServePages(boost::asio::ip::tcp::acceptor& acceptor, PageAnswer answer, http::HostRule hostAllowed);

}  // namespace ambrel::host
