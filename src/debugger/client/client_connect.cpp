// Dialling the debugger: the connection, the WebSocket handshake, the
// attach, and the read loop started.
#include "debugger/client/client.h"

#include "core/settings/settings.h"
#include "debugger/client/client_impl.h"

#include <boost/asio/connect.hpp>
#include <boost/beast/websocket.hpp>

namespace ambrel::debugclient {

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
  // Write refuses while this is false, so it is set before the attach goes out. No loop thread
  // exists yet, so that write runs on this thread through RunHere.
  m.connected.store(true);
  (void)SendCommand("attach", {std::to_string(slot_)});
  settings::DebuggerAttachedSlot.store(slot_ + 1);
  m.running.store(true);
  // RunHere can leave the context stopped, and run() on a stopped context returns at once. The
  // first read is queued before the thread starts.
  m.ioc.restart();
  m.work.emplace(m.ioc.get_executor());
  m.Read();
  m.loop = std::thread([&m] { m.ioc.run(); });
  return {};
}

}  // namespace ambrel::debugclient
