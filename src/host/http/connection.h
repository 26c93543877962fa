// What the server's connections share inside this package: the engine of
// one server, the one-writer outbox of a connection that sends on its own
// (a WebSocket, a streamed reply), and the sessions' entry points. Each
// kind of connection compiles in a unit of its own.
#pragma once

#include "host/http/router.h"
#include "host/http/server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ambrel::http::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using asio::ip::tcp;

std::string Lower(std::string_view s);

// What a handler holds of a connection that outlives its request. It does
// not keep the connection alive (its pending reads and writes do), and the
// server cuts it loose when it stops, so that nothing a handler keeps
// reaches a finished I/O context.
class Handle {
 public:
  virtual ~Handle() = default;
  virtual void CutLoose() = 0;
};

// The handle of a `Role` (WebSocket, EventStream) over a session with the
// same three calls, while the session lives and the server has not cut it
// loose.
template <class Role, class Session>
class SessionHandle final : public Role, public Handle {
 public:
  explicit SessionHandle(std::weak_ptr<Session> s) : session_(std::move(s)) {}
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
  void CutLoose() override {
    std::lock_guard<std::mutex> l(mu_);
    session_.reset();
  }

 private:
  mutable std::mutex mu_;
  std::weak_ptr<Session> session_;
};

// What every connection of one server shares.
struct Engine {
  std::shared_ptr<const Router> router;
  ServerOptions options;
  HostRule hostAllowed;
  asio::thread_pool* pool = nullptr;  // none: handlers run on the I/O thread

  std::mutex handlesMu;
  std::vector<std::weak_ptr<Handle>> handles;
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

  // Keeps a handle to cut loose at the stop; false once stopped.
  bool Keep(const std::shared_ptr<Handle>& h);
};

// The texts waiting on one connection, drained by a single writer so that
// nothing sent is ever torn or interleaved. Thread-safe.
class Outbox {
 public:
  Outbox(std::size_t limit, std::size_t byteLimit) : limit_(limit), byteLimit_(byteLimit) {}

  // Queues a text; false (the text dropped) when the connection is closed,
  // closing, or its queue is full (in texts or in bytes). `startWriter` says the caller must start
  // the writer, which was idle.
  bool Push(std::string text, bool& startWriter);
  // Asks the writer to close after what is queued; false if already asked.
  bool AskClose(bool& startWriter);

  enum class Next { kWrite, kClose, kIdle };
  // The writer's next step: a text to write (into `text`), the close to
  // send once, or nothing (the writer stops).
  Next Take(std::string& text);

  void Open();
  // The connection failed or ended: nothing more is written.
  void Fail();
  bool IsOpen() const;

 private:
  std::size_t limit_, byteLimit_;
  mutable std::mutex mu_;
  std::deque<std::string> queue_;
  std::size_t bytes_ = 0;  // of the texts in the queue
  bool open_ = false, closeAsked_ = false, closing_ = false, writing_ = false;
};

// Serves a new connection's requests.
void StartHttpSession(tcp::socket socket, std::shared_ptr<Engine> engine);
// Takes over a connection whose request asked for a WebSocket route.
void StartWebSocket(beast::tcp_stream stream, std::shared_ptr<Engine> engine, bhttp::request<bhttp::string_body> upgrade,
                    Request request);

}  // namespace ambrel::http::detail
