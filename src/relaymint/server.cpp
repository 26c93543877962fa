/*
 * Relays messages between named TCP clients, using one I/O thread for the sockets and one
 * broadcaster thread. A session's first line must be a hello that `Join` accepts; later lines are
 * answered, given to a mapped handler or put on the broadcast channel. The broadcaster copies each
 * broadcast to every client's queue, and posts to the I/O thread make the sessions write the
 * queues out. The server's `mu_` guards the client map, the owner and the callbacks, while each
 * client's own `mu_` guards its queue; where both are held, the server's is taken first.
 */
#include "relaymint/server.h"

#include <boost/asio.hpp>
#include <cstring>
#include <future>

#include "encoding/ffpak/ffpak.h"
#include "fmt/console.h"
#include "fmt/sparse_line.h"
#include "fmt/format.h"
#include "tethra/line_buffer.h"
#include "tethra/line_io.h"
#include "utils/text.h"

namespace ambrel::relaymint {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

namespace {
constexpr auto kHelloWait = 50ms;
constexpr auto kWriteDeadline = 10s;
// After a failed accept (most often: no descriptors left) the listener
// pauses instead of spinning; the connection waits in the backlog.
constexpr auto kAcceptRetry = 100ms;
constexpr std::size_t kReadChunk = 65536;

// The lines that come once per message passed on: a busy relay writes
// at most one of each a second.
fmt::SparseLine& MessageQueuedLine() {
  // Made on first use and shared by every server in the process, so the limit on lines is for all
  // of them together.
  static fmt::SparseLine line;
  return line;
}
fmt::SparseLine& BytesSentLine() {
  static fmt::SparseLine line;
  return line;
}

// Appends without clearing `out`, so `Write` can pack a whole queue into one buffer. Packing comes
// before the two end bytes, which must stay unescaped to end the line.
void AppendLine(const Bytes& message, Bytes& out) {
  ffpak::FFPackTo(message, out);
  out.push_back(0x0D);
  out.push_back(0x0A);
}
}  // namespace

// What the I/O thread owns: the context every connection runs on, the
// listener and the count of open connections.
struct Server::Io {
  explicit Io(Server& s) : server(s) {}
  void Accept();
  void Refuse(tcp::socket peer);

  Server& server;
  asio::io_context context{1};
  // Keeps `run` from returning while there is no connection or pending timer; the destructor
  // resets it.
  asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
  std::unique_ptr<tcp::acceptor> acceptor;
  asio::steady_timer retry{context};
  // Counted from the accept, before any hello, so connections without a name yet also use up
  // `kMaxClients`. `Session::Close` takes one off.
  std::size_t sessions = 0;
  std::uint64_t failedAccepts = 0;  // in the current run of failures
};

// One connection, from its hello to its close; touched only on the I/O
// thread (the client's queue has its own lock).
struct Client::Session : std::enable_shared_from_this<Session> {
  // The timer is built from the socket's executor, so `socket` must stay declared before `timer`:
  // members are initialised in the order of declaration.
  Session(Server& s, tcp::socket peer)
      : server(s), socket(std::move(peer)), timer(socket.get_executor()), lines(kMaxClientLine),
        chunk(kReadChunk) {}

  void Start();
  void Read();
  // Handles the complete lines received; false once the session closed.
  bool Drain();
  void Write();
  void Close();

