// The relay server: clients connect, introduce themselves by name, and
// exchange one-line messages whose first byte is the message kind. The
// server answers pings ('I' -> 'J') and quits ('K') itself, hands the kinds
// registered in `Mappings` to their handler, and broadcasts every other
// message to every connected client, the sender included. One connected
// client at a time is the owner, to whom handlers may grant more rights.
//
// Wire form of a message: the bytes escaped (ffpak) and CR LF. The first
// line of a connection must be the hello, 'F' and the client's name, sent
// at once: it gets one 50 ms read. The welcome is 'H'.
//
// A name is the client's only identity, so a newcomer whose name is already
// connected is refused (and logged) instead of taking over that client's
// entry and rights. Lines from a client longer than `kMaxClientLine` drop
// that client, with the reason logged.
//
// Threads: `Run` is the accept loop (it blocks; run it on a thread of its
// own), one broadcast thread, one thread per connection. Handlers and the
// connect and disconnect callbacks run on the thread of the client
// concerned. `Stop` ends accepting and releases the port; connected clients
// stay and are still served. Destroying the server disconnects everyone and
// joins every thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tethra/conn.h"
#include "tethra/queue.h"
#include "utils/error.h"

namespace ambrel::relaymint {

using Bytes = std::vector<std::uint8_t>;
using RMPayloadType = std::uint8_t;

inline constexpr RMPayloadType kHello = 'F', kWelcome = 'H', kPing = 'I', kPong = 'J',
                               kQuit = 'K';
inline constexpr std::size_t kClientQueue = 10000;
inline constexpr std::size_t kClientQueueLimit = 9000;
inline constexpr std::size_t kBroadcastQueue = 1048576;
// Clients send short messages (input writes, requests, commands).
inline constexpr std::size_t kMaxClientLine = 1u << 20;

class Server;

class Client {
 public:
  Client(std::string name, std::shared_ptr<tethra::Conn> conn, Bytes recvBuffer);

  const std::string Name;

  // Queues a message for this client; "buffer full" when more than 9000
  // are already waiting.
  Error SendMessage(Bytes message);
  bool Connected() const { return connected_.load(std::memory_order_relaxed); }
  void Disconnect();

 private:
  friend class Server;
  std::shared_ptr<tethra::Conn> conn_;
  std::atomic<bool> connected_{true};
  Bytes recvBuffer_;
  tethra::BoundedQueue<Bytes> incoming_{kClientQueue};
};

using Handler = std::function<Error(Client& client, Server& server, const Bytes& message)>;
using HandlerMap = std::map<RMPayloadType, Handler>;

class Server {
 public:
  Server(std::string service, HandlerMap mappings);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string Service;

  void SetCallbacks(std::function<void(const std::string&)> onConnect,
                    std::function<void()> onDisconnect);

  // Listens on Service and accepts until stopped. Returns at once, with
  // false, when it cannot listen.
  bool Run();
  // Ends accepting; returns once the port is released.
  void Stop();
  bool Running() const { return running_.load(std::memory_order_relaxed); }
  // The port listened on while running (0 before), for listeners on ":0".
  int Port() const { return port_.load(std::memory_order_relaxed); }

  void CheckOwnership();
  bool TransferOwnership(const Client& client, const std::string& newOwner);
  std::string Owner() const;
  bool IsOwner(const Client& client) const;
  std::vector<std::string> ClientNames() const;
  bool HasClient(const std::string& name) const;

  // Puts a message on the broadcast queue (waits while it is full).
  void Broadcast(Bytes message);

 private:
  void Connection(std::shared_ptr<tethra::Conn> conn);
  void Spool(const std::shared_ptr<Client>& client);
  void HandleSingleClientMsg(Client& client, const Bytes& message);
  void IOHandler();
  void CheckOwnershipLocked();
  bool IsCurrent(const Client& client) const {
    auto it = clients_.find(client.Name);
    return it != clients_.end() && it->second.get() == &client;
  }
  void Remove(const Client& client);
  void ReapThreads();

  const HandlerMap mappings_;
  mutable std::mutex mu_;  // clients_, owner_, callbacks
  std::map<std::string, std::shared_ptr<Client>> clients_;
  std::string owner_;
  std::function<void(const std::string&)> onConnect_;
  std::function<void()> onDisconnect_;

  tethra::BoundedQueue<Bytes> inChannel_{kBroadcastQueue};
  std::atomic<bool> running_{false};
  std::atomic<bool> listening_{false};
  std::atomic<bool> shuttingDown_{false};
  std::atomic<int> port_{0};
  std::mutex runMu_;  // one accept loop at a time

  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex tasksMu_;
  std::vector<Task> tasks_;
  std::thread broadcaster_;
};

}  // namespace ambrel::relaymint
