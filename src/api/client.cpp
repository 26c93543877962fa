/*
 * Keeps a session with the online server: a Client owns one connection and its session text, and
 * the Service holds the current Client and a monitor thread that revives a dead link. Requests run
 * one at a time under requestMu_, and the next bundle to arrive is the reply. Data fields are
 * guarded by a separate mu_ in each class, held briefly and not across network calls. Where both
 * are needed, the client's mu_ is taken before the service's, and the service releases its own
 * before calling into a client.
 */
#include "api/client.h"

#include <openssl/evp.h>

#include "api/database_state.h"
#include "fmt/console.h"
#include "tethra/client/tethra_client.h"
#include "utils/text.h"

namespace ambrel::api {

using tethra::client::TethraClient;

namespace {
constexpr Duration kReplyPoll = 5ms;
// Used twice in Client::Done, so a goodbye can take about a second in all.
constexpr Duration kByeWait = 500ms;
constexpr Duration kMonitorPoll = 20ms;

Bytes BytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
}  // namespace

// XORs each byte with a token byte rotated left by 1, 2, 0, 1, ... bits according to its position.
// With token byte 0x81 at position 0 the key is 0x03, so 'A' (0x41) becomes 0x42. Applying it
// again with the same token restores the text.
Bytes Scramble(std::string_view text, const Token& token) {
  Bytes out(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned k = token[i % 16];
    unsigned r = (i + 1) % 3;
    // The outer % 8 covers r = 0: the right shift is then 0 as well, and the key byte is used
    // unrotated.
    auto rotated = static_cast<std::uint8_t>(((k << r) | (k >> ((8 - r) % 8))) & 0xFF);
    out[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) ^ rotated);
  }
  return out;
}

std::array<std::uint8_t, 16> Md5(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 16> out{};
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_md5(), nullptr);
  return out;
}

// --- Client

Client::Client(Service& service, std::string host) : service_(service), hostname_(std::move(host)) {
  session_ = service_.Settings().systemSession;
}

Client::~Client() = default;

std::string Client::Username() const {
  std::lock_guard lock(mu_);
  return username_;
}

std::string Client::Session() const {
  std::lock_guard lock(mu_);
  return session_;
}

std::string Client::MOTD() const {
  std::lock_guard lock(mu_);
  return motd_;
}

// Returns a shared copy, so a caller's connection object stays alive even if Connect replaces c_
// meanwhile.
std::shared_ptr<TethraClient> Client::Conn() const {
  std::lock_guard lock(mu_);
  return c_;
}

// True once a connection object exists, even if dialling failed or the link has dropped; Linked
// tells whether it is usable.
bool Client::HasConnection() const { return Conn() != nullptr; }

bool Client::Linked() const {
  auto c = Conn();
  return c && c->Connected() && c->OK();
}

Token Client::ConnectionToken() const {
  auto c = Conn();
  return c ? c->Token() : Token{};
}

// The new object is published before it is dialled. After a failed dial the client therefore still
// has a connection, which Redial can try again, and readers of c_ are not held up while the dial
// runs.
Error Client::Connect(const std::string& name) {
  if (!Dialable(hostname_)) return Error("Not connected");
  auto c = std::make_shared<TethraClient>(service_.clock());
  c->Host = hostname_;
  c->Service = ":" + service_.Settings().port;
  c->Name = name;
  {
    std::lock_guard lock(mu_);
    c_ = c;
  }
  std::lock_guard dial(dialMu_);
  return c->ConnectTCP();
}

// Dials the existing object again. If another dial is under way it gives up at once instead of
// queuing behind it.
Error Client::Redial() {
  auto c = Conn();
  if (!c) return Error("Not connected");
  std::unique_lock dial(dialMu_, std::try_to_lock);
  if (!dial.owns_lock()) return Error("Not connected");
  return c->ConnectTCP();
}

Error Client::EnsureConnection(Connecting connecting, const std::string& name) {
  // An existing but dead link is reported, not redialled; reviving it is left to the service's
  // monitor.
  if (HasConnection()) return Linked() ? Error() : Error("Not connected");
  if (connecting == Connecting::Require) return Error("Not connected");
  if (connecting == Connecting::OnDemand) {
    std::lock_guard lock(mu_);
    username_ = "system";
  }
  return Connect(name);
}

