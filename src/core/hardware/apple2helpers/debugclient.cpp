/*
 * Makes blocking calls out of asynchronous WebSocket operations by turning a private io_context on
 * the caller's thread. Connect opens the TCP connection, does the WebSocket handshake and sends
 * "attach"; SendCommand then writes a JSON frame and reads one back, while AwaitReply just reads.
 * All network operations pass through Impl::Run, which closes the socket when it gives up waiting,
 * so after a time-out the caller has to Connect again. No thread works in the background: between
 * calls nothing is read.
 */
#include "core/hardware/apple2helpers/debugclient.h"

#include <functional>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

namespace ambrel::apple2helpers {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct DebugClient::Impl {
  std::string host, path;
  int port;
  std::chrono::milliseconds connectTimeout, replyTimeout;
  // Declared before `ws`, so it is destroyed after it: the stream's socket needs its context to
  // the end.
  asio::io_context ioc;
  std::unique_ptr<websocket::stream<tcp::socket>> ws;
  // True once the handshake is done; a failed or abandoned operation in Run clears it, and later
  // requests are then refused without touching the socket.
  bool connected = false;

  // Runs one asynchronous operation until it ends or `keepWaiting` says
  // no (asked every 10 ms); then the socket is closed and the connection
  // given up.
  template <class Start>
  Error Run(const std::function<bool()>& keepWaiting, const char* gaveUp, Start start) {
    bool done = false;
    beast::error_code ec;
    // The handler writes to locals of this call, so Run must not return before it has run. The
    // trailing pack takes the byte count that reads and writes pass and a connect does not.
    start([&](beast::error_code e, auto&&...) {
      ec = e;
      done = true;
    });
    // The context stops when it runs out of work, as it does after each finished operation.
    // Without the restart run_for would return at once and the new operation would never progress.
    ioc.restart();
    while (!done) {
      ioc.run_for(std::chrono::milliseconds(10));
      // `done` is looked at first, so an operation that finishes in the same slice as its deadline
      // still counts.
      if (!done && !keepWaiting()) {
        beast::error_code ignored;
        beast::get_lowest_layer(*ws).close(ignored);
        ioc.restart();
        // Closing the socket cancels the operation; this runs its handler while `done` and `ec`
        // still exist.
        ioc.run();
        connected = false;
        return Error(gaveUp);
      }
    }
    if (ec) {
      connected = false;
      return Error(ec.message());
    }
    return {};
  }

  template <class Start>
  Error Await(std::chrono::milliseconds limit, Start start) {
    // The limit holds for one operation, not for a whole exchange: with a reply time-out of 500
    // ms, a write and a read may take up to about a second together.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    return Run([deadline] { return std::chrono::steady_clock::now() < deadline; },
               "debug server did not answer", start);
  }

  Result<DebugReply> Exchange(const std::string& type, const std::vector<std::string>& args) {
    if (!connected) return Error("not connected");
    const std::string frame = nlohmann::json{{"Type", type}, {"Args", args}}.dump();
    // asio::buffer only points into `frame`. A local is enough, because Await returns after the
    // handler has run.
    if (Error e = Await(replyTimeout, [&](auto h) { ws->async_write(asio::buffer(frame), h); })) return e;
    beast::flat_buffer buf;
    if (Error e = Await(replyTimeout, [&](auto h) { ws->async_read(buf, h); })) return e;
    return Parse(buf);
  }

  Result<DebugReply> AwaitUnasked(const std::function<bool()>& keepWaiting) {
    if (!connected) return Error("not connected");
    beast::flat_buffer buf;
    // There is no deadline here. A caller that stops waiting also gives up the connection, since
    // the pending read can only be ended by closing the socket.
    if (Error e = Run(keepWaiting, "stopped waiting for the debug server",
                      [&](auto h) { ws->async_read(buf, h); }))
      return e;
    return Parse(buf);
  }

