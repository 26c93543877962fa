#include "host/http/fetch.h"

#include <sys/socket.h>

#include <atomic>
#include <limits>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace ambrel::host::http {

namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

constexpr std::chrono::milliseconds kGrace{100};

std::string Why(const beast::error_code& ec) { return ec == beast::error::timeout ? "timeout" : ec.message(); }

// Resolves, connects and sends the GET on `stream` within the limit.
beast::error_code Send(asio::io_context& io, beast::tcp_stream& stream, const std::string& host,
                       const std::string& port, const std::string& target, std::chrono::milliseconds limit) {
  asio::ip::tcp::resolver resolver(io);
  bhttp::request<bhttp::empty_body> req{bhttp::verb::get, target, 11};
  req.set(bhttp::field::host, host);
  req.set(bhttp::field::connection, "close");
  beast::error_code failure = beast::error::timeout;
  stream.expires_after(limit);
  resolver.async_resolve(host, port, [&](beast::error_code ec, const asio::ip::tcp::resolver::results_type& to) {
    if (ec) return void(failure = ec);
    stream.async_connect(to, [&](beast::error_code ec, const asio::ip::tcp::endpoint&) {
      if (ec) return void(failure = ec);
      bhttp::async_write(stream, req, [&](beast::error_code ec, std::size_t) { failure = ec; });
    });
  });
  io.run_for(limit + kGrace);
  io.restart();
  return failure;
}
}  // namespace

Result<Fetched> Fetch(const std::string& host, const std::string& port, const std::string& target,
                      std::chrono::milliseconds limit, std::size_t cap) {
  try {
    asio::io_context io;
    beast::tcp_stream stream(io);
    const auto start = std::chrono::steady_clock::now();
    if (auto ec = Send(io, stream, host, port, target, limit)) return Error(Why(ec));
    auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (left <= std::chrono::milliseconds(0)) return Error("timeout");
    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(cap);
    beast::error_code failure = beast::error::timeout;
    stream.expires_after(left);
    bhttp::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) { failure = ec; });
    io.run_for(left + kGrace);
    if (failure == bhttp::error::body_limit) return Error("body too large");
    if (failure) return Error(Why(failure));
    // The parser's cap holds for bodies of a declared length; one read to
    // the connection's end is measured here as well.
    if (parser.get().body().size() > cap) return Error("body too large");
    return Fetched{parser.get().result_int(), std::move(parser.get().body())};
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

struct BodyStream::State {
  asio::io_context io;
  beast::tcp_stream stream{io};
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::buffer_body> parser;
  std::atomic<bool> stopped{false};
};

BodyStream::BodyStream(std::unique_ptr<State> s) : s_(std::move(s)) {}
BodyStream::~BodyStream() = default;

Result<std::unique_ptr<BodyStream>> BodyStream::Open(const std::string& host, const std::string& port,
                                                     const std::string& target, std::chrono::milliseconds limit) {
  try {
    auto s = std::make_unique<State>();
    if (auto ec = Send(s->io, s->stream, host, port, target, limit)) return Error(Why(ec));
    // Our caller caps the body (a disabled limit misbehaves in Beast 1.74).
    s->parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    beast::error_code failure = beast::error::timeout;
    s->stream.expires_after(limit);
    bhttp::async_read_header(s->stream, s->buffer, s->parser, [&](beast::error_code ec, std::size_t) { failure = ec; });
    s->io.run_for(limit + kGrace);
    if (failure) return Error(Why(failure));
    s->stream.expires_never();
    return std::unique_ptr<BodyStream>(new BodyStream(std::move(s)));
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

unsigned BodyStream::Status() const { return s_->parser.get().result_int(); }

std::optional<std::uint64_t> BodyStream::Length() const {
  if (auto n = s_->parser.content_length()) return *n;
  return std::nullopt;
}

Result<std::size_t> BodyStream::Read(std::span<std::uint8_t> into) {
  if (s_->parser.is_done()) return std::size_t{0};
  if (s_->stopped.load()) return Error("stopped");
  auto& body = s_->parser.get().body();
  body.data = into.data();
  body.size = into.size();
  beast::error_code ec;
  bhttp::read_some(s_->stream.socket(), s_->buffer, s_->parser, ec);
  if (ec == bhttp::error::need_buffer) ec = {};
  const std::size_t got = into.size() - body.size;
  if (s_->stopped.load()) return Error("stopped");
  if (ec && got == 0) return Error(ec.message());
  return got;
}

void BodyStream::Stop() {
  s_->stopped.store(true);
  ::shutdown(s_->stream.socket().native_handle(), SHUT_RDWR);
}

}  // namespace ambrel::host::http
