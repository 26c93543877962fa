// Our one HTTP server, on Boost.Beast: the debugger, the control API and the
// status pages serve through it.
//
// Every connection has deadlines (its request headers, its body, each
// write), every body a cap, and every request passes these rules before a
// handler sees it, in order:
//   - a target that is not an absolute path, or whose path does not
//     percent-decode: 400;
//   - a decoded path that is not clean ("..", ".", "//"): 301 to its clean
//     form, so dot segments never reach a handler;
//   - a Host header the listen address does not admit: 403 (by default only
//     the loopback names: a page elsewhere cannot reach us through a name
//     it rebinds to 127.0.0.1);
//   - an Origin header whose host differs from the Host header: 403;
//   - no route: 404; a method the route does not take: 405 (empty body).
// Handlers run on a small pool of threads of the server's own, so a handler
// that waits (for a machine to pause) holds neither the I/O thread nor other
// connections. A WebSocket connection's messages are handled one at a time.
#pragma once

#include "host/http/router.h"
#include "utils/error.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ambrel::http {

using HostRule = std::function<bool(std::string_view hostHeader)>;

struct ServerOptions {
  std::chrono::milliseconds headerTimeout{10000};  // the whole request head
  std::chrono::milliseconds bodyTimeout{30000};
  std::chrono::milliseconds writeTimeout{30000};
  std::size_t headerLimit = 16 * 1024;
  std::size_t bodyLimit = 1024 * 1024;     // routes may set their own
  std::size_t messageLimit = 1024 * 1024;  // one WebSocket message
  std::size_t socketQueueLimit = 1024;     // texts waiting on one WebSocket or stream
  std::size_t socketQueueBytes = 256u << 20;  // and their bytes: a peer that reads nothing holds no more
  bool keepAlive = true;
  bool checkOrigin = true;
  HostRule hostAllowed;    // none: the listen address's rule (HostRuleFor)
  int handlerThreads = 4;  // 0: handlers run on the I/O thread (quick ones only)
};

class Server {
 public:
  // Listens on `listenAddress` ("" or "localhost": 127.0.0.1 and ::1; else
  // one IP address, "0.0.0.0" or "::" for every interface) at `port` (0: any
  // free one) and serves on a thread of its own until stopped.
  static Result<std::unique_ptr<Server>> Start(std::string_view listenAddress, int port, Router router,
                                               ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Port() const;
  // Stops listening, closes every connection and waits for the threads.
  void Stop();

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whether a Host header names this machine's loopback ("localhost",
// "127.0.0.1", "[::1]", each with or without a port).
bool IsLoopbackHost(std::string_view hostHeader);
// The hosts a listen address admits: the loopback names always, any host
// for a wildcard address, and the address itself when it is another one.
HostRule HostRuleFor(std::string_view listenAddress);
// Whether an Origin header ("http://host:port") names the Host header's host.
bool SameOrigin(std::string_view origin, std::string_view hostHeader);

}  // namespace ambrel::http
