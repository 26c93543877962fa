/*
 * Serves each connection from a thread of its own, which in turn writes what waits on Outgoing and
 * reads one line. Callers reach that thread through the queues, through maps guarded by mu_ and
 * through the session's ok flag. A request enters reply queues in distributor_, sends, and waits
 * for HandleMsg to fill one of them. mu_ is not held while a handler runs or while threads are
 * joined, since the session thread takes it too.
 */
#include "tethra/client/tethra_client.h"

#include <algorithm>

#include "fmt/console.h"
#include "fmt/sparse_line.h"
#include "tethra/line_io.h"
#include "utils/text.h"

namespace ambrel::tethra::client {

using namespace std::chrono_literals;
using tethra::Bytes;
using tethra::Duration;
using tethra::TimePoint;

namespace {
constexpr Duration kDialTimeout = 10s;
constexpr Duration kWelcomeWait = 5s;
constexpr Duration kWelcomePoll = 50ms;
constexpr Duration kIdlePause = 250ms;
// Has to stay below kSilence: a ping sent after 15 s of silence leaves the server 5 s to answer
// before the session ends.
constexpr Duration kHeartbeat = 15s;
constexpr Duration kSilence = 20s;
constexpr Duration kWriteDeadline = 100ms;
constexpr Duration kReconnectPause = 10s;
constexpr Duration kAfterConnect = 100ms;
constexpr int kReconnectTries = 10;

}  // namespace

// One connection and the thread that serves it. `ok` belongs to this
// session only, so a replaced session never revives on a newer link.
struct TethraClient::Session {
  std::shared_ptr<tethra::Conn> conn;
  std::atomic<bool> ok{true};
  // Held per session, so bytes left over from an old link never run into a new one.
  tethra::LineBuffer recvBuffer{kMaxServerLine};
  TimePoint lastMesg{};
  TimePoint lastHeartbeat{};
};

TethraClient::TethraClient(tethra::Clock& clock) : clock_(clock) {}

TethraClient::~TethraClient() {
  {
    std::lock_guard lock(mu_);
    if (session_) EndSession(*session_);
  }
  // mu_ is free again here, because a session thread may need it in HandleMsg before it can
  // finish. A handler must not destroy the client: its thread would have to join itself.
  std::lock_guard lock(threadsMu_);
  for (auto& t : threads_) t.join();
}

void TethraClient::EndSession(Session& s) {
  s.ok.store(false, std::memory_order_relaxed);
  s.conn->Close();
}

void TethraClient::SetHandler(const std::string& id, TethraHandler handler) {
  std::lock_guard lock(mu_);
  handlers_[id] = std::move(handler);
}

// Tells whether the link is up, not whether the server has welcomed it: after a welcome timeout
// OK() is true while Connected() is false.
bool TethraClient::OK() const {
  std::lock_guard lock(mu_);
  return session_ && session_->ok.load(std::memory_order_relaxed);
}

std::array<std::uint8_t, 16> TethraClient::Token() const {
  std::lock_guard lock(mu_);
  return token_;
}

std::vector<std::string> TethraClient::Subscription() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (auto& [name, v] : subscription_) out.push_back(name);
  return out;
}

void TethraClient::Unsubscribe(const std::string& name) {
  std::lock_guard lock(mu_);
  subscription_.erase(name);
}

void TethraClient::Queue(const std::string& id, std::string_view payload) {
  Outgoing.Push(tethra::MakeBundle(id, payload));
}

// Ends the old session before dialling, so after a failed dial OK() is false. A "Timeout" leaves
// the new session running, and a late welcome still sets connected_.
Error TethraClient::ConnectTCP() {
  {
    std::lock_guard lock(mu_);
    if (session_) EndSession(*session_);
  }
  auto conn = tethra::Dial(Host, Service, kDialTimeout);
  if (!conn.ok()) return conn.error();
  // A new link is not welcomed until the server says so.
  connected_.store(false, std::memory_order_relaxed);
  auto s = std::make_shared<Session>();
  s->conn = std::move(*conn);
  {
    std::lock_guard lock(mu_);
    session_ = s;
  }
  {
    std::lock_guard lock(threadsMu_);
    // The thread's own copy of the pointer keeps the session alive after session_ moves on to a
    // newer one.
    threads_.emplace_back([this, s] { ClientSpooler(s); });
  }
  Queue("QCK", Name);
  TimePoint until = clock_.Now() + kWelcomeWait;
  while (!Connected()) {
    if (clock_.Now() >= until) return Error("Timeout");
    clock_.Sleep(kWelcomePoll);
  }
  return Error();
}

