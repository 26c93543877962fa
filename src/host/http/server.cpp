// The server's life: listening, accepting, stopping; the connections
// themselves are served by session.cpp and websocket.cpp.
#include "host/http/server.h"

#include "host/http/connection.h"
#include "host/http/serve.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <thread>

namespace ambrel::http {

namespace detail {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char above 127 can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Registers a live connection so that Stop can reach it. False means the server has already
// stopped. `stopped` and the list share one mutex, so a handle is either in the list when Stop
// walks it or refused here. Expired entries are dropped on each call, which keeps the list from
// growing with every connection ever served.
bool Engine::Keep(const std::shared_ptr<Handle>& h) {
  std::lock_guard<std::mutex> l(handlesMu);
  if (stopped) return false;
  std::erase_if(handles, [](const std::weak_ptr<Handle>& w) { return w.expired(); });
  handles.push_back(h);
  return true;
}

// Queues one text, or refuses it when the outbox is not open, is closing or is full. `startWriter`
// comes back true only when no writer is active; that caller must start one, and the others rely
// on the writer already running, so writes never overlap.
bool Outbox::Push(std::string text, bool& startWriter) {
  std::lock_guard<std::mutex> l(mu_);
  startWriter = false;
  // Subtracting from the limit avoids an overflowing sum, and std::min keeps the difference from
  // wrapping below zero. With a limit of 100 and 90 bytes queued, a text of 10 fits and one of 11
  // is refused.
  if (!open_ || closeAsked_ || queue_.size() >= limit_ || text.size() > byteLimit_ - std::min(bytes_, byteLimit_))
    return false;
  bytes_ += text.size();
  queue_.push_back(std::move(text));
  startWriter = !writing_;
  writing_ = true;
  return true;
}

// Asks for a close after the texts already queued. An idle outbox needs a writer started for this
// too, since the close is only handed out by Take. A second call returns false.
bool Outbox::AskClose(bool& startWriter) {
  std::lock_guard<std::mutex> l(mu_);
  startWriter = false;
  if (!open_ || closeAsked_) return false;
  closeAsked_ = true;
  startWriter = !writing_;
  writing_ = true;
  return true;
}

// The writer calls this after each write to learn its next step. Clearing `writing_` under the
// same lock that found the queue empty means a Push right after it starts a new writer, so no text
// is stranded. kClose is returned once, and only when the queue has drained.
Outbox::Next Outbox::Take(std::string& text) {
  std::lock_guard<std::mutex> l(mu_);
  if (!open_ || queue_.empty()) {
    writing_ = false;
    if (open_ && closeAsked_ && !closing_) {
      closing_ = true;
      return Next::kClose;
    }
    return Next::kIdle;
  }
  text = std::move(queue_.front());
  queue_.pop_front();
  // The text now being written no longer counts, so the byte limit covers waiting texts only.
  bytes_ -= text.size();
  return Next::kWrite;
}

void Outbox::Open() {
  std::lock_guard<std::mutex> l(mu_);
  open_ = true;
}

// Ends the outbox at once and drops what waits. `writing_` is left alone: a writer still running
// gets kIdle from its next Take and clears it there.
void Outbox::Fail() {
  std::lock_guard<std::mutex> l(mu_);
  open_ = false;
  queue_.clear();
  bytes_ = 0;
}

// Turns false as soon as a close is asked for, though queued texts may still be going out.
bool Outbox::IsOpen() const {
  std::lock_guard<std::mutex> l(mu_);
  return open_ && !closeAsked_;
}

}  // namespace detail

using namespace detail;

namespace {

constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

// The host part of a Host header: "[::1]:80" -> "::1", "a:80" -> "a".
std::string HostName(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    // An opening bracket without its partner yields an empty name, which equals none of the
    // loopback names.
    return close == std::string_view::npos ? std::string() : Lower(host.substr(1, close - 1));
  }
  const auto colon = host.find(':');
  // Two or more colons mean a bare IPv6 address, so none of them introduces a port and the text is
  // kept whole.
  if (colon != std::string_view::npos && host.find(':', colon + 1) != std::string_view::npos) return Lower(host);
  return Lower(host.substr(0, colon));
}

// Keeps one accept pending and re-arms itself from its own handler. The engine is kept alive by
// the handler, but the acceptor is held by reference and must outlive it.
void Accept(tcp::acceptor& acceptor, std::shared_ptr<Engine> engine) {
  acceptor.async_accept([&acceptor, engine](beast::error_code ec, tcp::socket s) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Most often no descriptor is left: try again shortly, not at once.
      auto later = std::make_shared<asio::steady_timer>(acceptor.get_executor(), kAcceptRetry);
      // The handler holds `later` itself: destroying the timer would cancel the wait. If the
      // acceptor was closed meanwhile, the new accept fails and the check above ends the loop.
      later->async_wait([&acceptor, engine, later](beast::error_code) { Accept(acceptor, engine); });
      return;
    }
    StartHttpSession(std::move(s), engine);
    Accept(acceptor, engine);
  });
}

