// A streamed reply of the server's HTTP side: the head, then each text sent
// as one chunk through the reply's handle, until the handler closes it or
// the peer goes away.
#include "host/http/http_session.h"

#include <boost/asio/write.hpp>

namespace ambrel::http::detail {

using StreamHandle = SessionHandle<EventStream, HttpSession>;

bool HttpSession::Send(std::string text) {
  bool start = false;
  if (!out_.Push(std::move(text), start)) return false;
  if (start) asio::post(stream_.get_executor(), [self = shared_from_this()] { self->WriteNextPiece(); });
  return true;
}

void HttpSession::Close() {
  bool start = false;
  if (out_.AskClose(start) && start) {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->WriteNextPiece(); });
  }
}

void HttpSession::Stream(Response r) {
  const unsigned version = parser_->get().version();
  chunked_ = version >= 11;
  streamHead_.emplace(static_cast<bhttp::status>(r.status), version);
  for (auto& [k, v] : r.headers) streamHead_->set(k, v);
  if (chunked_) streamHead_->chunked(true);
  start_ = std::move(r.stream);
  headWriter_.emplace(*streamHead_);
  stream_.expires_after(Opts().writeTimeout);
  bhttp::async_write_header(stream_, *headWriter_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->Shut();
    self->OnStreamHead();
  });
}

void HttpSession::WriteNextPiece() {
  switch (out_.Take(current_)) {
    case Outbox::Next::kIdle:
      return;
    case Outbox::Next::kClose:
      if (!chunked_) return Shut();
      stream_.expires_after(Opts().writeTimeout);
      asio::async_write(stream_, bhttp::make_chunk_last(),
                        [self = shared_from_this()](beast::error_code, std::size_t) { self->Shut(); });
      return;
    case Outbox::Next::kWrite:
      break;
  }
  auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      self->out_.Fail();
      return self->Shut();
    }
    self->WriteNextPiece();
  };
  // The read that watches for the peer's end is pending, so this deadline
  // is the write's alone; a peer that stops reading loses the stream.
  stream_.expires_after(Opts().writeTimeout);
  if (chunked_) {
    asio::async_write(stream_, bhttp::make_chunk(asio::buffer(current_)), std::move(done));
  } else {
    asio::async_write(stream_, asio::buffer(current_), std::move(done));
  }
}

void HttpSession::WatchPeer() {
  // No deadline on this read: a quiet stream stays open. (A write's
  // deadline, set while no read was pending, would have reached it.)
  stream_.expires_never();
  stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (!ec) return self->WatchPeer();
    self->out_.Fail();
    self->Shut();
    self->engine_->Run([self] {
      if (self->streamSession_.onClose) self->streamSession_.onClose();
      self->streamSession_ = {};
    });
  });
}
void HttpSession::OnStreamHead() {
  stream_.expires_never();
  auto handle = std::make_shared<StreamHandle>(shared_from_this());
  if (!engine_->Keep(handle)) return Shut();
  out_.Open();
  const auto io = stream_.get_executor();
  engine_->Run([self = shared_from_this(), handle, io] {
    EventStreamSession session;
    try {
      session = self->start_(handle);
    } catch (const std::exception&) {
      handle->Close();
    }
    asio::post(io, [self, session = std::move(session)]() mutable {
      self->streamSession_ = std::move(session);
      self->WatchPeer();
    });
  });
}

}  // namespace ambrel::http::detail