Client::Reply Client::Request(const std::string& id, const Bytes& payload, bool binary,
                              Connecting connecting, const std::string& name) {
  std::lock_guard serial(requestMu_);
  return RequestLocked(id, payload, binary, connecting, name);
}

// The caller must hold requestMu_; Login and Register do so to keep their connection, token and
// session steps in one piece with the exchange.
Client::Reply Client::RequestLocked(const std::string& id, const Bytes& payload, bool binary,
                                    Connecting connecting, const std::string& name) {
  if (Error e = EnsureConnection(connecting, name)) return {std::nullopt, e};
  auto c = Conn();
  // Whatever waits now answered an earlier request or nobody: it is never
  // this request's reply.
  while (auto stale = c->Incoming.TryPop()) fmt::Println("dropped stale bundle " + stale->ID);
  TethraBundle b;
  b.ID = id;
  b.Payload = payload;
  b.Binary = binary;
  if (!c->Post(std::move(b))) return {std::nullopt, Error("Not connected")};
  auto& clock = service_.clock();
  const auto until = clock.Now() + service_.limits().request;
  for (;;) {
    // The queue is looked at before the time and the link, so a reply that arrived just as the
    // link dropped still counts. The short wait lets a dead link be noticed well before the full
    // limit.
    if (auto reply = c->Incoming.Pop(kReplyPoll)) {
      // A reply whose ID is not exactly three characters is treated as an i/o error.
      if (reply->ID.size() != 3) return {std::nullopt, Error("i/o error")};
      return {std::move(*reply), Error()};
    }
    if (clock.Now() >= until) return {std::nullopt, Error("timeout")};
    if (!c->OK()) return {std::nullopt, Error("Not connected")};
  }
}

