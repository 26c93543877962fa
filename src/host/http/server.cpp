#include "host/http/server.h"

#include "host/http/serve.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace ambrel::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
// After a reply that ends the connection early (a body too large), the rest
// of the request is read and dropped for a while, so the peer sees the reply
// rather than a reset.
constexpr auto kLingerTime = std::chrono::seconds(2);

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The host part of a Host header: "[::1]:80" -> "::1", "a:80" -> "a".
std::string HostName(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    return close == std::string_view::npos ? std::string() : Lower(host.substr(1, close - 1));
  }
  const auto colon = host.find(':');
  if (colon != std::string_view::npos && host.find(':', colon + 1) != std::string_view::npos) return Lower(host);
  return Lower(host.substr(0, colon));
}

class WsSession;
class SocketHandle;

// What every connection of one server shares.
struct Engine {
  std::shared_ptr<const Router> router;
  ServerOptions options;
  HostRule hostAllowed;
  asio::thread_pool* pool = nullptr;  // none: handlers run on the I/O thread

  std::mutex socketsMu;
  std::vector<std::weak_ptr<SocketHandle>> sockets;
  bool stopped = false;

  // Runs a handler on the pool, or at once without one.
  template <class F>
  void Run(F f) {
    if (pool == nullptr) {
      f();
      return;
    }
    asio::post(*pool, std::move(f));
  }
};

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(beast::tcp_stream stream, std::shared_ptr<Engine> engine)
      : ws_(std::move(stream)), engine_(std::move(engine)) {}

  void Accept(bhttp::request<bhttp::string_body> req, Request request);

  bool Send(std::string text) {
    std::lock_guard<std::mutex> l(mu_);
    if (!open_ || closeAsked_ || queue_.size() >= engine_->options.socketQueueLimit) return false;
    queue_.push_back(std::move(text));
    Kick();
    return true;
  }

  void Close() {
    std::lock_guard<std::mutex> l(mu_);
    if (!open_ || closeAsked_) return;
    closeAsked_ = true;
    Kick();
  }

  bool IsOpen() const {
    std::lock_guard<std::mutex> l(mu_);
    return open_ && !closeAsked_;
  }

 private:
  // Under mu_: starts the writer unless it runs.
  void Kick() {
    if (writing_) return;
    writing_ = true;
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->WriteNext(); });
  }

  void WriteNext() {
    std::unique_lock<std::mutex> l(mu_);
    if (!open_ || queue_.empty()) {
      const bool close = open_ && closeAsked_ && !closing_;
      if (close) closing_ = true;
      writing_ = false;
      l.unlock();
      if (close) {
        ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
      }
      return;
    }
    current_ = std::move(queue_.front());
    queue_.pop_front();
    l.unlock();
    ws_.text(true);
    ws_.async_write(asio::buffer(current_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        std::lock_guard<std::mutex> g(self->mu_);
        self->open_ = false;
        self->queue_.clear();
      }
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
    {
      std::lock_guard<std::mutex> l(mu_);
      open_ = false;
      queue_.clear();
    }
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
  mutable std::mutex mu_;
  std::deque<std::string> queue_;
  std::string current_;
  bool open_ = false, closeAsked_ = false, closing_ = false, writing_ = false;
};

// What a handler holds of a WebSocket connection. It does not keep the
// connection alive (its pending reads and writes do), and the server cuts it
// loose when it stops, so that nothing a handler keeps reaches a finished
// I/O context.
class SocketHandle : public WebSocket {
 public:
  explicit SocketHandle(std::weak_ptr<WsSession> s) : session_(std::move(s)) {}
  bool Send(std::string text) override {
    std::lock_guard<std::mutex> l(mu_);
    const auto s = session_.lock();
    return s && s->Send(std::move(text));
  }
  void Close() override {
    std::lock_guard<std::mutex> l(mu_);
    if (const auto s = session_.lock()) s->Close();
  }
  bool IsOpen() const override {
    std::lock_guard<std::mutex> l(mu_);
    const auto s = session_.lock();
    return s && s->IsOpen();
  }
  void CutLoose() {
    std::lock_guard<std::mutex> l(mu_);
    session_.reset();
  }

 private:
  mutable std::mutex mu_;
  std::weak_ptr<WsSession> session_;
};

void WsSession::Accept(bhttp::request<bhttp::string_body> req, Request request) {
  beast::get_lowest_layer(ws_).expires_never();
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(engine_->options.messageLimit);
  upgrade_ = std::move(req);
  ws_.async_accept(upgrade_, [self = shared_from_this(), request = std::move(request)](beast::error_code ec) mutable {
    if (ec) return;
    auto handle = std::make_shared<SocketHandle>(self);
    {
      std::lock_guard<std::mutex> l(self->engine_->socketsMu);
      if (self->engine_->stopped) return;
      auto& list = self->engine_->sockets;
      std::erase_if(list, [](const std::weak_ptr<SocketHandle>& w) { return w.expired(); });
      list.push_back(handle);
    }
    {
      std::lock_guard<std::mutex> l(self->mu_);
      self->open_ = true;
    }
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


class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket s, std::shared_ptr<Engine> engine) : stream_(std::move(s)), engine_(std::move(engine)) {}

  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(engine_->options.headerLimit));
    parser_->body_limit(engine_->options.bodyLimit);
    stream_.expires_after(engine_->options.headerTimeout);
    bhttp::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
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

 private:
  const ServerOptions& Opts() const { return engine_->options; }

  void OnHeader() {
    const auto& head = parser_->get();
    req_ = {};
    req_.method = std::string(head.method_string());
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
      stream_.expires_never();
      auto ws = std::make_shared<WsSession>(std::move(stream_), engine_);
      ws->Accept(parser_->release(), std::move(req_));
      return;
    }

    const std::size_t limit = route.options.bodyLimit != 0 ? route.options.bodyLimit : Opts().bodyLimit;
    tooLarge_ = route.options.tooLarge ? *route.options.tooLarge : Response::Text(413, "Request body too large");
    handler_ = &route.handler;
    if (parser_->is_done()) return Dispatch();
    if (parser_->content_length() && *parser_->content_length() > limit) return Reply(tooLarge_, false);
    parser_->body_limit(limit);
    if (Lower(req_.Header("Expect")) == "100-continue") {
      auto cont = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, head.version());
      stream_.expires_after(Opts().writeTimeout);
      bhttp::async_write(stream_, *cont, [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
        if (ec) return self->Shut();
        self->ReadBody();
      });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    stream_.expires_after(Opts().bodyTimeout);
    bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == bhttp::error::body_limit) return self->Reply(self->tooLarge_, false);
      if (ec) return self->Shut();
      self->Dispatch();
    });
  }

  void Dispatch() {
    req_.body = std::move(parser_->get().body());
    const auto io = stream_.get_executor();
    engine_->Run([self = shared_from_this(), io] {
      Response r;
      try {
        r = (*self->handler_)(self->req_);
      } catch (const std::exception&) {
        r = Response::Text(500, "Internal error");
      }
      if (self->engine_->pool == nullptr) return self->Reply(std::move(r), true);
      asio::post(io, [self, r = std::move(r)]() mutable { self->Reply(std::move(r), true); });
    });
  }

  // Writes one reply; `keep` says whether the connection may serve another.
  void Reply(Response r, bool keep) {
    const bool head = parser_ && parser_->is_header_done() && parser_->get().method() == bhttp::verb::head;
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

  // Ends the sending side, then drops what the peer still sends until it
  // closes or the linger time runs out.
  void Linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTime);
    Drain();
  }
  void Drain() {
    stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Shut();
      self->Drain();
    });
  }

  void Shut() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  std::shared_ptr<Engine> engine_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  Request req_;
  const Handler* handler_ = nullptr;
  Response tooLarge_;
  bhttp::response<bhttp::string_body> res_;
  std::array<char, 4096> drain_{};
};

