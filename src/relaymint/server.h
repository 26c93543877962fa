// The relay server: clients connect, introduce themselves by name, and
// exchange one-line messages whose first byte is the message kind. The
// server answers pings ('I' -> 'J') and quits ('K') itself, hands the kinds
// registered in `Mappings` to their handler, and broadcasts every other
// message to every connected client, the sender included. One connected
// client at a time is the owner, to whom handlers may grant more rights;
// when the owner leaves, the client that has been connected longest
// becomes the owner.
//
// Wire form of a message: the bytes escaped (ffpak) and CR LF. The first
// line of a connection must be the hello, 'F' and the client's name, sent
// at once: it gets one 50 ms read. The welcome is 'H'.
//
// A name is the client's only identity. It is read without surrounding
// blanks, must be UTF-8, and is compared without regard to case: a
// newcomer whose name (so compared) is already connected is refused (and
// logged) instead of taking over that client's entry and rights. Lines from
// a client longer than `kMaxClientLine` drop that client, with the reason
// logged.
//
// Peers cannot exhaust the process: at most `kMaxClients` connections are
// served at once (a newcomer past that gets one refusal line, not 'H', and
// is closed, with the reason logged); a failed accept (no descriptors left)
// is logged and retried after a pause while everyone else is still served;
// a client whose unsent messages pass `kClientQueueBytes` (or 9000
// messages) is dropped and its queue freed, and once all clients' unsent
// bytes together pass `kTotalQueueBytes` the client with the most waiting
// is dropped, until they fit again. A run of failed accepts is logged once
// when it starts and once, with its count, when accepting works again.
//
// Without a host in the service address the server listens on this
// machine only (127.0.0.1); every interface must be named ("0.0.0.0:port").
//
// Threads: one I/O thread of the server serves every connection and runs
// handlers and the connect and disconnect callbacks; one broadcast thread
// hands broadcasts out. `Run` listens and blocks until `Stop` (run it on a
// thread of its own); `Stop` ends accepting and releases the port;
// connected clients stay and are still served. Destroying the server
// disconnects everyone and joins both threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tethra/queue.h"
#include "utils/error.h"

namespace ambrel::relaymint {

using Bytes = std::vector<std::uint8_t>;
using RMPayloadType = std::uint8_t;

inline constexpr RMPayloadType kHello = 'F', kWelcome = 'H', kPing = 'I', kPong = 'J',
                               kQuit = 'K';
inline constexpr std::size_t kClientQueue = 10000;
inline constexpr std::size_t kClientQueueLimit = 9000;
// A client that keeps up takes every message; one that lets this much pile
// up unsent is dropped. A single message always goes to an empty queue.
inline constexpr std::size_t kClientQueueBytes = 16u << 20;
// What all clients together may have waiting unsent.
inline constexpr std::size_t kTotalQueueBytes = 256u << 20;
inline constexpr std::size_t kBroadcastQueue = 1048576;
// Clients send short messages (input writes, requests, commands).
inline constexpr std::size_t kMaxClientLine = 1u << 20;
// Connections served at once by one relay (one shared slot's watchers).
inline constexpr std::size_t kMaxClients = 100;

class Server;

// Shared: a handler may keep the client (`shared_from_this`) to answer it
// later from another thread.
class Client : public std::enable_shared_from_this<Client> {
 public:
  const std::string Name;

  // Queues a message for this client; "buffer full" when more than 9000
  // messages or kClientQueueBytes are already waiting.
  Error SendMessage(Bytes message);
  bool Connected() const { return connected_.load(std::memory_order_relaxed); }
  // Closes the connection (from any thread); the client then leaves.
  void Disconnect();

 private:
  friend class Server;
  struct Session;
  Client(Server& server, std::string name, std::uint64_t joined, std::shared_ptr<Session> session);
  // Takes every waiting message, for one write; their bytes stay counted
  // in the server's total until `Release` once they are written.
  std::deque<Bytes> TakeQueued(std::size_t& bytes);
  void Release(std::size_t bytes);
  std::size_t Waiting();
  void Drop();

  Server& server_;
  const std::uint64_t joined_;  // join order: the longest connected owns
  std::weak_ptr<Session> session_;
  std::atomic<bool> connected_{true};
  std::mutex mu_;
  std::deque<Bytes> queue_;
  std::size_t queuedBytes_ = 0;  // of the messages in queue_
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

  // How many unsent bytes all clients together may have before the one with
  // the most waiting is dropped (kTotalQueueBytes unless set).
  void SetTotalQueueLimit(std::size_t bytes) { totalQueueLimit_.store(bytes, std::memory_order_relaxed); }
  std::size_t TotalQueueLimit() const { return totalQueueLimit_.load(std::memory_order_relaxed); }

 private:
  struct Io;
  friend struct Client::Session;
  friend class Client;  // counts its queue in queuedTotal_

  // The joined client, or null (refused; logged) for a bad or taken name.
  std::shared_ptr<Client> Join(std::string name, const std::shared_ptr<Client::Session>& s);
  void Leave(const std::shared_ptr<Client>& client);
  void HandleSingleClientMsg(Client& client, const Bytes& message);
  void IOHandler();
  void CheckOwnershipLocked();
  bool IsCurrent(const Client& client) const {
    auto it = clients_.find(client.Name);
    return it != clients_.end() && it->second.get() == &client;
  }
  void Remove(const Client& client);
  // Drops the clients with the most bytes waiting until the total fits.
  void ShedSlowest();

  const HandlerMap mappings_;
  mutable std::mutex mu_;  // clients_, owner_, callbacks, joins_
  std::map<std::string, std::shared_ptr<Client>> clients_;
  std::string owner_;
  std::uint64_t joins_ = 0;
  std::function<void(const std::string&)> onConnect_;
  std::function<void()> onDisconnect_;

  tethra::BoundedQueue<Bytes> inChannel_{kBroadcastQueue};
  std::atomic<bool> running_{false};
  std::atomic<bool> shuttingDown_{false};
  std::atomic<int> port_{0};
  std::atomic<std::size_t> queuedTotal_{0};  // unsent bytes of every client
  std::atomic<std::size_t> totalQueueLimit_{kTotalQueueBytes};
  std::mutex runMu_;  // one accept loop at a time
  std::mutex stopMu_;
  std::condition_variable stopped_;

  std::unique_ptr<Io> io_;
  std::thread ioThread_;
  std::thread broadcaster_;
};

}  // namespace ambrel::relaymint
