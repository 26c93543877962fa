#include "relaymint/server.h"

#include "encoding/ffpak/ffpak.h"
#include "fmt/console.h"
#include "tethra/line_io.h"

namespace ambrel::relaymint {

using namespace std::chrono_literals;

namespace {
constexpr tethra::Duration kAcceptPoll = 50ms;
constexpr tethra::Duration kWriteDeadline = 10s;
}  // namespace

Client::Client(std::string name, std::shared_ptr<tethra::Conn> conn, Bytes recvBuffer)
    : Name(std::move(name)), conn_(std::move(conn)), recvBuffer_(std::move(recvBuffer)) {}

Error Client::SendMessage(Bytes message) {
  if (incoming_.Size() > kClientQueueLimit) return Error("buffer full");
  fmt::Println("msg on client queue");
  incoming_.Push(std::move(message));
  conn_->Wake();
  return Error();
}

void Client::Disconnect() {
  connected_.store(false, std::memory_order_relaxed);
  conn_->Close();
}

Server::Server(std::string service, HandlerMap mappings)
    : Service(std::move(service)), mappings_(std::move(mappings)) {
  broadcaster_ = std::thread([this] { IOHandler(); });
}

Server::~Server() {
  shuttingDown_.store(true, std::memory_order_relaxed);
  Stop();
  {
    std::lock_guard lock(mu_);
    for (auto& [name, c] : clients_) c->Disconnect();
  }
  {
    std::lock_guard lock(tasksMu_);
    for (auto& t : tasks_) t.thread.join();
    tasks_.clear();
  }
  inChannel_.Close();
  broadcaster_.join();
}

void Server::SetCallbacks(std::function<void(const std::string&)> onConnect,
                          std::function<void()> onDisconnect) {
  std::lock_guard lock(mu_);
  onConnect_ = std::move(onConnect);
  onDisconnect_ = std::move(onDisconnect);
}

bool Server::Run() {
  std::lock_guard runLock(runMu_);
  if (shuttingDown_.load(std::memory_order_relaxed)) return true;
  auto listener = tethra::Listen(Service);
  if (!listener.ok()) return false;
  port_.store((*listener)->Port(), std::memory_order_relaxed);
  listening_.store(true, std::memory_order_relaxed);
  running_.store(true, std::memory_order_relaxed);
  while (running_.load(std::memory_order_relaxed)) {
    auto conn = (*listener)->Accept(kAcceptPoll);
    ReapThreads();
    if (!conn.ok()) continue;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(tasksMu_);
    if (shuttingDown_.load(std::memory_order_relaxed)) {
      (*conn)->Close();
      break;
    }
    tasks_.push_back({std::thread([this, c = std::move(*conn), done] {
                        Connection(c);
                        done->store(true, std::memory_order_relaxed);
                      }),
                      done});
  }
  (*listener)->Close();
  port_.store(0, std::memory_order_relaxed);
  listening_.store(false, std::memory_order_relaxed);
  return true;
}

void Server::Stop() {
  running_.store(false, std::memory_order_relaxed);
  // The accept loop notices within one poll; wait until the port is free so
  // that the server (or another) can listen on it again at once.
  for (int i = 0; i < 100 && listening_.load(std::memory_order_relaxed); ++i)
    std::this_thread::sleep_for(10ms);
  std::lock_guard wait(runMu_);
}

void Server::ReapThreads() {
  std::lock_guard lock(tasksMu_);
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->done->load(std::memory_order_relaxed)) {
      it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

void Server::Connection(std::shared_ptr<tethra::Conn> conn) {
  Bytes buffer;
  auto first = tethra::ReadLineWithTimeout(*conn, tethra::kReadPoll, buffer, tethra::kCRLF,
                                           kMaxClientLine);
  if (!first.line || first.line->size() < 2 || (*first.line)[0] != kHello) {
    conn->Close();
    return;
  }
  std::string name(first.line->begin() + 1, first.line->end());
  auto client = std::make_shared<Client>(name, conn, std::move(buffer));
  {
    std::lock_guard lock(mu_);
    if (clients_.contains(name)) {
      tethra::LogLine(
          fmt::Sprintf("relay %s: refused a second client named %q: that name is connected",
                       Service, name));
      conn->Close();
      return;
    }
    clients_[name] = client;
  }
  client->SendMessage(Bytes{kWelcome});
  Spool(client);
}

void Server::Spool(const std::shared_ptr<Client>& client) {
  std::function<void(const std::string&)> onConnect;
  {
    std::lock_guard lock(mu_);
    onConnect = onConnect_;
  }
  if (onConnect) {
    onConnect(client->Name);
    CheckOwnership();
  }
  Bytes out;
  while (client->Connected()) {
    auto r = tethra::ReadLineWithTimeout(*client->conn_, tethra::kReadPoll, client->recvBuffer_,
                                         tethra::kCRLF, kMaxClientLine);
    if (r.error) {
      if (r.error.message().starts_with("line too long"))
        tethra::LogLine(fmt::Sprintf("relay %s: dropping client %q: %s", Service, client->Name,
                                     r.error.message()));
      client->connected_.store(false, std::memory_order_relaxed);
      break;
    }
    if (r.line && !r.line->empty()) HandleSingleClientMsg(*client, ffpak::FFUnpack(*r.line));
    out.clear();
    while (auto m = client->incoming_.TryPop()) {
      ffpak::FFPackTo(*m, out);
      out.push_back(0x0D);
      out.push_back(0x0A);
    }
    if (!out.empty() && client->Connected()) {
      auto w = client->conn_->Write(out, kWriteDeadline);
      if (w.error) {
        client->connected_.store(false, std::memory_order_relaxed);
        fmt::Printf("Failed sending bytes to client\n");
      } else {
        fmt::Printf("Send bytes client\n");
      }
    }
  }
  client->conn_->Close();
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
  if (it != clients_.end() && it->second.get() == &client) clients_.erase(it);
}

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

void Server::Broadcast(Bytes message) { inChannel_.Push(std::move(message)); }

void Server::IOHandler() {
  for (;;) {
    auto m = inChannel_.Pop(100ms);
    if (!m) {
      if (shuttingDown_.load(std::memory_order_relaxed)) return;
      continue;
    }
    std::vector<std::shared_ptr<Client>> targets;
    {
      std::lock_guard lock(mu_);
      for (auto& [name, c] : clients_) targets.push_back(c);
    }
    for (auto& c : targets) {
      if (auto err = c->SendMessage(*m); err) {
        fmt::Printf("Dropping client due to %s\n", err.message());
        c->Disconnect();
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

void Server::CheckOwnershipLocked() {
  if (!owner_.empty() && clients_.contains(owner_)) return;
  std::string next = clients_.empty() ? std::string() : clients_.begin()->first;
  if (next == owner_) return;
  owner_ = next;
  fmt::Printf("-> Allocated ownership to %s as there was no valid owner...\n", owner_);
}

bool Server::TransferOwnership(const Client& client, const std::string& newOwner) {
  std::lock_guard lock(mu_);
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