void Accept(tcp::acceptor& acceptor, std::shared_ptr<Engine> engine) {
  acceptor.async_accept([&acceptor, engine](beast::error_code ec, tcp::socket s) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Most often no descriptor is left: try again shortly, not at once.
      auto later = std::make_shared<asio::steady_timer>(acceptor.get_executor(), kAcceptRetry);
      later->async_wait([&acceptor, engine, later](beast::error_code) { Accept(acceptor, engine); });
      return;
    }
    std::make_shared<HttpSession>(std::move(s), engine)->ReadHeader();
    Accept(acceptor, engine);
  });
}

std::shared_ptr<Engine> MakeEngine(std::shared_ptr<const Router> router, ServerOptions options,
                                   std::string_view listenAddress) {
  auto e = std::make_shared<Engine>();
  e->router = std::move(router);
  e->hostAllowed = options.hostAllowed ? options.hostAllowed : HostRuleFor(listenAddress);
  e->options = std::move(options);
  return e;
}

}  // namespace

bool IsLoopbackHost(std::string_view hostHeader) {
  const std::string h = HostName(hostHeader);
  return h == "localhost" || h == "127.0.0.1" || h == "::1";
}

HostRule HostRuleFor(std::string_view listenAddress) {
  const std::string a = Lower(listenAddress);
  if (a == "0.0.0.0" || a == "::" || a == "[::]") return [](std::string_view) { return true; };
  if (a.empty() || a == "localhost" || a == "127.0.0.1" || a == "::1") return IsLoopbackHost;
  return [a](std::string_view host) { return IsLoopbackHost(host) || HostName(host) == a; };
}