Bytes Client::WithSession(bool fallback, std::string_view rest) {
  std::string session;
  {
    std::lock_guard lock(mu_);
    // The fallback is stored, not just used for this payload, so later requests that pass false
    // send it too.
    if (fallback && session_.empty()) session_ = service_.Settings().fallbackSession;
    session = session_;
  }
  Bytes out = BytesOf(session);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Returns 200 for an accepted login, 403 for a refused one and 500 otherwise. A timeout or an
// unexpected reply gives 500 with an empty Error, so callers must check the status too.
std::pair<int, Error> Client::Login(const std::string& user, const std::string& password) {
  std::unique_lock serial(requestMu_);
  if (!HasConnection()) {
    if (Error e = Connect(user)) return {500, e};
  }
  // The token belongs to the connection, so this must follow Connect.
  Bytes payload = Scramble(user + ":" + password, ConnectionToken());
  std::string before;
  {
    std::lock_guard lock(mu_);
    before = session_;
    session_.clear();
  }
  Reply r = RequestLocked("LGN", payload, true, Connecting::Require, user);
  serial.unlock();
  int status = 500;
  if (r.bundle) fmt::Println("login reply " + r.bundle->ID);
  // The payload is 32 session bytes, one byte that is skipped, then the message of the day. At
  // exactly 33 bytes that message is empty; anything shorter is not accepted.
  if (r.Is("LOK") && r.bundle->Payload.size() >= 33) {
    const Bytes& p = r.bundle->Payload;
    std::lock_guard lock(mu_);
    session_.assign(p.begin(), p.begin() + 32);
    username_ = user;
    authenticated_.store(true);
    service_.SetMessageOfTheDay(std::string(p.begin() + 33, p.end()));
    status = 200;
  } else if (r.Is("LFL")) {
    status = 403;
  }
  if (!r.bundle && r.error.message() == "Not connected") {
    // Nothing was sent: the client keeps what it had.
    std::lock_guard lock(mu_);
    session_ = before;
    return {500, r.error};
  }
  // Reached after a refusal or a timeout as well as after success. The client must be owned by a
  // shared_ptr for shared_from_this to work.
  service_.SetCurrent(shared_from_this());
  return {status, Error()};
}

// The fields are joined with colons and scrambled like a login. Success stores the session and the
// client's own message of the day, but does not set the user name or mark the client as
// authenticated. The old session is cleared before sending and is not restored on failure.
Error Client::Register(const std::string& user, const std::string& password, const std::string& name,
                       const std::string& gender, const std::string& age, const std::string& cell,
                       const std::string& location) {
  std::unique_lock serial(requestMu_);
  if (!HasConnection()) {
    if (Error e = Connect(user)) return e;
  }
  std::string text = user + ":" + password + ":" + name + ":" + gender + ":" + age + ":" + cell +
                     ":" + location;
  // Binary: the scrambled bytes may hold CR LF, which the text form cannot carry.
  Bytes payload = Scramble(text, ConnectionToken());
  {
    std::lock_guard lock(mu_);
    session_.clear();
  }
  Reply r = RequestLocked("REG", payload, true, Connecting::Require, user);
  if (!r.bundle) return r.error;
  if (r.Is("LOK")) {
    const Bytes& p = r.bundle->Payload;
    // Same layout as the login answer: 32 session bytes, one skipped, then text.
    if (p.size() < 33) return Error("registration failed: short answer");
    std::lock_guard lock(mu_);
    session_.assign(p.begin(), p.begin() + 32);
    motd_.assign(p.begin() + 33, p.end());
    return Error();
  }
  if (r.Is("ERR")) {
    Error e("registration failed: " + r.bundle->PayloadText());
    fmt::Println(e.message());
    return e;
  }
  return Error("registration failed: unexpected answer " + r.bundle->ID);
}

void Client::Done() {
  auto c = Conn();
  if (!c) return;
  auto& clock = service_.clock();
  {
    // Waiting for this lock lets a request in progress finish before the goodbye is queued.
    std::lock_guard serial(requestMu_);
    if (c->OK()) c->Post(tethra::MakeBundle("BYE", ""));
  }
  // The goodbye leaves before the link closes (while the link lives).
  const auto until = clock.Now() + kByeWait;
  while (c->OK() && c->Outgoing.Size() > 0 && clock.Now() < until) std::this_thread::sleep_for(kReplyPoll);
  // An empty outgoing queue only shows that the bundle was taken from it, so the link gets a
  // further pause before it is closed.
  clock.Sleep(kByeWait);
  c->Close();
}

// --- Service

Service::Service(OnlineSettings settings, tethra::Clock& clock, Limits limits)
    : settings_(std::move(settings)),
      clock_(clock),
      limits_(limits),
      database_(std::make_shared<Database>()),
      messages_(std::make_unique<tethra::BoundedQueue<LogMessage>>(tethra::client::kTethraQueue)) {}

// The monitor is joined first, as it could otherwise install a new client during the teardown. The
// log thread follows, and the current client is let go last.
Service::~Service() {
  {
    std::lock_guard lock(stopMu_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  if (monitor_.joinable()) monitor_.join();
  logsStopping_.store(true);
  std::lock_guard lock(logsMu_);
  if (logs_.joinable()) {
    // A send in flight ends when its link closes.
    if (auto c = Current())
      if (auto conn = c->Conn()) conn->Close();
    logs_.join();
  }
  std::shared_ptr<Client> c;
  {
    std::lock_guard lock(mu_);
    // Moved out so that the client's destructor does not run under mu_.
    c = std::move(current_);
  }
}

void Service::Configure(OnlineSettings settings) {
  std::lock_guard lock(mu_);
  settings_ = std::move(settings);
}

OnlineSettings Service::Settings() const {
  std::lock_guard lock(mu_);
  return settings_;
}

std::shared_ptr<Client> Service::Current() const {
  std::lock_guard lock(mu_);
  return current_;
}

// The old client is held in a variable that outlives the lock, so if this was its last reference
// it is destroyed after mu_ is released.
void Service::SetCurrent(std::shared_ptr<Client> c) {
  std::shared_ptr<Client> old;
  {
    std::lock_guard lock(mu_);
    old = std::exchange(current_, std::move(c));
  }
  // The former client (and its connection) goes once its last user lets go.
}

bool Service::NoSession() const {
  auto c = Current();
  return !c || c->Session().empty();
}

bool Service::Authenticated() const {
  auto c = Current();
  return c && c->Authenticated();
}

std::string Service::MessageOfTheDay() const {
  std::lock_guard lock(mu_);
  return motd_;
}

void Service::SetMessageOfTheDay(std::string text) {
  std::lock_guard lock(mu_);
  motd_ = std::move(text);
}

Error Service::Init(const std::string& host) {
  auto client = std::make_shared<Client>(*this, host);
  // Made current before the host is checked, so Current() returns a client even when no service is
  // configured or the dial fails.
  SetCurrent(client);
  if (!Dialable(host)) return Error("no online service configured");
  return client->Connect(utils::RandStringRunes(16));
}

Error Service::NetworkInit(const std::string& host) {
  Error e = Init(host);
  if (!e) offline_.store(false);
  // Started even when the first connection failed, so that the monitor can keep trying.
  if (Dialable(host)) StartMonitor();
  return e;
}

// More than a query: a dead link marks the service offline and asks the monitor for a full
// re-initialisation. The exchange means that only the first caller to notice wakes the monitor.
// Without any connection object it just returns false.
bool Service::IsConnected() {
  auto c = Current();
  if (!c || !c->HasConnection()) return false;
  if (c->Linked()) return true;
  offline_.store(true);
  if (!reinitWanted_.exchange(true)) stopCv_.notify_all();
  return false;
}

void Service::Done() {
  if (IsConnected())
    if (auto c = Current()) c->Done();
  // The log sender ends with the session (its link is closed by now).
  logsStopping_.store(true);
  std::lock_guard lock(logsMu_);
  if (logs_.joinable()) logs_.join();
}

// Revives a dead link in one of two ways: a wanted re-initialisation builds a new client through
// Init, and otherwise the present one is redialled and keeps its session. With no connection or a
// healthy link it only withdraws the wish.
void Service::MonitorRound() {
  std::unique_lock round(roundMu_, std::try_to_lock);
  if (!round.owns_lock()) return;
  auto c = Current();
  if (!c || !c->HasConnection() || c->Linked()) {
    reinitWanted_.store(false);
    return;
  }
  const auto now = clock_.Now();
  // Returning before the flag is cleared keeps the wish for a later round, once the gap has
  // passed.
  if (lastAttempt_ && now - *lastAttempt_ < limits_.reconnectGap) return;
  lastAttempt_ = now;
  if (reinitWanted_.exchange(false)) {
    std::string host = Settings().reconnectHost;
    if (host.empty()) host = c->Hostname();
    fmt::Println("online: re-initialising with " + host);
    if (!Init(host)) offline_.store(false);
    return;
  }
  fmt::Println("online: re-dialling " + c->Hostname());
  if (!c->Redial()) offline_.store(false);
}

void Service::StartMonitor() {
  // NetworkInit may run more than once; the thread is started only the first time.
  std::call_once(monitorOnce_, [this] { monitor_ = std::thread([this] { Monitor(); }); });
}

void Service::Monitor() {
  auto next = clock_.Now() + limits_.monitor;
  std::unique_lock lock(stopMu_);
  while (!stopping_) {
    stopCv_.wait_for(lock, kMonitorPoll);
    if (stopping_) break;
    // A wanted re-initialisation skips the wait for the next regular round. The clock is polled
    // because clock_ is supplied from outside and need not match the time the condition variable
    // waits by.
    if (!reinitWanted_.load() && clock_.Now() < next) continue;
    // Released during the round, which may dial, so that the destructor can set stopping_
    // meanwhile.
    lock.unlock();
    MonitorRound();
    if (clock_.Now() >= next) next = clock_.Now() + limits_.monitor;
    lock.lock();
  }
}

Service& Online() {
  // Never deleted, so it stays valid for code that still runs while the process exits; its
  // destructor does not run.
  static Service* service = new Service();
  return *service;
}

}  // namespace ambrel::api
