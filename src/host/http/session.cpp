// The HTTP side of the server: one connection's requests, checked against
// the server's rules and dispatched to their routes, and a WebSocket
// route's request handing the connection over. The replies are
// session_reply.cpp's, a streamed one session_stream.cpp's.
#include "host/http/http_session.h"

#include <boost/beast/websocket/rfc6455.hpp>

namespace ambrel::http::detail {

namespace {

namespace websocket = beast::websocket;

}  // namespace

// Begins one request; Reply comes back here when the connection is kept.
void HttpSession::ReadHeader() {
  // A parser handles a single message, so each request gets a new one. `buffer_` stays, since it
  // may already hold the start of the next request.
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(engine_->options.headerLimit));
  parser_->body_limit(engine_->options.bodyLimit);
  stream_.expires_after(engine_->options.headerTimeout);
  bhttp::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    // The peer left, stalled or was cut off: nobody is there to answer, so the connection closes
    // silently. Other errors mean malformed input and get a 400.
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::eof) {
      self->Shut();
      return;
    }
    if (ec) {
      self->Reply(Response::Text(400, "Bad request"), false);
      return;
    }
    self->OnHeader();
  });
}

// Applies the rules in order, and the first that fails replies and returns. Nothing reaches a
// handler unless all have passed.
void HttpSession::OnHeader() {
  const auto& head = parser_->get();
  req_ = {};
  req_.method = std::string(head.method_string());
  // Copied into strings, because `req_` outlives the parser's message when a WebSocket takes over.
  req_.target = std::string(head.target());
  for (const auto& f : head) req_.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));

  if (req_.target.empty() || req_.target.front() != '/') return Reply(Response::Text(400, "Bad request"), false);
  const auto q = req_.target.find('?');
  const std::string rawPath = req_.target.substr(0, q);
  if (q != std::string::npos) req_.query = req_.target.substr(q + 1);
  const auto decoded = DecodePath(rawPath);
  if (!decoded) return Reply(Response::Text(400, "Bad request path"), false);
  const std::string clean = CleanPath(*decoded);
  if (clean != *decoded) {
    Response r;
    r.status = 301;
    r.Set("Location", EncodePath(clean) + (q != std::string::npos ? "?" + req_.query : ""));
    // Passing true only permits another request: Reply still closes the connection if a body is
    // left unread or the client asked for a close.
    return Reply(std::move(r), true);
  }
  req_.path = clean;

  const std::string host = req_.Header("Host");
  if (engine_->hostAllowed && !engine_->hostAllowed(host)) return Reply(Response::Text(403, "Host not allowed"), false);
  if (Opts().checkOrigin && req_.HasHeader("Origin") && !SameOrigin(req_.Header("Origin"), host)) {
    return Reply(Response::Text(403, "Origin not allowed"), false);
  }

  auto match = engine_->router->Find(req_.path);
  if (!match) return Reply(Response::Text(404, "Not found"), true);
  const Router::Route& route = *match->route;
  req_.vars = std::move(match->vars);
  if (!route.Allows(req_.method)) {
    Response r;
    r.status = 405;
    r.Set("Allow", route.Allow());
    return Reply(std::move(r), true);
  }

  if (route.socket) {
    if (!websocket::is_upgrade(head)) return Reply(Response::Text(400, "WebSocket handshake expected"), false);
    // The header deadline would otherwise go on applying to the socket's later reads and writes.
    stream_.expires_never();
    // Stream, message and request are moved out, so this session must not touch them again. It
    // ends when the last handler holding it returns.
    StartWebSocket(std::move(stream_), engine_, parser_->release(), std::move(req_));
    return;
  }

  const std::size_t limit = route.options.bodyLimit != 0 ? route.options.bodyLimit : Opts().bodyLimit;
  tooLarge_ = route.options.tooLarge ? *route.options.tooLarge : Response::Text(413, "Request body too large");
  // Points into the router, which the engine holds.
  handler_ = &route.handler;
  // No body is expected, so the size checks and the 100-continue are skipped.
  if (parser_->is_done()) return Dispatch();
  // Refuses by the announced length, before the body is invited: 99999 against a route's cap of 16
  // never gets a 100.
  if (parser_->content_length() && *parser_->content_length() > limit) return Reply(tooLarge_, false);
  // Caps bodies that announce no length, such as chunked ones, as they arrive.
  parser_->body_limit(limit);
  if (Lower(req_.Header("Expect")) == "100-continue") {
    auto cont = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, head.version());
    stream_.expires_after(Opts().writeTimeout);
    // `cont` is captured because the message must live until the write completes.
    bhttp::async_write(stream_, *cont, [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
      if (ec) return self->Shut();
      self->ReadBody();
    });
    return;
  }
  ReadBody();
}

void HttpSession::ReadBody() {
  stream_.expires_after(Opts().bodyTimeout);
  bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec == bhttp::error::body_limit) return self->Reply(self->tooLarge_, false);
    if (ec) return self->Shut();
    self->Dispatch();
  });
}

// Runs the handler through the engine, possibly on a pool thread; `self` keeps the session alive
// until it finishes.
void HttpSession::Dispatch() {
  req_.body = std::move(parser_->get().body());
  const auto io = stream_.get_executor();
  engine_->Run([self = shared_from_this(), io] {
    Response r;
    try {
      r = (*self->handler_)(self->req_);
    } catch (const std::exception&) {
      r = Response::Text(500, "Internal error");
    }
    // Without a pool this is already the I/O thread. With one, the reply is posted back, so the
    // stream is touched from its own executor only.
    if (self->engine_->pool == nullptr) return self->Reply(std::move(r), true);
    asio::post(io, [self, r = std::move(r)]() mutable { self->Reply(std::move(r), true); });
  });
}

void StartHttpSession(tcp::socket socket, std::shared_ptr<Engine> engine) {
  // The session must be owned by a shared_ptr before ReadHeader runs, which calls
  // shared_from_this(). After this line its pending handlers alone keep it alive.
  std::make_shared<HttpSession>(std::move(socket), std::move(engine))->ReadHeader();
}

}  // namespace ambrel::http::detail
