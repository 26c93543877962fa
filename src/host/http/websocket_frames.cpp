// A WebSocket connection's frames: the texts its handle sends, written one
// at a time, and the messages read and handed to the route's session.
#include "host/http/websocket_session.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

namespace ambrel::http::detail {

namespace websocket = beast::websocket;

void WsSession::Kick() {
  asio::post(ws_.get_executor(), [self = shared_from_this()] { self->WriteNext(); });
}

// A write reads from current_ until it completes, so the next Take, which refills it, waits for
// the completion handler. At kIdle the chain ends until a Push or AskClose sets start.
void WsSession::WriteNext() {
  switch (out_.Take(current_)) {
    case Outbox::Next::kIdle:
      return;
    case Outbox::Next::kClose:
      ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
      return;
    case Outbox::Next::kWrite:
      break;
  }
  ws_.text(true);
  ws_.async_write(asio::buffer(current_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) self->out_.Fail();
    self->WriteNext();
  });
}

void WsSession::Read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      self->Finish();
      return;
    }
    std::string text = beast::buffers_to_string(self->buffer_.data());
    // async_read appends to buffer_, so the old message must go before the next read.
    self->buffer_.consume(self->buffer_.size());
    const auto io = self->ws_.get_executor();
    // The next read starts only after onMessage returns, which keeps messages in order and one at
    // a time.
    self->engine_->Run([self, text = std::move(text), io]() mutable {
      if (self->session_.onMessage) self->session_.onMessage(std::move(text));
      asio::post(io, [self] { self->Read(); });
    });
  });
}

// Only a failed read leads here and it starts no other, so onClose runs at most once; clearing
// session_ lets go of what the callbacks captured.
void WsSession::Finish() {
  out_.Fail();
  engine_->Run([self = shared_from_this()] {
    if (self->session_.onClose) self->session_.onClose();
    self->session_ = {};
  });
}

}  // namespace ambrel::http::detail
