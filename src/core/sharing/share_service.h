// Memory sharing of one slot between instances, over the relay server.
//
// Clients (other instances, or anything that speaks the relay) join the
// slot's relay server. The service sends them the slot's logged changes as
// batches ('B', gathered for 5 ms), its audio buffers ('E') and synthesiser
// commands ('U'); it answers snapshot requests ('@' -> 'A' + gzip of the
// freeze bytes) and accepts input writes ('D' + one write record) at offsets
// of 500,000 and above only: soft registers such as keys and paddles, never
// the emulated machine's memory. Each client's paddle writes go through its
// device map ("JOY0" on joining). The owner may hand ownership on ('M'),
// set a user's device ('O' user:device) and type commands ('Q', or 'S'
// after halting the slot). The slot is resumed when a client joins and
// paused when the last one leaves.
//
// Shared changes: only offsets outside the excluded areas (drive buffers,
// the perspective camera record and the like); in the two 64K banks only
// inside the slot's memory hints. Runs of more than 3 words travel as
// compressed blocks.
//
// Threads: the relay server's (accept, broadcast, and the one I/O thread
// that serves every client and runs handlers and join/leave callbacks),
// the batching thread, and the snapshot thread: a snapshot freezes the
// slot and compresses it, which must never hold the I/O thread and with it
// every other client. A client has at most one snapshot waiting or being
// made; what it asks for meanwhile is dropped.
// `Post`, `Audio` and `RestCommand` run on whatever thread writes the slot,
// produces its audio or sends a synthesiser command. If the port cannot be
// listened on, sharing of the slot ends (logged) instead of holding writers
// up on a queue that nobody empties.
//
// `InstallSharing` sets the memory map's factory so that `Share` makes one
// of these per slot.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "core/memory/memorymap.h"
#include "core/memory/share_hooks.h"
#include "core/settings/relaxed.h"
#include "tethra/queue.h"

namespace ambrel::relaymint {
class Server;
class Client;
}  // namespace ambrel::relaymint

namespace ambrel::sharing {

// The setting of the address the slots' relays listen on: this machine
// only unless the user names another (the -share-address flag); "0.0.0.0"
// is every interface.
inline settings::Guarded<std::string> ShareAddress{std::string("127.0.0.1")};

// The memory map's names this package works with.
using memory::MemoryChange;
using memory::MemoryMap;
using memory::ShareControl;
using memory::ShareService;
using memory::Word;

inline constexpr int kShareQueue = 12288;
inline constexpr int kMinInputOffset = 500000;

// Paddle register remaps of the seven devices (target 0: dropped).
const std::map<int, int>* DeviceMap(const std::string& device);

class RelayShareService final : public ShareService {
 public:
  RelayShareService(MemoryMap& mm, std::map<std::string, std::string> mapper);
  ~RelayShareService() override;

  void Start(std::shared_ptr<ShareControl> control, MemoryMap& mm, int slot, int port) override;
  void Stop() override;

  // The host part of the listen address, set before Start; when empty, the
  // address the settings name (`ShareAddress`, 127.0.0.1 unless
  // the user names another).
  void SetListenHost(std::string host) { listenHost_ = std::move(host); }
  // The port listened on while running (useful after asking for port 0).
  int Port() const;
  int Connections() const { return connections_.load(std::memory_order_relaxed); }
  std::string Device(const std::string& user) const;
  relaymint::Server* Relay() { return server_.get(); }

  // The slot's hooks.
  void Post(const MemoryChange& change);
  void Audio(int count, int rate, bool compressed, const std::vector<Word>& samples);
  void RestCommand(int slot, const std::string& text);

 private:
  using Bytes = std::vector<std::uint8_t>;
  using ChangeQueue = tethra::BoundedQueue<MemoryChange>;

  void OnConnect(const std::string& name);
  void OnDisconnect();
  void BusyBee(std::shared_ptr<ChangeQueue> in);
  bool Shared(int offset) const;
  void RemoveHooks();
  void JoinThreads();

  Error MemHandler(relaymint::Client& c, const Bytes& m);
  Error FullHandler(relaymint::Client& c, const Bytes& m);
  Error OwnershipHandler(relaymint::Client& c, const Bytes& m);
  Error ControlHandler(relaymint::Client& c, const Bytes& m);
  Error CommandHandler(relaymint::Client& c, const Bytes& m, bool halt);

  std::shared_ptr<ShareControl> Control() const {
    std::lock_guard lock(scMu_);
    return sc_;
  }

  MemoryMap* mm_;
  mutable std::mutex scMu_;
  std::shared_ptr<ShareControl> sc_;
  std::atomic<int> slot_{0};
  int port_ = 0;
  std::string listenHost_;
  std::unique_ptr<relaymint::Server> server_;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};

  mutable std::mutex mapperMu_;
  std::map<std::string, std::string> mapper_;

  std::mutex queueMu_;
  std::shared_ptr<ChangeQueue> inChannel_;

  // The calls on the slot (pausing and resuming its world as clients come
  // and go, halting it, typing) run in order on a thread of the service's
  // own: they wait for the slot's host and machine, which must never hold
  // the relay's I/O thread and with it every client.
  void Later(std::function<void(ShareControl&, int)> call);
  tethra::BoundedQueue<std::function<void()>> worldCalls_{1024};
  std::thread world_;

  // Snapshots to make, one at most for each client in `snapshotting_`.
  tethra::BoundedQueue<std::function<void()>> snapshots_{1024};
  std::mutex snapshotMu_;
  std::set<const relaymint::Client*> snapshotting_;
  std::thread snapshotter_;

  std::mutex lifeMu_;  // Start and Stop
  std::thread runner_, batcher_;
  std::atomic<bool> listenFailed_{false};
};

std::shared_ptr<ShareService> NewShareService(MemoryMap& mm,
                                              const std::map<std::string, std::string>& mapper);
void InstallSharing(MemoryMap& mm);

}  // namespace ambrel::sharing
