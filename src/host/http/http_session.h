// One HTTP connection of the server, inside this package: its requests,
// checked against the server's rules and dispatched to their routes
// (session.cpp), its replies (session_reply.cpp), and a streamed reply's
// body (session_stream.cpp). Each part compiles apart, with the Beast
// operations it starts.
#pragma once

#include "host/http/connection.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <optional>

namespace ambrel::http::detail {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket s, std::shared_ptr<Engine> engine)
      : stream_(std::move(s)), engine_(std::move(engine)), out_(engine_->options.socketQueueLimit, engine_->options.socketQueueBytes) {}

  void ReadHeader();

  // A streamed reply's body, through its handle.
  bool Send(std::string text);
  void Close();
  bool IsOpen() const { return out_.IsOpen(); }

 private:
  const ServerOptions& Opts() const { return engine_->options; }

  void OnHeader();
  void ReadBody();
  void Dispatch();
  // Writes one reply; `keep` says whether the connection may serve another.
  void Reply(Response r, bool keep);

  // A streamed reply: the head at once, then each text sent as one chunk
  // (HTTP/1.0 peers get the raw body, ended by the connection's end).
  void Stream(Response r);
  void OnStreamHead();
  void WriteNextPiece();
  // Reads (and drops) what the peer sends on a streamed reply, until it
  // closes: then the stream ends.
  void WatchPeer();

  // Ends the sending side, then drops what the peer still sends until it
  // closes or the linger time runs out.
  void Linger();
  void Drain();
  void Shut();

  beast::tcp_stream stream_;
  std::shared_ptr<Engine> engine_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  Request req_;
  const Handler* handler_ = nullptr;
  Response tooLarge_;
  bhttp::response<bhttp::string_body> res_;
  std::array<char, 4096> drain_{};

  // A streamed reply.
  Outbox out_;
  bool chunked_ = true;
  std::optional<bhttp::response<bhttp::empty_body>> streamHead_;
  std::optional<bhttp::response_serializer<bhttp::empty_body>> headWriter_;
  EventStreamStart start_;
  EventStreamSession streamSession_;
  std::string current_;
};

}  // namespace ambrel::http::detail
