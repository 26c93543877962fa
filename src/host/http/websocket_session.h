// One WebSocket connection of the server, inside this package, after the
// upgrade: its handshake and hand-over to the route (websocket.cpp), and
// its frames read and written (websocket_frames.cpp). The two halves
// compile apart, each with the Beast operations it starts.
#pragma once

#include "host/http/connection.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <memory>
#include <string>

namespace ambrel::http::detail {

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(beast::tcp_stream stream, std::shared_ptr<Engine> engine)
      : ws_(std::move(stream)), engine_(std::move(engine)), out_(engine_->options.socketQueueLimit, engine_->options.socketQueueBytes) {}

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
  void Kick();
  void WriteNext();
  void Read();
  void Finish();

  // No compression is ever offered or accepted, so the stream is built
  // without it: the same frames on the wire, far less code to compile.
  beast::websocket::stream<beast::tcp_stream, false> ws_;
  std::shared_ptr<Engine> engine_;
  bhttp::request<bhttp::string_body> upgrade_;
  beast::flat_buffer buffer_;
  WebSocketSession session_;
  Outbox out_;
  std::string current_;
};

}  // namespace ambrel::http::detail
