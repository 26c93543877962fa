// A reply of the server's HTTP side written whole, and the connection's end:
// served again, or shut after a linger that drops what the peer still sends.
#include "host/http/http_session.h"

#include <boost/beast/http/write.hpp>

namespace ambrel::http::detail {

namespace {

// After a reply that ends the connection early (a body too large), the rest
// of the request is read and dropped for a while, so the peer sees the reply
// rather than a reset.
constexpr auto kLingerTime = std::chrono::seconds(2);

}  // namespace

void HttpSession::Reply(Response r, bool keep) {
  const bool head = parser_ && parser_->is_header_done() && parser_->get().method() == bhttp::verb::head;
  if (r.stream && !head && parser_ && parser_->is_done()) return Stream(std::move(r));
  const unsigned version = parser_ && parser_->is_header_done() ? parser_->get().version() : 11;
  keep = keep && Opts().keepAlive && parser_ && parser_->is_done() && parser_->get().keep_alive();
  res_ = {static_cast<bhttp::status>(r.status), version};
  for (auto& [k, v] : r.headers) res_.set(k, v);
  res_.keep_alive(keep);
  res_.content_length(r.body.size());
  if (!head) res_.body() = std::move(r.body);
  stream_.expires_after(Opts().writeTimeout);
  bhttp::async_write(stream_, res_, [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
    if (ec) return self->Shut();
    if (keep) return self->ReadHeader();
    self->Linger();
  });
}

void HttpSession::Linger() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.expires_after(kLingerTime);
  Drain();
}

void HttpSession::Drain() {
  stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->Shut();
    self->Drain();
  });
}

void HttpSession::Shut() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
}

}  // namespace ambrel::http::detail
