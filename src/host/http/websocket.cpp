// The WebSocket side of the server: a connection whose request named a
// WebSocket route, after the upgrade; its frames are websocket_frames.cpp's.
#include "host/http/websocket_session.h"

#include <boost/beast/websocket.hpp>

namespace ambrel::http::detail {

namespace {

namespace websocket = beast::websocket;

using SocketHandle = SessionHandle<WebSocket, WsSession>;

}  // namespace

// The handshake runs on the stream's executor, the route through engine_->Run, and reading is then
// posted back to the executor. Each handler holds the session by shared_ptr, so a failed handshake
// drops that hold by simply returning.
void WsSession::Accept(bhttp::request<bhttp::string_body> req, Request request) {
  // The WebSocket layer has timeouts of its own, set on the next line; a deadline left on the TCP
  // stream below would interfere with them.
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
      // Reading starts only after session_ is set, so no message arrives before its onMessage is
      // in place.
      asio::post(io, [self] { self->Read(); });
    });
  });
}

void StartWebSocket(beast::tcp_stream stream, std::shared_ptr<Engine> engine, bhttp::request<bhttp::string_body> upgrade,
                    Request request) {
  // Accept calls shared_from_this, so a shared_ptr must own the session first.
  auto ws = std::make_shared<WsSession>(std::move(stream), std::move(engine));
  ws->Accept(std::move(upgrade), std::move(request));
}

}  // namespace ambrel::http::detail
