#include "tethra/conn.h"

#include <sys/socket.h>

#include <atomic>
#include <boost/asio.hpp>
#include <optional>

namespace ambrel::tethra {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

bool IoResult::TimedOut() const {
  return error && error.message().find("timeout") != std::string::npos;
}

namespace {

// Runs one asynchronous operation on io to completion or until wait passes;
// on expiry the operation is cancelled and its handler drained, so nothing
// is left pending on the context. Returns true when it finished in time.
template <class Start, class Cancel>
bool RunWithDeadline(asio::io_context& io, Duration wait, Start start, Cancel cancel,
                     const bool& done) {
  io.restart();
  start();
  io.run_for(std::chrono::duration_cast<std::chrono::nanoseconds>(wait));
  if (done) return true;
  cancel();
  io.restart();
  io.run();
  return false;
}

class TcpConn final : public Conn {
 public:
  explicit TcpConn(std::unique_ptr<asio::io_context> io, tcp::socket socket)
      : io_(std::move(io)), socket_(std::move(socket)), fd_(socket_.native_handle()) {
    error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
  }

  IoResult Read(std::span<std::uint8_t> into, Duration wait) override {
    if (closed_.load(std::memory_order_relaxed))
      return {0, Error("use of closed network connection")};
    bool done = false;
    error_code result;
    std::size_t got = 0;
    reading_ = true;
    bool finished = RunWithDeadline(
        *io_, wait,
        [&] {
          socket_.async_read_some(asio::buffer(into.data(), into.size()),
                                  [&](const error_code& ec, std::size_t n) {
                                    done = true;
                                    result = ec;
                                    got = n;
                                  });
        },
        [&] {
          error_code ignored;
          socket_.cancel(ignored);
        },
        done);
    reading_ = false;
    if (got > 0) return {got, Error()};
    if (!finished || result == asio::error::operation_aborted) {
      if (closed_.load(std::memory_order_relaxed))
        return {0, Error("use of closed network connection")};
      return {0, Error(kTimeoutText)};
    }
    if (result == asio::error::eof) return {0, Error("EOF")};
    if (result) return {0, Error(result.message())};
    return {0, Error()};
  }

  IoResult Write(std::span<const std::uint8_t> data, Duration wait) override {
    if (closed_.load(std::memory_order_relaxed))
      return {0, Error("use of closed network connection")};
    bool done = false;
    error_code result;
    std::size_t put = 0;
    bool finished = RunWithDeadline(
        *io_, wait,
        [&] {
          asio::async_write(socket_, asio::buffer(data.data(), data.size()),
                            [&](const error_code& ec, std::size_t n) {
                              done = true;
                              result = ec;
                              put = n;
                            });
        },
        [&] {
          error_code ignored;
          socket_.cancel(ignored);
        },
        done);
    if (!finished || result == asio::error::operation_aborted)
      return {put, Error(closed_.load(std::memory_order_relaxed)
                             ? "use of closed network connection"
                             : kTimeoutText)};
    if (result) return {put, Error(result.message())};
    return {put, Error()};
  }

  void Wake() override {
    // Runs on the reading thread, inside its wait; only a read is cut short.
    asio::post(*io_, [this] {
      if (reading_) {
        error_code ignored;
        socket_.cancel(ignored);
      }
    });
  }

  void Close() override {
    // shutdown() on the descriptor is safe from any thread and wakes a
    // reader blocked in the context; the descriptor is closed with the
    // socket when the last holder drops this object.
    if (!closed_.exchange(true, std::memory_order_relaxed)) ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  std::unique_ptr<asio::io_context> io_;
  tcp::socket socket_;
  const int fd_;
  std::atomic<bool> closed_{false};
  bool reading_ = false;  // touched only on the thread that runs io_
};

std::string PortPart(const std::string& service) {
  return !service.empty() && service[0] == ':' ? service.substr(1) : service;
}

class TcpListener final : public Listener {
 public:
  TcpListener(std::unique_ptr<asio::io_context> io, tcp::acceptor acceptor)
      : io_(std::move(io)), acceptor_(std::move(acceptor)) {}

  Result<std::shared_ptr<Conn>> Accept(Duration wait) override {
    if (!acceptor_.is_open()) return Error("use of closed network connection");
    auto peerIo = std::make_unique<asio::io_context>(1);
    tcp::socket peer(*peerIo);
    bool done = false;
    error_code result;
    bool finished = RunWithDeadline(
        *io_, wait, [&] { acceptor_.async_accept(peer, [&](const error_code& ec) {
                            done = true;
                            result = ec;
                          }); },
        [&] {
          error_code ignored;
          acceptor_.cancel(ignored);
        },
        done);
    if (!finished || result == asio::error::operation_aborted) {
      if (!peer.is_open()) return Error(kTimeoutText);
    } else if (result) {
      return Error(result.message());
    }
    if (!peer.is_open()) return Error(kTimeoutText);
    return std::shared_ptr<Conn>(std::make_shared<TcpConn>(std::move(peerIo), std::move(peer)));
  }

  int Port() const override {
    error_code ec;
    auto ep = acceptor_.local_endpoint(ec);
    return ec ? 0 : ep.port();
  }

  void Close() override {
    error_code ignored;
    acceptor_.close(ignored);
  }

 private:
  std::unique_ptr<asio::io_context> io_;
  tcp::acceptor acceptor_;
};

}  // namespace

Result<std::shared_ptr<Conn>> Dial(const std::string& host, const std::string& service,
                                   Duration timeout) {
  auto io = std::make_unique<asio::io_context>(1);
  tcp::resolver resolver(*io);
  error_code ec;
  auto endpoints = resolver.resolve(host.empty() ? "127.0.0.1" : host, PortPart(service), ec);
  if (ec) return Error("dial tcp " + host + service + ": " + ec.message());
  tcp::socket socket(*io);
  bool done = false;
  error_code result;
  bool finished = RunWithDeadline(
      *io, timeout,
      [&] {
        asio::async_connect(socket, endpoints, [&](const error_code& e, const tcp::endpoint&) {
          done = true;
          result = e;
        });
      },
      [&] {
        error_code ignored;
        socket.close(ignored);
      },
      done);
  if (!finished) return Error("dial tcp " + host + service + ": " + kTimeoutText);
  if (result) return Error("dial tcp " + host + service + ": " + result.message());
  return std::shared_ptr<Conn>(std::make_shared<TcpConn>(std::move(io), std::move(socket)));
}

Result<std::unique_ptr<Listener>> Listen(const std::string& address) {
  auto colon = address.rfind(':');
  if (colon == std::string::npos) return Error("listen tcp " + address + ": missing port");
  std::string host = address.substr(0, colon);
  int port = 0;
  try {
    port = std::stoi(address.substr(colon + 1));
  } catch (...) {
    return Error("listen tcp " + address + ": bad port");
  }
  if (port < 0 || port > 65535) return Error("listen tcp " + address + ": bad port");
  error_code ec;
  auto ip = host.empty() ? asio::ip::address_v4::any() : asio::ip::make_address_v4(host, ec);
  if (ec) return Error("listen tcp " + address + ": " + ec.message());
  auto io = std::make_unique<asio::io_context>(1);
  tcp::acceptor acceptor(*io);
  tcp::endpoint ep(ip, static_cast<unsigned short>(port));
  acceptor.open(ep.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(ep, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error("listen tcp " + address + ": " + ec.message());
  return std::unique_ptr<Listener>(std::make_unique<TcpListener>(std::move(io), std::move(acceptor)));
}

}  // namespace ambrel::tethra
