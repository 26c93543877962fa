// The relay client: a state machine that its owner advances one step at a
// time with `Do`, interleaving relay traffic with its own work on one
// thread. Each step changes the connection state or, once connected, reads
// at most one line (waiting at most 50 ms) and writes what is queued.
//
//   0 New Connection -> 1 Creating Socket (dial) -> 4 Sending handshake
//   ('F' + name) -> 5 Waiting for welcome ('H', at most 5 s) -> 6 Connected.
//   Failed dials and welcome reads count in `Tries` (reset only in state
//   0); the tenth leads through 3 Socket failure to 9 Disconnected by
//   request, where `Do` returns false. Other failures pause 500 ms in 2
//   Waiting for retry and dial again. A welcome that is not 'H' is
//   10 Protocol error. Setting the state to 8 asks for a disconnect.
//
// Received messages go to a handler registered for their kind, or to
// `Incoming`; the owner sends by putting messages on `Outgoing`. Both are
// bounded queues safe between threads; `State()` may be read by any thread
// (the memory map reads it to mirror writes). The 500 ms pause reads the
// injected clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tethra/line_buffer.h"
#include "tethra/clock.h"
#include "tethra/conn.h"
#include "tethra/queue.h"

namespace ambrel::client {

using Bytes = std::vector<std::uint8_t>;

enum class ClientState : int {
  NewConnection = 0,
  CreatingSocket = 1,
  WaitingForRetry = 2,
  SocketFailure = 3,
  SendingHandshake = 4,
  WaitingForWelcome = 5,
  Connected = 6,
  Error = 7,
  ShutdownRequested = 8,
  DisconnectedByRequest = 9,
  ProtocolError = 10,
};

std::string String(ClientState s);
std::string ClientStateName(int value);

class RMClient;
using RMHandler = std::function<void(RMClient& client, const Bytes& message)>;

inline constexpr std::size_t kRMQueue = 10000;
inline constexpr int kMaxTries = 10;
// Far above any message the relay sends (a change batch, a snapshot).
inline constexpr std::size_t kMaxLine = 64u << 20;

class RMClient {
 public:
  explicit RMClient(tethra::Clock& clock = tethra::SystemClock()) : clock_(clock) {}
  ~RMClient();
  RMClient(const RMClient&) = delete;
  RMClient& operator=(const RMClient&) = delete;

  std::string Host;
  std::string Service;
  std::string Name;
  std::function<void()> OnConnect;
  std::map<std::uint8_t, RMHandler> CustomHandler;

  tethra::BoundedQueue<Bytes> Incoming{kRMQueue};
  tethra::BoundedQueue<Bytes> Outgoing{kRMQueue};

  bool Do();
  void HandleMsg(const Bytes& message);

  ClientState State() const { return ClientState(state_.load(std::memory_order_relaxed)); }
  void SetState(ClientState s) { state_.store(int(s), std::memory_order_relaxed); }
  bool Connected() const { return connected_.load(std::memory_order_relaxed); }
  int Tries() const { return tries_; }

 private:
  void Fail(bool counted);
  void WriteOutgoing();
  // The next line: from what was received, else after one read of at most
  // 50 ms. A time-out is no error.
  Result<std::optional<Bytes>> ReadLine();

  tethra::Clock& clock_;
  std::atomic<int> state_{0};
  std::atomic<bool> connected_{false};
  int tries_ = 0;
  tethra::TimePoint welcomeBy_{};
  std::shared_ptr<tethra::Conn> conn_;
  // Received bytes not yet cut into lines; each byte is searched once, so a
  // long line costs time in proportion to its length.
  tethra::LineBuffer lines_{kMaxLine};
  Bytes chunk_;
  Bytes out_;
};

}  // namespace ambrel::client
