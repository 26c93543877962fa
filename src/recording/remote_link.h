// The link of a slot that follows a slot another instance shares: a relay
// client of that instance's share service. It asks for the remote slot's
// full state on every connect, then applies what the service pushes:
//
//   'A'  gzip of a freeze image (expanded at most to a snapshot's limit)
//   'B'  a change batch (share_batch.h): single words and packed blocks
//   'E'  packed audio words, the first the rate (bit 16 and up: a flag)
//   'U'  synthesiser text
//
// The peer is outside data: writes to the slot's request registers (help,
// catalogue, restart, meta key, menu) and to the camera, backdrop and tint
// words are dropped, a batch is cut at its first damaged record, and the
// wait for the layer-state word to fall back to 0 is bounded.
//
// Threads: `Connect` steps the client on the caller's thread; then one
// receiving task, stopped by a stop token and joined by `End` (or by the
// destructor), is the only one to step the client and read its queue.
// `Send` only queues, from any thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/interfaces/role_set.h"
#include "core/interpreter/remote.h"
#include "core/memory/memorytypes.h"
#include "tethra/clock.h"

namespace ambrel::client {
class RMClient;
}  // namespace ambrel::client
namespace ambrel::sharing {
class RelaySyncClient;
}  // namespace ambrel::sharing

namespace ambrel::recording {

using memory::Word;

struct RemoteOptions {
  // The name the link introduces itself with (the signed-in user's).
  std::function<std::string()> userName;
  // Logs throughput and per-page write counts now and then.
  bool measure = false;
  // The clock of the link's pauses and waits (tests stand in a fake one).
  tethra::Clock* clock = nullptr;
};

// Registers the maker of every interpreter's remote link.
void InstallRemote(RemoteOptions options);

// The longest the link waits for the slot to take a layer change (the
// layer-state word falling back to 0) before it goes on.
inline constexpr auto kLayerWait = std::chrono::milliseconds(1000);

class RemoteLink final : public interpreter::SlotRemote {
 public:
  RemoteLink(const interfaces::SnapshotWithText& owner, RemoteOptions options);
  ~RemoteLink() override;

  Error Connect(const std::string& host, const std::string& service, int remoteIndex) override;
  void End() override;
  bool IsConnected() const override;
  void Send(std::vector<std::uint8_t> message) override;

  // Applies one message of the share service (the receiving task's work;
  // tests hand messages in directly).
  void Handle(std::span<const std::uint8_t> message);
  // The lowest and highest offset single-word changes wrote; -1 before any.
  int LoRemote() const { return lo_.load(std::memory_order_relaxed); }
  int HiRemote() const { return hi_.load(std::memory_order_relaxed); }

 private:
  void OnConnect();
  void Receive(std::stop_token stop);
  void Measure(std::size_t bytes);
  void ApplyFull(std::span<const std::uint8_t> gz);
  void ApplyBatch(std::span<const std::uint8_t> message);
  void ApplyRecord(int offset, Word value, bool read);
  void ApplyAudio(std::span<const std::uint8_t> packed);
  int Slot() const;

  const interfaces::SnapshotWithText owner_;
  RemoteOptions options_;
  tethra::Clock& clock_;
  std::shared_ptr<client::RMClient> client_;
  std::shared_ptr<sharing::RelaySyncClient> mirror_;
  int index_ = 0;
  std::atomic<int> lo_{-1}, hi_{-1};
  std::atomic<bool> stopping_{false};
  // The receiving task's counters.
  std::uint64_t messages_ = 0, bytes_ = 0;
  tethra::TimePoint started_{};
  std::array<std::uint32_t, 256> pageWrites_{};
  std::jthread task_;
};

}  // namespace ambrel::recording