  Server& server;
  tcp::socket socket;
  asio::steady_timer timer;  // the hello's read, then each write's deadline
  tethra::LineBuffer lines;
  Bytes chunk;
  // Must not change while a write is in flight, since the socket reads straight from it; `writing`
  // guards that.
  Bytes out;
  std::size_t outBytes = 0;  // the messages in `out`, counted in the server's total
  bool writing = false;
  // The number of the latest write, by which a late deadline handler can tell that its own write
  // is over.
  std::uint64_t writes = 0;
  bool closed = false;
  // Null until `Join` accepts the hello. The client points back only weakly, so the two do not
  // keep each other alive.
  std::shared_ptr<Client> client;
};

Client::Client(Server& server, std::string name, std::uint64_t joined, std::shared_ptr<Session> session)
    : Name(std::move(name)), server_(server), joined_(joined), session_(session) {}

// Queues the message and leaves the sending to the I/O thread, so other threads may call it. For a
// disconnected client it returns no error and drops the message. The caller must not hold the
// server's `mu_`, because `ShedSlowest` takes it.
Error Client::SendMessage(Bytes message) {
  if (!Connected()) return Error();
  {
    std::lock_guard lock(mu_);
    // Full once the bound is passed: what waits is at most the bound and
    // one message, however large that one is.
    if (queue_.size() > kClientQueueLimit || queuedBytes_ > kClientQueueBytes)
      return Error("buffer full");
    // Both counts rise under the lock, before the message can be taken. Otherwise a write on the
    // I/O thread could release the bytes before they were added, and the unsigned total would
    // wrap. The size is read before the move empties the message.
    queuedBytes_ += message.size();
    server_.queuedTotal_.fetch_add(message.size(), std::memory_order_relaxed);
    queue_.push_back(std::move(message));
  }
  MessageQueuedLine().Printf("msg on client queue\n");
  // Runs after this client's lock is released, since `ShedSlowest` locks every client's queue in
  // turn through `Waiting`.
  if (server_.queuedTotal_.load(std::memory_order_relaxed) > server_.TotalQueueLimit()) server_.ShedSlowest();
  // The posted task holds the session, so it outlives the call. Surplus posts do no harm: `Write`
  // returns when a write is running or the queue is empty.
  if (auto s = session_.lock()) asio::post(s->socket.get_executor(), [s] { s->Write(); });
  return Error();
}

void Client::Disconnect() {
  // The flag falls at once, so no new message is queued, while the socket is closed later on its
  // own thread.
  connected_.store(false, std::memory_order_relaxed);
  if (auto s = session_.lock()) asio::post(s->socket.get_executor(), [s] { s->Close(); });
}

// Empties the queue but leaves the bytes in the server's total: they still take up memory until
// the write ends and calls `Release`.
std::deque<Bytes> Client::TakeQueued(std::size_t& bytes) {
  std::lock_guard lock(mu_);
  bytes = std::exchange(queuedBytes_, 0);
  return std::exchange(queue_, {});
}

void Client::Release(std::size_t bytes) {
  server_.queuedTotal_.fetch_sub(bytes, std::memory_order_relaxed);
}

std::size_t Client::Waiting() {
  std::lock_guard lock(mu_);
  return queuedBytes_;
}

void Client::Drop() {
  connected_.store(false, std::memory_order_relaxed);
  std::lock_guard lock(mu_);
  queue_.clear();
  // Subtracts only what is still queued; bytes being written are released by the write's own
  // handler. A second `Drop` finds zero, so shedding a client and later closing its session do not
  // subtract twice.
  Release(std::exchange(queuedBytes_, 0));
}

void Client::Session::Start() {
  // A client must send its hello at once: one read, waiting at most 50 ms.
  timer.expires_after(kHelloWait);
  timer.async_wait([self = shared_from_this()](const error_code& ec) {
    // Cancelling a timer cannot call back a handler that is already due, so this also checks that
    // no client has joined meanwhile.
    if (!ec && !self->client) self->Close();
  });
  socket.async_read_some(asio::buffer(chunk), [self = shared_from_this()](const error_code& ec,
                                                                           std::size_t n) {
    self->timer.cancel();
    // If the timer closed the session first, this read still completes and must not go on.
    if (self->closed) return;
    if (ec) return self->Close();
    self->lines.Append(std::span(self->chunk).first(n));
    auto first = self->lines.Next();
    // The whole hello has to arrive in this first read. A line shorter than two bytes would hold
    // the kind but no name.
    if (!first.ok() || !*first || (*first)->size() < 2 || (**first)[0] != kHello)
      return self->Close();
    self->client = self->server.Join(std::string((*first)->begin() + 1, (*first)->end()), self);
    if (!self->client) return self->Close();
    self->client->SendMessage(Bytes{kWelcome});
    std::function<void(const std::string&)> onConnect;
    {
      // Copied under the lock and called outside it, so the callback may use server methods that
      // take `mu_`. It runs before the ownership check that follows.
      std::lock_guard lock(self->server.mu_);
      onConnect = self->server.onConnect_;
    }
    if (onConnect) {
      onConnect(self->client->Name);
      self->server.CheckOwnership();
    }
    // Lines that came in the same read as the hello are handled now; waiting for another read
    // could leave them lying there.
    if (self->Drain()) self->Read();
  });
}

void Client::Session::Read() {
  socket.async_read_some(asio::buffer(chunk), [self = shared_from_this()](const error_code& ec,
                                                                           std::size_t n) {
    if (self->closed) return;
    if (ec) return self->Close();
    self->lines.Append(std::span(self->chunk).first(n));
    // The next read starts only after the lines of this one are handled, so `chunk` has one user
    // at a time and a slow handler holds back further reading.
    if (self->Drain()) self->Read();
  });
}

bool Client::Session::Drain() {
  for (;;) {
    auto line = lines.Next();
    // Reached when the buffer reports an error, such as a line beyond `kMaxClientLine`; the stream
    // cannot be cut into lines after that, so the client goes.
    if (!line.ok()) {
      tethra::LogLine(fmt::Sprintf("relay %s: dropping client %q: %s", server.Service, client->Name,
                                   line.error().message()));
      Close();
      return false;
    }
    if (!*line) return true;
    if (!(*line)->empty()) server.HandleSingleClientMsg(*client, ffpak::FFUnpack(**line));
    // The message just handled may have been a quit, or another thread may have dropped the
    // client. Lines still in the buffer are then left unhandled.
    if (closed || !client->Connected()) {
      Close();
      return false;
    }
  }
}

void Client::Session::Write() {
  // One write at a time. A call made during a write returns here, and the handler of that write
  // calls `Write` again to pick up what was queued meanwhile.
  if (closed || writing || !client) return;
  auto messages = client->TakeQueued(outBytes);
  if (messages.empty()) return;
  out.clear();
  for (const auto& m : messages) AppendLine(m, out);
  // Frees the unpacked messages now, so only the packed copy stays in memory during the write.
  messages.clear();
  writing = true;
  std::uint64_t write = ++writes;
  // A client that does not read within the deadline is dropped.
  timer.expires_after(kWriteDeadline);
  timer.async_wait([self = shared_from_this(), write](const error_code& ec) {
    // A handler already due when its write ended may run during the next one. Write 1's handler
    // then finds `writes` at 2 and leaves the newer write alone.
    if (ec || !self->writing || self->writes != write) return;
    fmt::Printf("Failed sending bytes to client\n");
    self->Close();
  });
  asio::async_write(socket, asio::buffer(out),
                    [self = shared_from_this()](const error_code& ec, std::size_t) {
                      self->writing = false;
                      // Done even when the session has closed, because `Drop` does not count the
                      // bytes in flight. The amount is the unpacked size, the same that
                      // `SendMessage` added.
                      self->client->Release(std::exchange(self->outBytes, 0));
                      self->timer.cancel();
                      if (self->closed) return;
                      if (ec) {
                        fmt::Printf("Failed sending bytes to client\n");
                        return self->Close();
                      }
                      BytesSentLine().Printf("Send bytes client\n");
                      self->Write();
                    });
}

void Client::Session::Close() {
  if (closed) return;
  // Set before anything else, so a posted `Close`, a pending handler or a call from the disconnect
  // callback finds the work done and `sessions` falls only once.
  closed = true;
  error_code ignored;
  timer.cancel();
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  --server.io_->sessions;
  // A connection that never joined has no client and so causes no disconnect callback.
  if (client) {
    client->Drop();
    server.Leave(client);
  }
}

void Server::Io::Accept() {
  if (!acceptor) return;
  acceptor->async_accept([this](const error_code& ec, tcp::socket peer) {
    // `Run` closes and resets the acceptor before the aborted accept reports back, so the null
    // test must come first. Returning without another `Accept` ends the loop.
    if (!acceptor || !acceptor->is_open() || ec == asio::error::operation_aborted) return;
    if (ec) {
      // strerror, not ec.message(): with no descriptor left, a sanitizer
      // build cannot check the category's virtual call and stops. One line
      // when a run of failures starts, one when it ends.
      if (failedAccepts++ == 0) {
        tethra::LogLine(fmt::Sprintf("relay %s: accepting a connection failed (%s); trying again every %d ms",
                                     server.Service, std::strerror(ec.value()),
                                     static_cast<int>(kAcceptRetry.count())));
      }
      retry.expires_after(kAcceptRetry);
      retry.async_wait([this](const error_code& e) {
        if (!e) Accept();
      });
      return;
    }
    if (failedAccepts > 0) {
      tethra::LogLine(fmt::Sprintf("relay %s: accepting works again after %d failed attempts",
                                   server.Service, failedAccepts));
      failedAccepts = 0;
    }
    if (sessions >= kMaxClients) {
      Refuse(std::move(peer));
    } else {
      ++sessions;
      std::make_shared<Client::Session>(server, std::move(peer))->Start();
    }
    Accept();
  });
}

void Server::Io::Refuse(tcp::socket peer) {
  auto text = fmt::Sprintf("relay full: %d clients are connected", sessions);
  tethra::LogLine(fmt::Sprintf("relay %s: refused a connection: %d clients are connected",
                               server.Service, sessions));
  // Anything but the welcome ends a relay client's attempt at once.
  auto line = std::make_shared<Bytes>();
  AppendLine(Bytes(text.begin(), text.end()), *line);
  // Shared with the write's handler, which keeps both the socket and the bytes alive after this
  // method returns.
  auto socket = std::make_shared<tcp::socket>(std::move(peer));
  asio::async_write(*socket, asio::buffer(*line), [socket, line](const error_code&, std::size_t) {
    error_code ignored;
    socket->shutdown(tcp::socket::shutdown_both, ignored);
    socket->close(ignored);
  });
}

// The threads start in the body, once `io_` exists, because both run code that uses this object.
// Listening begins only with `Run`.
Server::Server(std::string service, HandlerMap mappings)
    : Service(std::move(service)), mappings_(std::move(mappings)), io_(std::make_unique<Io>(*this)) {
  ioThread_ = std::thread([this] { io_->context.run(); });
  broadcaster_ = std::thread([this] { IOHandler(); });
}

// The order matters: the flag turns away a late `Run` and lets the broadcaster end, `Stop` waits
// for the accept loop, and only after the broadcaster has joined are the clients disconnected. The
// I/O thread goes last, since the closes run on it.
Server::~Server() {
  shuttingDown_.store(true, std::memory_order_relaxed);
  Stop();
  inChannel_.Close();
  broadcaster_.join();
  {
    std::lock_guard lock(mu_);
    // `Disconnect` only posts the close, so holding `mu_` is fine here; `Leave` takes it later on
    // the I/O thread.
    for (auto& [name, c] : clients_) c->Disconnect();
  }
  // The closes posted above run before this, so every client has left
  // (and its disconnect callback run) when the thread ends.
  std::promise<void> left;
  asio::post(io_->context, [&] { left.set_value(); });
  left.get_future().wait();
  io_->work.reset();
  // Connections whose hello was not yet accepted are not in `clients_`; stopping ends the thread
  // without waiting for their handlers.
  io_->context.stop();
  ioThread_.join();
}

// Both callbacks run on the I/O thread, so a slow one holds up every connection.
void Server::SetCallbacks(std::function<void(const std::string&)> onConnect,
                          std::function<void()> onDisconnect) {
  std::lock_guard lock(mu_);
  onConnect_ = std::move(onConnect);
  onDisconnect_ = std::move(onDisconnect);
}

namespace {
// ":port" or "host:port" (IPv4). No host is this machine only (127.0.0.1):
// every interface must be asked for by name (0.0.0.0).
std::optional<tcp::endpoint> Endpoint(const std::string& address) {
  auto colon = address.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  int port = -1;
  try {
    std::size_t used = 0;
    port = std::stoi(address.substr(colon + 1), &used);
    // The whole text after the colon must be the number: for ":80x" `stoi` uses 2 of 3 characters
    // and the address is refused. Empty or oversized numbers throw and end in the catch.
    if (used != address.size() - colon - 1) return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  if (port < 0 || port > 65535) return std::nullopt;
  error_code ec;
  std::string host = address.substr(0, colon);
  // Only a numeric IPv4 address passes; a host name is not looked up.
  auto ip = host.empty() ? asio::ip::address_v4::loopback() : asio::ip::make_address_v4(host, ec);
  if (ec) return std::nullopt;
  return tcp::endpoint(ip, static_cast<unsigned short>(port));
}
}  // namespace

// Blocks until `Stop` and returns false if the address cannot be parsed or listened on. It holds
// `runMu_` throughout, which is how `Stop` learns that it has ended. Clients already accepted stay
// connected after it returns.
bool Server::Run() {
  std::lock_guard runLock(runMu_);
  if (shuttingDown_.load(std::memory_order_relaxed)) return true;
  auto ep = Endpoint(Service);
  if (!ep) return false;
  auto acceptor = std::make_unique<tcp::acceptor>(io_->context);
  error_code ec;
  acceptor->open(ep->protocol(), ec);
  if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor->bind(*ep, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return false;
  // With port 0 the system picks one, so the actual port is read back from the socket.
  port_.store(acceptor->local_endpoint(ec).port(), std::memory_order_relaxed);
  running_.store(true, std::memory_order_relaxed);
  std::promise<void> started;
  // The task refers to locals of this call, which is sound only because the call waits for it.
  // From here on only the I/O thread touches the acceptor.
  asio::post(io_->context, [&] {
    io_->acceptor = std::move(acceptor);
    io_->Accept();
    started.set_value();
  });
  started.get_future().wait();
  {
    std::unique_lock lock(stopMu_);
    stopped_.wait(lock, [&] { return !running_.load(std::memory_order_relaxed); });
  }
  std::promise<void> closed;
  asio::post(io_->context, [&] {
    error_code ignored;
    io_->acceptor->close(ignored);
    io_->acceptor.reset();
    io_->retry.cancel();
    closed.set_value();
  });
  closed.get_future().wait();
  port_.store(0, std::memory_order_relaxed);
  return true;
}

// Must not be called on the I/O thread, and so not from a callback or mapped handler, while `Run`
// is active: `Run` needs that thread to close the acceptor, and this waits for `Run`. With no
// `Run` active it returns on the first pass.
void Server::Stop() {
  // A Run that is just starting may set the flag again: keep clearing it
  // until the accept loop has let go, so the port is free on return.
  std::unique_lock wait(runMu_, std::defer_lock);
  for (;;) {
    {
      std::lock_guard lock(stopMu_);
      // Changed under the lock, so it cannot fall between the waiter's test and its sleep, where
      // the notification would be lost.
      running_.store(false, std::memory_order_relaxed);
    }
    stopped_.notify_all();
    if (wait.try_lock()) return;
    std::this_thread::sleep_for(1ms);
  }
}

std::shared_ptr<Client> Server::Join(std::string name, const std::shared_ptr<Client::Session>& s) {
  std::string clean = utils::Trim(name);
  // Bytes that are not valid UTF-8 do not survive decoding and encoding unchanged, so the
  // comparison exposes them.
  if (clean.empty() || utils::EncodeUtf8(utils::DecodeUtf8(clean)) != clean) {
    tethra::LogLine(fmt::Sprintf("relay %s: refused a client named %q: a name must be UTF-8 text",
                                 Service, name));
    return nullptr;
  }
  const std::string key = utils::ToLower(clean);
  std::lock_guard lock(mu_);
  // The map holds names as spelled, so finding a match that ignores case takes a scan: with "Me"
  // connected, "me" is refused.
  for (const auto& [other, c] : clients_) {
    if (utils::ToLower(other) == key) {
      tethra::LogLine(fmt::Sprintf(
          "relay %s: refused a second client named %q: that name is connected", Service, clean));
      return nullptr;
    }
  }
  // The rising number records the order of joining, from which `CheckOwnershipLocked` finds the
  // longest connected client.
  auto client = std::shared_ptr<Client>(new Client(*this, clean, ++joins_, s));
  clients_[clean] = client;
  return client;
}

void Server::Leave(const std::shared_ptr<Client>& client) {
  // Does nothing if the broadcaster or `ShedSlowest` already removed the client; the disconnect
  // callback still runs.
  Remove(*client);
  std::function<void()> onDisconnect;
  {
    std::lock_guard lock(mu_);
    onDisconnect = onDisconnect_;
  }
  if (onDisconnect) {
    onDisconnect();
    CheckOwnership();
  }
}

void Server::Remove(const Client& client) {
  std::lock_guard lock(mu_);
  auto it = clients_.find(client.Name);
  // Compares the object as well as the name: after a dropped client was removed, a new one may
  // have joined under its name before the old session closes, and must not be erased.
  if (it != clients_.end() && it->second.get() == &client) clients_.erase(it);
}

// Drops the client with the most bytes waiting until the total fits. With a limit of 100 and 60,
// 30 and 20 waiting, the first goes and the remaining 50 end the loop.
void Server::ShedSlowest() {
  while (queuedTotal_.load(std::memory_order_relaxed) > TotalQueueLimit()) {
    std::shared_ptr<Client> slowest;
    std::size_t most = 0;
    {
      std::lock_guard lock(mu_);
      for (const auto& [name, c] : clients_) {
        if (const std::size_t w = c->Waiting(); w > most) most = w, slowest = c;
      }
    }
    // What is left is being written; those writes end by their deadline.
    if (!slowest) return;
    tethra::LogLine(fmt::Sprintf("relay %s: dropping client %q: %d bytes wait for it while all clients "
                                 "together may have %d waiting",
                                 Service, slowest->Name, most, TotalQueueLimit()));
    // Lowers the total right away. The posted close comes later, and until then the loop would
    // still see the old total.
    slowest->Drop();
    slowest->Disconnect();
    Remove(*slowest);
  }
}

// The message must not be empty, since its first byte picks the action. Ping and quit come before
// `mappings_`, so a mapping for them is not reached; a kind without a mapping goes to all clients,
// the sender included.
void Server::HandleSingleClientMsg(Client& client, const Bytes& message) {
  switch (message[0]) {
    case kPing:
      client.SendMessage(Bytes{kPong});
      return;
    case kQuit:
      client.Disconnect();
      return;
    default:
      break;
  }
  if (auto it = mappings_.find(message[0]); it != mappings_.end()) {
    (void)it->second(client, *this, message);
    return;
  }
  Broadcast(message);
}

// Only queues the message. A single broadcaster thread delivers, so broadcasts are handed to the
// clients in the channel's order.
void Server::Broadcast(Bytes message) { inChannel_.Push(std::move(message)); }

void Server::IOHandler() {
  for (;;) {
    auto m = inChannel_.Pop(100ms);
    if (!m) {
      // Looked at only when the channel gave nothing, so messages still coming out of it are
      // delivered before the thread ends.
      if (shuttingDown_.load(std::memory_order_relaxed)) return;
      continue;
    }
    std::vector<std::shared_ptr<Client>> targets;
    {
      std::lock_guard lock(mu_);
      // A copy, because `SendMessage` may take `mu_` through `ShedSlowest`. The shared pointers
      // keep clients alive that leave meanwhile.
      for (auto& [name, c] : clients_) targets.push_back(c);
    }
    for (auto& c : targets) {
      if (auto err = c->SendMessage(*m); err) {
        tethra::LogLine(fmt::Sprintf("relay %s: dropping client %q: %s", Service, c->Name,
                                     err.message()));
        fmt::Printf("Dropping client due to %s\n", err.message());
        c->Disconnect();
        // Removed at once rather than at the later close, so the ownership check no longer finds
        // this client and can pass ownership on.
        Remove(*c);
        CheckOwnership();
      }
    }
  }
}

void Server::CheckOwnership() {
  std::lock_guard lock(mu_);
  CheckOwnershipLocked();
}

// The caller must hold `mu_`. An owner whose name is still connected is kept.
void Server::CheckOwnershipLocked() {
  if (!owner_.empty() && clients_.contains(owner_)) return;
  // The client connected longest, not the name that sorts first.
  const Client* next = nullptr;
  // The lowest join number wins: if "b" joined first and "a" second, "b" becomes owner although
  // "a" comes first in the map.
  for (const auto& [name, c] : clients_)
    if (!next || c->joined_ < next->joined_) next = c.get();
  std::string name = next ? next->Name : std::string();
  // Also true when nobody is connected and there was no owner, so nothing is printed then.
  if (name == owner_) return;
  owner_ = name;
  fmt::Printf("-> Allocated ownership to %s as there was no valid owner...\n", owner_);
}

bool Server::TransferOwnership(const Client& client, const std::string& newOwner) {
  std::lock_guard lock(mu_);
  // Only the present owner may hand ownership on. A matching name is not enough; `IsCurrent` must
  // agree too.
  if (client.Name != owner_ || !IsCurrent(client)) return false;
  if (!clients_.contains(newOwner)) return false;
  fmt::Printf("-> Transferred ownership from %s to %s...\n", owner_, newOwner);
  owner_ = newOwner;
  return true;
}

std::string Server::Owner() const {
  std::lock_guard lock(mu_);
  return owner_;
}

bool Server::IsOwner(const Client& client) const {
  std::lock_guard lock(mu_);
  return client.Name == owner_ && IsCurrent(client);
}

// A copy of the moment: clients may join or leave as soon as the lock is released.
std::vector<std::string> Server::ClientNames() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  for (auto& [name, c] : clients_) names.push_back(name);
  return names;
}

bool Server::HasClient(const std::string& name) const {
  std::lock_guard lock(mu_);
  return clients_.contains(name);
}

}  // namespace ambrel::relaymint
