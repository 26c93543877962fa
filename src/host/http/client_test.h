// Test-only loopback clients of our HTTP layer: raw requests over a socket
// and a WebSocket client.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <string>

namespace ambrel::http::testing {

// A connected socket to the loopback of that family, or -1.
inline int Connect(int port, int family = AF_INET) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int rc;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline void Send(int fd, const std::string& s) {
  std::size_t sent = 0;
  while (sent < s.size()) {
    const ssize_t n = ::send(fd, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
}

// Everything until the server closes (or 30 s pass without a byte).
inline std::string ReadToEnd(int fd) {
  std::string out;
  char buf[65536];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 30000) > 0) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// What arrives until `text` is among it (or 10 s pass without a byte).
inline std::string ReadUntil(int fd, const std::string& text) {
  std::string out;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (out.find(text) == std::string::npos && ::poll(&p, 1, 10000) > 0) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// One request on its own connection; the whole answer.
inline std::string Exchange(int port, const std::string& request) {
  const int fd = Connect(port);
  EXPECT_GE(fd, 0);
  Send(fd, request);
  std::string out = ReadToEnd(fd);
  ::close(fd);
  return out;
}

struct WsClient {
  boost::asio::io_context io;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws{io};
  boost::beast::error_code Open(int port, const std::string& path, const std::string& origin = "") {
    namespace websocket = boost::beast::websocket;
    boost::beast::error_code ec;
    ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (ec) return ec;
    ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (!origin.empty()) req.set(boost::beast::http::field::origin, origin);
    }));
    ws.handshake("127.0.0.1:" + std::to_string(port), path, ec);
    return ec;
  }
  // The next frame, or "<timed out>" when none comes within the limit, so
  // a test whose answer never comes fails instead of hanging (the stream
  // is closed then).
  std::string Read(std::chrono::seconds limit = std::chrono::seconds(60)) {
    boost::beast::flat_buffer b;
    boost::beast::error_code ec;
    bool done = false;
    ws.async_read(b, [&](boost::beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    io.restart();
    io.run_for(limit);
    if (!done) {
      boost::beast::error_code ignored;
      ws.next_layer().close(ignored);
      io.restart();
      io.run();
      return "<timed out>";
    }
    return ec ? "<" + ec.message() + ">" : boost::beast::buffers_to_string(b.data());
  }
  void Write(const std::string& text) { ws.write(boost::asio::buffer(text)); }
};

}  // namespace ambrel::http::testing
