// A GET whose body is read piece by piece, as the caller asks for it.
#include "host/http/fetch.h"
#include "host/http/fetching.h"

#include <sys/socket.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <limits>

namespace ambrel::host::http {

using namespace fetching;
namespace bhttp = boost::beast::http;

struct BodyStream::State {
  asio::io_context io;
  beast::tcp_stream stream{io};
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::buffer_body> parser;
  std::atomic<bool> stopped{false};
  // Taken from the head once it is read: the parser changes while a Read
  // runs, and the caller may ask on another thread.
  unsigned status = 0;
  std::optional<std::uint64_t> length;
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
    s->status = s->parser.get().result_int();
    if (auto n = s->parser.content_length()) s->length = *n;
    return std::unique_ptr<BodyStream>(new BodyStream(std::move(s)));
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

unsigned BodyStream::Status() const { return s_->status; }

std::optional<std::uint64_t> BodyStream::Length() const { return s_->length; }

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
