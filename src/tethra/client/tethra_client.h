// One TCP session of the Tethra line protocol with the online service.
//
// `ConnectTCP` dials Host + Service, starts the session thread, says hello
// ("QCK" + Name) and waits up to 5 s to be welcomed ("WCM" with a 16-byte
// token, or "POG"). The session thread alone reads, writes and dispatches:
// it writes what `SendMessage` queued on `Outgoing`, reads one line per
// step (50 ms poll) and routes each bundle: the session's own IDs (QCK,
// WCM, POG, PIG, ZZZ, RCV, IGN, CLS) are handled here; then a request
// waiting for that ID (`SendMessageAndCatchResponses`), then a handler
// registered in `CustomHandler`, else the `Incoming` queue. An idle link
// sends a heartbeat ("PIG .") every 15 s; 20 s without any bundle from the
// server ends the session. `SendMessage` on an ended session reconnects
// first (up to ten attempts, 10 s apart).
//
// All timers read the injected clock, so tests can move time on. Each
// session thread works only on the connection it was started with. Lines
// from the server longer than `kMaxServerLine` end the session, logged.
// `Incoming` keeps at most `kUnclaimedBytes` of payloads (or one bundle of
// any size): a bundle that no request or handler claims and that would go
// past it, or past `kTethraQueue` bundles, is dropped and logged, so a
// server that pushes without end costs no more memory than that and never
// holds up the session. A request empties the queue before it is sent.
// Destroying the client ends the session and joins its threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tethra/bundle.h"
#include "tethra/clock.h"
#include "tethra/conn.h"
#include "tethra/queue.h"

namespace ambrel::tethra::client {

inline constexpr std::size_t kTethraQueue = 10000;
// The largest payload the service's answers carry (a file or a report of
// 16 MiB), escaped at worst to twice that, with its ID.
inline constexpr std::size_t kMaxServerPayload = 16u << 20;
inline constexpr std::size_t kMaxServerLine = 2 * kMaxServerPayload + 16;
inline constexpr std::size_t kUnclaimedBytes = 4u << 20;

class TethraClient;
using TethraHandler = std::function<void(TethraClient& session, const TethraBundle& bundle)>;

class TethraClient {
 public:
  explicit TethraClient(tethra::Clock& clock = tethra::SystemClock());
  ~TethraClient();
  TethraClient(const TethraClient&) = delete;
  TethraClient& operator=(const TethraClient&) = delete;

  std::string Host;
  std::string Service;  // ":port"
  std::string Name;

  tethra::BoundedQueue<TethraBundle> Incoming{kTethraQueue, kUnclaimedBytes,
                                              [](const TethraBundle& b) { return b.Payload.size(); }};
  tethra::BoundedQueue<TethraBundle> Outgoing{kTethraQueue};

  void SetHandler(const std::string& id, TethraHandler handler);

  Error ConnectTCP();
  // Queues a bundle for the live session without reconnecting and wakes
  // the session's reader, so that it is written at once; false when the
  // queue is full or closed.
  bool Post(TethraBundle bundle);
  void SendMessage(const std::string& id, tethra::Bytes payload, bool binary);
  // The reply and an error: the okID bundle without error, the errID bundle
  // with an error whose text is its payload, or no bundle and "timeout".
  struct Reply {
    std::optional<TethraBundle> bundle;
    Error error;
  };
  Reply SendMessageAndCatchResponses(const std::string& id, tethra::Bytes payload,
                                                    bool binary, const std::string& okID,
                                                    const std::string& errID,
                                                    tethra::Duration timeout);
  void Close();

  bool OK() const;
  bool Connected() const { return connected_.load(std::memory_order_relaxed); }
  std::array<std::uint8_t, 16> Token() const;
  std::vector<std::string> Subscription() const;
  // Drops a name from the subscription set (no message goes out).
  void Unsubscribe(const std::string& name);

 private:
  struct Session;
  using ReplyQueue = tethra::BoundedQueue<TethraBundle>;

  void ClientSpooler(const std::shared_ptr<Session>& s);
  bool ClientSenderSingle(Session& s);
  bool ClientReaderSingle(Session& s);
  void HandleMsg(Session& s, const TethraBundle& b);
  void Queue(const std::string& id, std::string_view payload);
  void EndSession(Session& s);

  tethra::Clock& clock_;
  std::atomic<bool> connected_{false};

  mutable std::mutex mu_;  // session_, distributor_, subscription_, handlers_, token_
  std::shared_ptr<Session> session_;
  std::map<std::string, std::shared_ptr<ReplyQueue>> distributor_;
  std::map<std::string, std::int64_t> subscription_;
  std::map<std::string, TethraHandler> handlers_;
  std::array<std::uint8_t, 16> token_{};

  std::mutex threadsMu_;
  std::vector<std::thread> threads_;
};

}  // namespace ambrel::tethra::client
