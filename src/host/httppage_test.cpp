/*
 * Runs the page server on one io_context thread and talks to it through plain blocking sockets. A
 * client that never finishes its headers is held open while others get their replies or a refusal,
 * and is then read until the server closes it.
 */
#include "host/httppage.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <string>
#include <thread>

namespace ambrel::host {
namespace {

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

void Send(int fd, const std::string& s) { ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size())); }

// Everything until the server closes (or 30 s pass).
std::string ReadToEnd(int fd) {
  std::string out;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 30000) > 0) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(Pages, ASlowClientHoldsOnlyItselfAndIsClosedAfterTheDeadline) {
  boost::asio::io_context io;
  // Port 0 lets the system choose a free port, which the next line reads back.
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const int port = acceptor.local_endpoint().port();
  ServePages(acceptor, [](const PageRequest& r) { return PageReply{200, "text/plain", "page " + r.target, false}; },
             http::IsLoopbackHost);
  std::thread thread([&] { io.run(); });

  // One client starts a request and never ends its headers.
  const int slow = Connect(port);
  // The blank line that ends the headers is left out, so the request stays unfinished.
  Send(slow, "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  // Others are answered meanwhile, HEAD without the body.
  for (const char* m : {"GET", "HEAD"}) {
    const std::string method = m;
    const int fast = Connect(port);
    Send(fast, method + " /fast HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string reply = ReadToEnd(fast);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    // "page " and "/fast" are 5 bytes each, hence 10; HEAD must state the same length though it
    // sends no body.
    EXPECT_NE(reply.find("Content-Length: 10\r\n"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("page /fast") != std::string::npos, method == "GET") << reply;
    ::close(fast);
  }
  // A foreign Host is refused; the page is not asked.
  const int foreign = Connect(port);
  Send(foreign, "GET /fast HTTP/1.1\r\nHost: evil.example\r\n\r\n");
  const std::string refused = ReadToEnd(foreign);
  EXPECT_EQ(refused.find("page /fast"), std::string::npos) << refused;
  EXPECT_EQ(refused.rfind("HTTP/1.1 4", 0), 0u) << refused;
  ::close(foreign);
  char c;
  // With MSG_DONTWAIT, -1 stands for nothing to read yet, where a connection closed by the server
  // would give 0.
  EXPECT_EQ(::recv(slow, &c, 1, MSG_DONTWAIT), -1) << "still open, waiting for its request";
  // Past the deadline the slow client is closed without an answer.
  EXPECT_EQ(ReadToEnd(slow), "");
  ::close(slow);

  // The pending accept keeps run() busy, so without stop() the join would not return.
  io.stop();
  thread.join();
}

}  // namespace
}  // namespace ambrel::host