  // Missing fields keep their defaults, so a reply without "Ok" counts as refused. A field of the
  // wrong type throws and turns the whole reply into an error, but the connection stays up for the
  // next request.
  static Result<DebugReply> Parse(const beast::flat_buffer& buf) {
    DebugReply r;
    try {
      const auto j = nlohmann::json::parse(beast::buffers_to_string(buf.data()));
      r.Type = j.value("Type", "");
      r.Ok = j.value("Ok", false);
      if (j.contains("Payload")) {
        const auto& p = j["Payload"];
        if (p.is_string()) r.PayloadText = p.get<std::string>();
        if (p.is_object() && p.contains("Breakpoints") && p["Breakpoints"].is_array()) {
          for (const auto& b : p["Breakpoints"]) {
            // The first key found decides, so a breakpoint with both ValuePC and WriteAddress is
            // listed once, as "PC"; one with none of the three keys is left out.
            if (b.contains("ValuePC")) r.Breakpoints.emplace_back("PC", static_cast<int>(b["ValuePC"].get<double>()));
            else if (b.contains("WriteAddress")) r.Breakpoints.emplace_back("WA", static_cast<int>(b["WriteAddress"].get<double>()));
            else if (b.contains("ReadAddress")) r.Breakpoints.emplace_back("RA", static_cast<int>(b["ReadAddress"].get<double>()));
          }
        }
      }
    } catch (const std::exception&) {
      return Error("bad reply from the debug server");
    }
    return r;
  }
};

DebugClient::DebugClient(std::string host, int port, std::string path, std::chrono::milliseconds connectTimeout,
                         std::chrono::milliseconds replyTimeout)
    : impl_(std::make_unique<Impl>()) {
  impl_->host = std::move(host);
  impl_->port = port;
  impl_->path = std::move(path);
  impl_->connectTimeout = connectTimeout;
  impl_->replyTimeout = replyTimeout;
}

// Closes the socket without "detach" or a closing handshake, so destruction does not wait for the
// server. Without an earlier Connect there is no stream to close.
DebugClient::~DebugClient() {
  if (impl_->ws) {
    beast::error_code ignored;
    beast::get_lowest_layer(*impl_->ws).close(ignored);
  }
}

// Tells how the last operation ended. A server that has gone away since is noticed at the next
// read or write.
bool DebugClient::Connected() const { return impl_->connected; }

Result<DebugReply> DebugClient::Connect(int slot) {
  Impl& m = *impl_;
  m.ws = std::make_unique<websocket::stream<tcp::socket>>(m.ioc);
  beast::error_code ec;
  const auto addr = asio::ip::make_address(m.host, ec);
  if (ec) return Error(ec.message());
  const tcp::endpoint ep(addr, static_cast<unsigned short>(m.port));
  if (Error e = m.Await(m.connectTimeout, [&](auto h) { beast::get_lowest_layer(*m.ws).async_connect(ep, h); })) {
    return e;
  }
  const std::string hostPort = m.host + ":" + std::to_string(m.port);
  if (Error e = m.Await(m.connectTimeout, [&](auto h) { m.ws->async_handshake(hostPort, m.path, h); })) return e;
  m.ws->text(true);
  // Must come before the attach, because Exchange refuses to send while this is false.
  m.connected = true;
  return m.Exchange("attach", {std::to_string(slot)});
}

Result<DebugReply> DebugClient::SendCommand(const std::string& type, const std::vector<std::string>& args) {
  return impl_->Exchange(type, args);
}

Result<DebugReply> DebugClient::AwaitReply(const std::function<bool()>& keepWaiting) {
  return impl_->AwaitUnasked(keepWaiting);
}

void DebugClient::Disconnect() {
  Impl& m = *impl_;
  if (!m.connected) return;
  // The typed empty vector makes "Args" an empty JSON array.
  const std::string frame = nlohmann::json{{"Type", "detach"}, {"Args", std::vector<std::string>{}}}.dump();
  (void)m.Await(m.replyTimeout, [&](auto h) { m.ws->async_write(asio::buffer(frame), h); });
  // A failed "detach" has already cleared `connected`, and the closing handshake is then skipped.
  // Errors are ignored in both steps, as the connection is given up either way.
  if (m.connected) (void)m.Await(m.replyTimeout, [&](auto h) { m.ws->async_close(websocket::close_code::normal, h); });
  m.connected = false;
}

}  // namespace ambrel::apple2helpers
