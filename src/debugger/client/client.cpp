#include "debugger/client/client.h"

#include "core/settings/settings.h"
#include "debugger/client/frames.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

namespace ambrel::debugclient {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct DebugClient::Impl {
  asio::io_context ioc;
  // Built without compression, which the debugger never offers: far less
  // code to compile for the same frames.
  std::optional<websocket::stream<tcp::socket, false>> ws;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  beast::flat_buffer buf;
  std::thread loop;
  std::atomic<bool> running{false};
  std::atomic<bool> connected{false};
  const std::map<std::string, DebugHandlerFunc>* functions = nullptr;

  // Runs one operation on the caller's task (before the loop runs) until it
  // ends or the time is up; then the socket is closed.
  template <class Start>
  Error RunHere(std::chrono::milliseconds limit, Start start) {
    bool done = false;
    beast::error_code ec;
    start([&](beast::error_code e, auto&&...) {
      ec = e;
      done = true;
    });
    ioc.restart();
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < until) ioc.run_for(std::chrono::milliseconds(10));
    if (!done) {
      Drop();
      ioc.restart();
      ioc.run_for(std::chrono::milliseconds(100));
      return Error("debug server did not answer");
    }
    return ec ? Error(ec.message()) : Error();
  }

  void Drop() {
    beast::error_code ignored;
    if (ws) beast::get_lowest_layer(*ws).close(ignored);
    connected.store(false);
  }

  void Read() {
    ws->async_read(buf, [this](beast::error_code ec, std::size_t) {
      if (ec || !running.load()) {
        // A read error ends the loop; nothing tells the owner.
        connected.store(false);
        work.reset();
        return;
      }
      const std::string text = beast::buffers_to_string(buf.data());
      buf.consume(buf.size());
      Dispatch(text);
      Read();
    });
  }

  void Dispatch(const std::string& text) {
    DebugMessage m;
    if (!Decode(text, m) || functions == nullptr) return;
    auto it = functions->find(m.Type);
    if (it == functions->end()) it = functions->find("*");
    if (it != functions->end() && it->second) it->second(m);
  }

  Error Write(const std::string& frame, std::chrono::milliseconds limit) {
    if (!connected.load()) return Error("not connected");
    if (!loop.joinable()) return RunHere(limit, [&](auto h) { ws->async_write(asio::buffer(frame), h); });
    auto done = std::make_shared<std::promise<beast::error_code>>();
    auto result = done->get_future();
    auto text = std::make_shared<std::string>(frame);
    asio::post(ioc, [this, done, text] {
      ws->async_write(asio::buffer(*text), [done, text](beast::error_code ec, std::size_t) { done->set_value(ec); });
    });
    if (result.wait_for(limit) != std::future_status::ready) {
      asio::post(ioc, [this] { Drop(); });
      return Error("debug server did not take the command");
    }
    const beast::error_code ec = result.get();
    return ec ? Error(ec.message()) : Error();
  }

  void Stop() {
    running.store(false);
    if (loop.joinable()) {
      asio::post(ioc, [this] {
        Drop();
        work.reset();
      });
      loop.join();
    }
    Drop();
    ws.reset();
  }
};

DebugClient::DebugClient(std::string host, std::string port, std::string path, int slot,
                         std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()),
      host_(std::move(host)),
      port_(std::move(port)),
      path_(std::move(path)),
      slot_(slot),
      timeout_(timeout) {}

DebugClient::~DebugClient() { impl_->Stop(); }

bool DebugClient::Connected() const { return impl_->connected.load(); }

Error DebugClient::Connect() {
  Impl& m = *impl_;
  m.Stop();
  m.functions = &functions;
  m.ws.emplace(m.ioc);
  tcp::resolver resolver(m.ioc);
  beast::error_code ec;
  const auto endpoints = resolver.resolve(host_, port_, ec);
  if (ec) return Error(ec.message());
  if (Error e = m.RunHere(timeout_, [&](auto h) { beast::get_lowest_layer(*m.ws).async_connect(*endpoints.begin(), h); })) {
    return e;
  }
  if (Error e = m.RunHere(timeout_, [&](auto h) { m.ws->async_handshake(host_ + ":" + port_, path_, h); })) return e;
  m.ws->text(true);
  m.connected.store(true);
  (void)SendCommand("attach", {std::to_string(slot_)});
  settings::DebuggerAttachedSlot.store(slot_ + 1);
  m.running.store(true);
  m.ioc.restart();
  m.work.emplace(m.ioc.get_executor());
  m.Read();
  m.loop = std::thread([&m] { m.ioc.run(); });
  return {};
}

Error DebugClient::SendCommand(const std::string& type, const std::vector<std::string>& args) {
  return impl_->Write(CommandFrame(type, args), timeout_);
}

void DebugClient::Close() { impl_->Stop(); }

Error DebugClient::Disconnect(std::chrono::milliseconds detachWait) {
  Impl& m = *impl_;
  if (!m.connected.load()) {
    m.Stop();
    return {};
  }
  (void)SendCommand("detach", {});
  std::this_thread::sleep_for(detachWait);
  m.Stop();
  // The debug slot is ours to clear only while it still names our slot.
  if (settings::DebuggerAttachedSlot.load() == slot_ + 1) settings::DebuggerAttachedSlot.store(-1);
  return {};
}

}  // namespace ambrel::debugclient