void TethraClient::ClientSpooler(const std::shared_ptr<Session>& s) {
  // Silence counts from the thread's start; a default TimePoint would count it from the clock's
  // epoch.
  s->lastMesg = clock_.Now();
  while (s->ok.load(std::memory_order_relaxed)) {
    bool sent = ClientSenderSingle(*s);
    bool read = ClientReaderSingle(*s);
    // A read that merely finds no line returns true, so the read poll paces an idle link and this
    // pause comes only after a failed read.
    if (!sent && !read) clock_.Sleep(kIdlePause);
    if (clock_.Now() - s->lastMesg > kSilence) s->ok.store(false, std::memory_order_relaxed);
  }
}

// Empties the queue in one go. True means that something was taken, even if it was only a bundle
// with a bad ID; a failed write gives false.
bool TethraClient::ClientSenderSingle(Session& s) {
  bool took = false;
  while (s.ok.load(std::memory_order_relaxed)) {
    auto b = Outgoing.TryPop();
    if (!b) break;
    took = true;
    auto line = b->MarshalBinary();
    if (!line.ok()) continue;  // a bad ID is never written
    auto w = tethra::WriteLineWithTimeout(*s.conn, kWriteDeadline, 1, *line);
    if (w.error) {
      s.ok.store(false, std::memory_order_relaxed);
      connected_.store(false, std::memory_order_relaxed);
      return false;
    }
  }
  return took;
}

bool TethraClient::ClientReaderSingle(Session& s) {
  auto r = tethra::ReadLineWithTimeout(*s.conn, tethra::kReadPoll, s.recvBuffer);
  if (r.error) {
    if (r.error.message().starts_with("line too long"))
      tethra::LogLine("tethra session " + Host + Service + " dropped: " + r.error.message());
    s.ok.store(false, std::memory_order_relaxed);
    connected_.store(false, std::memory_order_relaxed);
    return false;
  }
  if (r.line) {
    TethraBundle b;
    // A line under four bytes is ignored and does not count as a sign of life, so lastMesg stays
    // as it was.
    if (!b.UnmarshalBinary(*r.line)) {
      s.lastMesg = clock_.Now();
      HandleMsg(s, b);
    }
  }
  TimePoint now = clock_.Now();
  // The second test stops a ping on every poll. With the last bundle at 0 s, one ping is queued
  // just after 15 s; the next would be due after 30 s, but the session ends past 20 s.
  if (now - s.lastMesg > kHeartbeat && now - s.lastHeartbeat > kHeartbeat) {
    s.lastHeartbeat = now;
    Queue("PIG", ".");
  }
  return true;
}

// Runs on the session thread, so a slow handler holds up reading and writing. As lastMesg is set
// before this call, one that takes over 20 s ends the session.
void TethraClient::HandleMsg(Session& s, const TethraBundle& b) {
  const std::string& id = b.ID;
  if (id == "WCM") {
    if (b.Payload.size() == 16) {
      std::lock_guard lock(mu_);
      std::copy(b.Payload.begin(), b.Payload.end(), token_.begin());
    }
    // A payload of another size keeps the old token but still counts as a welcome.
    connected_.store(true, std::memory_order_relaxed);
    return;
  }
  if (id == "POG") {
    connected_.store(true, std::memory_order_relaxed);
    return;
  }
  if (id == "ZZZ") {
    Queue("PIG", ".");
    return;
  }
  if (id == "RCV" || id == "IGN") {
    std::lock_guard lock(mu_);
    for (const auto& name : utils::Split(
             std::string_view(reinterpret_cast<const char*>(b.Payload.data()), b.Payload.size()),
             ',')) {
      if (id == "RCV")
        subscription_.try_emplace(name, 0);
      else
        subscription_.erase(name);
    }
    return;
  }
  if (id == "CLS") {
    connected_.store(false, std::memory_order_relaxed);
    clock_.Sleep(1s);
    // ok is not cleared here; it falls when the next write or read on the closed connection
    // reports an error.
    s.conn->Close();
    return;
  }
  if (id == "QCK" || id == "PIG") return;

  std::shared_ptr<ReplyQueue> reply;
  TethraHandler handler;
  {
    std::lock_guard lock(mu_);
    if (auto it = distributor_.find(id); it != distributor_.end()) {
      // Copying the pointer keeps the reply queue valid even if the request gives up and restores
      // the map meanwhile.
      reply = it->second;
    } else if (auto h = handlers_.find(id); h != handlers_.end()) {
      handler = h->second;
    }
  }
  if (reply) {
    reply->TryPush(b);  // one slot: a late reply never blocks the session
  } else if (handler) {
    handler(*this, b);
  } else if (!Incoming.TryPush(b) && !Incoming.Closed()) {
    // A flood is logged once a second, with the count of the rest.
    static fmt::SparseLine dropped;
    int held = 0;
    if (dropped.Take(fmt::SparseLine::Clock::now(), held))
      tethra::LogLine(fmt::SparseLine::WithHeld(
          "tethra session " + Host + Service + ": unclaimed " + id + " of " + std::to_string(b.Payload.size()) +
              " bytes dropped (" + std::to_string(Incoming.Bytes()) + " bytes already wait)",
          held));
  }
}

