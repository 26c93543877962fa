#include "core/hardware/apple2/telnet.h"

#include <array>
#include <chrono>
#include <vector>

#include "files/stdlog.h"

namespace ambrel::apple2 {

using namespace std::chrono_literals;

namespace {

constexpr std::uint8_t kIAC = 0xFF;
constexpr auto kReadWait = 100ms;
constexpr auto kWriteWait = 3s;
constexpr auto kDialWait = 3s;

// One lock per slot: held by a server's listening task for as long as it
// may hold the slot's port. Process-wide because the port is.
std::array<std::mutex, 10>& ListenerLocks() {
  static std::array<std::mutex, 10> locks;
  return locks;
}

// Pushes without waiting for ever: a full queue (a machine that stopped
// reading) is retried while the link lives.
bool PushWhile(ByteQueue& q, std::uint8_t b, const std::atomic<bool>& alive) {
  while (!q.TryPush(b)) {
    if (!alive.load(std::memory_order_acquire) || q.Closed()) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

void QueueEndMarker(ByteQueue& q) {
  for (std::uint8_t b : {'E', 'O', 'F', '\r', '\n'}) q.TryPush(b);
}

TelnetLink::TelnetLink(std::shared_ptr<tethra::Conn> conn, bool telnetBytes,
                       std::shared_ptr<ByteQueue> fromConn)
    : conn_(std::move(conn)), telnetBytes_(telnetBytes), fromConn_(std::move(fromConn)) {
  pump_ = std::thread([this] { Pump(); });
}

TelnetLink::~TelnetLink() {
  Stop();
  if (pump_.joinable()) pump_.join();
}

int TelnetLink::Take() {
  auto b = fromConn_->TryPop();
  return b ? *b : 0;
}

void TelnetLink::Send(std::uint8_t b) {
  if (!toConn_.Push(b)) return;
  conn_->Wake();
}

void TelnetLink::Stop() {
  // The pump writes what is still queued (the bytes typed just before a
  // hang-up belong to the peer), then closes.
  running_.store(false, std::memory_order_release);
  toConn_.Close();
  conn_->Wake();
}

void TelnetLink::Fail() {
  if (running_.exchange(false, std::memory_order_acq_rel)) QueueEndMarker(*fromConn_);
  toConn_.Close();
  conn_->Close();
}

void TelnetLink::Pump() {
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 256> in{};
  for (;;) {
    const bool last = !Running();
    out.clear();
    while (auto b = toConn_.TryPop()) out.push_back(*b);
    if (!out.empty() && conn_->Write(out, kWriteWait).error) return Fail();
    if (last) return conn_->Close();
    const auto r = conn_->Read(in, kReadWait);
    for (std::size_t i = 0; i < r.n; ++i) {
      std::uint8_t b = in[i];
      if (telnetBytes_) {
        if (iacPending_) {
          // IAC IAC is one data byte 255; IAC and anything else is a
          // command we do not speak: both bytes go.
          iacPending_ = false;
          if (b != kIAC) continue;
        } else if (b == kIAC) {
          iacPending_ = true;
          continue;
        }
      }
      if (!PushWhile(*fromConn_, b, running_)) return conn_->Close();
    }
    if (r.error && !r.TimedOut()) return Fail();
  }
}

SerialTelnetDevice::SerialTelnetDevice(const std::string& host, const std::string& port)
    : host_(host.empty() ? "127.0.0.1" : host), port_(port.empty() ? "23" : port) {
  auto c = tethra::Dial(host_, ":" + port_, kDialWait);
  if (!c) {
    error_ = c.error().message();
    return;
  }
  link_ = std::make_unique<TelnetLink>(*c, true, std::make_shared<ByteQueue>(kToMachineQueue));
}

int SerialTelnetDevice::GetInputByte() { return link_ != nullptr ? link_->Take() : 0; }

void SerialTelnetDevice::SendOutputByte(int b) {
  if (link_ == nullptr) return;
  const auto v = static_cast<std::uint8_t>(b);
  link_->Send(v);
  if (v == kIAC) link_->Send(v);
}

void SerialTelnetDevice::Stop() {
  if (link_ != nullptr) link_->Stop();
}

SerialTelnetServer::SerialTelnetServer(int slot, const std::string& host, const std::string& port)
    : slot_(slot < 0 || slot > 9 ? 0 : slot),
      host_(host.empty() ? "127.0.0.1" : host),
      portText_(port.empty() ? "23" : port) {
  listener_ = std::thread([this] { Listen(); });
}

SerialTelnetServer::~SerialTelnetServer() { Stop(); }

std::string SerialTelnetServer::Failure() const {
  std::lock_guard l(m_);
  return failure_;
}

std::shared_ptr<TelnetLink> SerialTelnetServer::Current() const {
  std::lock_guard l(m_);
  return client_;
}

void SerialTelnetServer::Listen() {
  auto& lock = ListenerLocks()[static_cast<std::size_t>(slot_)];
  // Waits for an earlier server of this slot to let go of the port, but
  // never past our own Stop. (A polled try_lock rather than a timed
  // mutex: ThreadSanitizer does not see the timed lock being taken.)
  while (!lock.try_lock()) {
    if (stopping_.load(std::memory_order_acquire)) return;
    std::this_thread::sleep_for(20ms);
  }
  std::unique_lock held(lock, std::adopt_lock);
  if (stopping_.load(std::memory_order_acquire)) return;

  auto listener = tethra::Listen(host_ + ":" + portText_);
  if (!listener) {
    {
      std::lock_guard l(m_);
      failure_ = "Failed to start telnet server on port " + portText_ + ".";
    }
    files::LogLine(failure_ + " " + listener.error().message());
    failed_.store(true, std::memory_order_release);
    return;
  }
  port_.store((*listener)->Port(), std::memory_order_release);
  while (!stopping_.load(std::memory_order_acquire)) {
    auto c = (*listener)->Accept(kReadWait);
    if (!c) {
      const std::string text = c.error().message();
      if (text.find("timeout") != std::string::npos) continue;
      if (text.find("use of closed network connection") != std::string::npos) break;
      files::LogLine("Failed to accept incoming telnet connection on port " + portText_ + ". " +
                     text);
      std::this_thread::sleep_for(kReadWait);
      continue;
    }
    std::shared_ptr<TelnetLink> old;
    {
      std::lock_guard l(m_);
      old = std::move(client_);
    }
    if (old != nullptr) {
      // The machine hears that the old client has gone before the new
      // one's first byte.
      old->Stop();
      old.reset();
      QueueEndMarker(*fromConn_);
    }
    // The link is made under the lock: its pump may hand the machine the
    // client's first bytes at once, and the machine's answer must find the
    // link that brought them.
    std::lock_guard l(m_);
    client_ = std::make_shared<TelnetLink>(*c, false, fromConn_);
  }
  (*listener)->Close();
}

int SerialTelnetServer::GetInputByte() {
  auto b = fromConn_->TryPop();
  return b ? *b : 0;
}

bool SerialTelnetServer::InputAvailable() { return fromConn_->Size() > 0; }

bool SerialTelnetServer::IsConnected() {
  auto c = Current();
  return c != nullptr && c->Running() && !stopping_.load(std::memory_order_acquire);
}

void SerialTelnetServer::SendOutputByte(int b) {
  if (auto c = Current()) c->Send(static_cast<std::uint8_t>(b));
}

void SerialTelnetServer::Stop() {
  stopping_.store(true, std::memory_order_release);
  std::shared_ptr<TelnetLink> c;
  {
    std::lock_guard l(m_);
    c = std::move(client_);
  }
  if (c != nullptr) c->Stop();
  if (listener_.joinable() && listener_.get_id() != std::this_thread::get_id()) listener_.join();
}

}  // namespace ambrel::apple2