std::shared_ptr<Engine> MakeEngine(std::shared_ptr<const Router> router, ServerOptions options,
                                   std::string_view listenAddress) {
  auto e = std::make_shared<Engine>();
  e->router = std::move(router);
  // Must come before the next line, which moves `options` away.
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
  // `a` is captured by value because the rule outlives the view it was made from.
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
  // The wildcard address makes the default rule admit any Host; a rule set in
  // `options.hostAllowed` still wins.
  auto engine = MakeEngine(std::move(router), std::move(options), "0.0.0.0");
  Accept(acceptor, std::move(engine));
}

// Members are destroyed in reverse order, so `io` goes last, after the acceptors built on it.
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
  // Read before `options` is moved into the engine.
  const int threads = options.handlerThreads;
  impl->engine = MakeEngine(std::make_shared<const Router>(std::move(router)), std::move(options), listenAddress);
  if (threads > 0) {
    impl->pool.emplace(static_cast<std::size_t>(threads));
    // A raw pointer into Impl, which stays put on the heap when its unique_ptr is moved.
    impl->engine->pool = &*impl->pool;
  }
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const tcp::endpoint ep(addresses[i], static_cast<unsigned short>(port));
    auto acc = std::make_unique<tcp::acceptor>(impl->io);
    beast::error_code ec;
    acc->open(ep.protocol(), ec);
    // Keeps the IPv6 socket from claiming the IPv4 side of the port as well, which would collide
    // with the separate IPv4 acceptor.
    if (!ec && ep.address().is_v6()) acc->set_option(asio::ip::v6_only(true), ec);
    if (!ec) acc->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acc->bind(ep, ec);
    if (!ec) acc->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      // The loopback's IPv6 half is optional: hosts without IPv6 have none.
      const bool optional = i > 0 && ec != asio::error::address_in_use;
      // A port already taken on ::1 still fails the start: otherwise "localhost" could lead to
      // another program.
      if (optional) continue;
      if (impl->pool) impl->pool->join();
      return Error("cannot listen on " + (addresses[i].is_v6() ? "[" + addresses[i].to_string() + "]" : addresses[i].to_string()) +
                   ":" + std::to_string(port) + ": " + ec.message());
    }
    // The first bind picks the number and the next address reuses it, so both loopbacks share one
    // port.
    if (port == 0) port = acc->local_endpoint().port();
    impl->acceptors.push_back(std::move(acc));
  }
  impl->port = port;
  // Accepts are queued before the thread starts, because run() returns at once when it has no
  // work.
  for (auto& acc : impl->acceptors) Accept(*acc, impl->engine);
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->io.run(); });
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

// Call it from outside the server's own threads, since it joins them. A second call finds no
// `impl_` and returns.
void Server::Stop() {
  if (!impl_) return;
  {
    std::lock_guard<std::mutex> l(impl_->engine->handlesMu);
    impl_->engine->stopped = true;
    for (auto& w : impl_->engine->handles) {
      if (auto h = w.lock()) h->CutLoose();
    }
    impl_->engine->handles.clear();
  }
  asio::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ec;
    for (auto& acc : impl->acceptors) acc->close(ec);
  });
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // Waits for handlers still running. They may post their reply to `io` as they finish, so `impl_`
  // is released only after this join.
  if (impl_->pool) impl_->pool->join();
  impl_.reset();
}

}  // namespace ambrel::http