bool TethraClient::Post(TethraBundle bundle) {
  // Pushed before the wake, so the session finds it on its next pass. With no session the bundle
  // stays queued and the result is still true.
  if (!Outgoing.TryPush(std::move(bundle))) return false;
  std::lock_guard lock(mu_);
  if (session_) session_->conn->Wake();
  return true;
}

// An error converts to true, so !ConnectTCP() means success. Both queues are emptied before each
// attempt, which keeps old bundles off the new link; on a live session they are left alone. If
// only the welcome timed out, OK() already holds after the pause and the message is queued. When
// no attempt gives a live link, nothing is queued.
void TethraClient::SendMessage(const std::string& id, Bytes payload, bool binary) {
  for (int i = 0; i < kReconnectTries && !OK(); ++i) {
    Outgoing.Clear();
    Incoming.Clear();
    if (!ConnectTCP()) {
      clock_.Sleep(kAfterConnect);
      break;
    }
    clock_.Sleep(kReconnectPause);
  }
  if (!OK()) return;
  TethraBundle b;
  b.ID = id;
  b.Payload = std::move(payload);
  b.Binary = binary;
  Outgoing.Push(std::move(b));
}

TethraClient::Reply TethraClient::SendMessageAndCatchResponses(
    const std::string& id, Bytes payload, bool binary, const std::string& okID,
    const std::string& errID, Duration timeout) {
  auto okQueue = std::make_shared<ReplyQueue>(1);
  auto errQueue = std::make_shared<ReplyQueue>(1);
  std::map<std::string, std::shared_ptr<ReplyQueue>> remembered;
  {
    std::lock_guard lock(mu_);
    for (const auto& key : {okID, errID})
      if (auto it = distributor_.find(key); it != distributor_.end()) remembered.insert(*it);
    // Registered before sending, so that even an immediate answer finds its queue. Entries already
    // there are remembered and put back on each way out.
    distributor_[okID] = okQueue;
    distributor_[errID] = errQueue;
  }
  auto restore = [&] {
    std::lock_guard lock(mu_);
    for (const auto& key : {okID, errID}) {
      if (auto it = remembered.find(key); it != remembered.end())
        distributor_[key] = it->second;
      else
        distributor_.erase(key);
    }
  };
  fmt::Println("before send " + id);
  SendMessage(id, std::move(payload), binary);
  fmt::Println("after send " + id);
  // Starts after SendMessage, so time spent reconnecting does not count. Both queues are checked
  // before the deadline, so even a zero timeout looks once, and the okID reply wins if both wait.
  TimePoint until = clock_.Now() + timeout;
  for (;;) {
    if (auto b = okQueue->Pop(5ms)) {
      fmt::Println("get valid response " + okID);
      restore();
      return {std::move(*b), Error()};
    }
    if (auto b = errQueue->TryPop()) {
      fmt::Println("got invalid response " + errID);
      restore();
      // Has to come before the move below, which takes the payload away.
      Error err(b->PayloadText());
      return {std::move(*b), err};
    }
    if (clock_.Now() >= until) break;
  }
  fmt::Println("timeout for " + id);
  restore();
  return {std::nullopt, Error("timeout")};
}

void TethraClient::Close() {
  connected_.store(false, std::memory_order_relaxed);
  // The session thread still runs during this second and can write what is queued. It stops once
  // the closed connection fails, and the destructor joins it.
  clock_.Sleep(1s);
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(mu_);
    s = session_;
  }
  if (s) s->conn->Close();
}

}  // namespace ambrel::tethra::client
