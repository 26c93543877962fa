// The debug client's connection inside this package: its socket, its read
// loop and its writes. DebugClient's calls are client.cpp's, dialling
// client_connect.cpp's; each unit compiles the Beast operations it starts.
#pragma once

#include "debugger/client/client.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/stream.hpp>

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

}  // namespace ambrel::debugclient