bool SameOrigin(std::string_view origin, std::string_view hostHeader) {
  const auto scheme = origin.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string_view rest = origin.substr(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  return !rest.empty() && Lower(rest) == Lower(hostHeader);
}

void Serve(tcp::acceptor& acceptor, std::shared_ptr<const Router> router, ServerOptions options) {
  options.handlerThreads = 0;
  auto engine = MakeEngine(std::move(router), std::move(options), "0.0.0.0");
  Accept(acceptor, std::move(engine));
}

struct Server::Impl {
  asio::io_context io;
  std::optional<asio::thread_pool> pool;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::shared_ptr<Engine> engine;
  std::thread thread;
  int port = 0;
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Server::~Server() { Stop(); }

int Server::Port() const { return impl_ ? impl_->port : 0; }

Result<std::unique_ptr<Server>> Server::Start(std::string_view listenAddress, int port, Router router,
                                              ServerOptions options) {
  if (port < 0 || port > 65535) return Error("cannot listen on port " + std::to_string(port) + ": not a port number");
  std::vector<asio::ip::address> addresses;
  const std::string a = Lower(listenAddress);
  if (a.empty() || a == "localhost") {
    addresses = {asio::ip::address_v4::loopback(), asio::ip::address_v6::loopback()};
  } else {
    beast::error_code ec;
    std::string literal(listenAddress);
    if (literal.size() > 2 && literal.front() == '[' && literal.back() == ']') literal = literal.substr(1, literal.size() - 2);
    const auto ip = asio::ip::make_address(literal, ec);
    if (ec) return Error("cannot listen on \"" + std::string(listenAddress) + "\": not an IP address");
    addresses = {ip};
  }

  auto impl = std::make_unique<Impl>();
  const int threads = options.handlerThreads;
  impl->engine = MakeEngine(std::make_shared<const Router>(std::move(router)), std::move(options), listenAddress);
  if (threads > 0) {
    impl->pool.emplace(static_cast<std::size_t>(threads));
    impl->engine->pool = &*impl->pool;
  }
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const tcp::endpoint ep(addresses[i], static_cast<unsigned short>(port));
    auto acc = std::make_unique<tcp::acceptor>(impl->io);
    beast::error_code ec;
    acc->open(ep.protocol(), ec);
    if (!ec && ep.address().is_v6()) acc->set_option(asio::ip::v6_only(true), ec);
    if (!ec) acc->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acc->bind(ep, ec);
    if (!ec) acc->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      // The loopback's IPv6 half is optional: hosts without IPv6 have none.
      const bool optional = i > 0 && ec != asio::error::address_in_use;
      if (optional) continue;
      if (impl->pool) impl->pool->join();
      return Error("cannot listen on " + (addresses[i].is_v6() ? "[" + addresses[i].to_string() + "]" : addresses[i].to_string()) +
                   ":" + std::to_string(port) + ": " + ec.message());
    }
    if (port == 0) port = acc->local_endpoint().port();
    impl->acceptors.push_back(std::move(acc));
  }
  impl->port = port;
  for (auto& acc : impl->acceptors) Accept(*acc, impl->engine);
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->io.run(); });
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

void Server::Stop() {
  if (!impl_) return;
  {
    std::lock_guard<std::mutex> l(impl_->engine->socketsMu);
    impl_->engine->stopped = true;
    for (auto& w : impl_->engine->sockets) {
      if (auto s = w.lock()) s->CutLoose();
    }
    impl_->engine->sockets.clear();
  }
  asio::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ec;
    for (auto& acc : impl->acceptors) acc->close(ec);
  });
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  if (impl_->pool) impl_->pool->join();
  impl_.reset();
}

}  // namespace ambrel::http
