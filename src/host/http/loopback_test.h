// Test helpers over real loopback sockets, shared by the server's HTTP and
// WebSocket tests: a server started on a free port, a GET exchange and
// string checks of raw answers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/http/client_test.h"
#include "host/http/server.h"

namespace ambrel::http::testing {

inline std::string Get(int port, const std::string& target, const std::string& extra = "") {
  return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n");
}

inline bool StartsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
inline bool Has(const std::string& s, const std::string& p) { return s.find(p) != std::string::npos; }

inline std::unique_ptr<Server> StartOrFail(Router router, ServerOptions options = {}) {
  auto s = Server::Start("", 0, std::move(router), std::move(options));
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message());
  return s.ok() ? std::move(s).value() : nullptr;
}

}  // namespace ambrel::http::testing
