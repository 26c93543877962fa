// The WebSocket side of the server: a connection whose request named a
// WebSocket route, after the upgrade.
#include "host/http/connection.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

namespace ambrel::http::detail {

namespace {

namespace websocket = beast::websocket;

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(beast::tcp_stream stream, std::shared_ptr<Engine> engine)
      : ws_(std::move(stream)), engine_(std::move(engine)), out_(engine_->options.socketQueueLimit) {}

  void Accept(bhttp::request<bhttp::string_body> req, Request request);

  bool Send(std::string text) {
    bool start = false;
    if (!out_.Push(std::move(text), start)) return false;
    if (start) Kick();
    return true;
  }

  void Close() {
    bool start = false;
    if (out_.AskClose(start) && start) Kick();
  }

  bool IsOpen() const { return out_.IsOpen(); }

 private:
  void Kick() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->WriteNext(); });
  }

  void WriteNext() {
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

  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->Finish();
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      const auto io = self->ws_.get_executor();
      self->engine_->Run([self, text = std::move(text), io]() mutable {
        if (self->session_.onMessage) self->session_.onMessage(std::move(text));
        asio::post(io, [self] { self->Read(); });
      });
    });
  }

  void Finish() {
    out_.Fail();
    engine_->Run([self = shared_from_this()] {
      if (self->session_.onClose) self->session_.onClose();
      self->session_ = {};
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<Engine> engine_;
  bhttp::request<bhttp::string_body> upgrade_;
  beast::flat_buffer buffer_;
  WebSocketSession session_;
  Outbox out_;
  std::string current_;
};

using SocketHandle = SessionHandle<WebSocket, WsSession>;

void WsSession::Accept(bhttp::request<bhttp::string_body> req, Request request) {
  beast::get_lowest_layer(ws_).expires_never();
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(engine_->options.messageLimit);
  upgrade_ = std::move(req);
  ws_.async_accept(upgrade_, [self = shared_from_this(), request = std::move(request)](beast::error_code ec) mutable {
    if (ec) return;
    auto handle = std::make_shared<SocketHandle>(self);
    if (!self->engine_->Keep(handle)) return;
    self->out_.Open();
    const auto io = self->ws_.get_executor();
    self->engine_->Run([self, handle, request = std::move(request), io] {
      if (auto m = self->engine_->router->Find(request.path); m && m->route->socket) {
        Request r = request;
        r.vars = m->vars;
        self->session_ = m->route->socket(handle, r);
      }
      asio::post(io, [self] { self->Read(); });
    });
  });
}

}  // namespace

void StartWebSocket(beast::tcp_stream stream, std::shared_ptr<Engine> engine, bhttp::request<bhttp::string_body> upgrade,
                    Request request) {
  auto ws = std::make_shared<WsSession>(std::move(stream), std::move(engine));
  ws->Accept(std::move(upgrade), std::move(request));
}

}  // namespace ambrel::http::detail
