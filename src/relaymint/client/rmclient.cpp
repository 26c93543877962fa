/*
 * Runs one relay connection as a state machine: the stored state picks the case in `Do`, which
 * does one piece of work and usually stores the next state. Lines cut by `ReadLine` are unpacked
 * and passed to `HandleMsg`, which may itself change the state, so the connected step checks it
 * again before `WriteOutgoing`. A lost connection goes back through the dial, which starts with
 * empty buffers and queues.
 */
#include "relaymint/client/rmclient.h"

#include "encoding/ffpak/ffpak.h"
#include "tethra/line_io.h"

namespace ambrel::client {

using namespace std::chrono_literals;

namespace {
constexpr tethra::Duration kDialTimeout = 10s;
constexpr tethra::Duration kRetryPause = 500ms;
constexpr tethra::Duration kWriteDeadline = 10s;
// A server that takes the hello and never answers counts as a failed try.
constexpr tethra::Duration kWelcomeWait = 5s;
constexpr std::size_t kReadChunk = 65536;
}  // namespace

std::string ClientStateName(int value) {
  // Indexed by the enum's number, so the order must follow `ClientState`: 10 is the last entry, 11
  // and -1 give "Unknown".
  static constexpr const char* names[] = {
      "New Connection",     "Creating Socket",     "Waiting for retry", "Socket failure",
      "Sending handshake",  "Waiting for welcome", "Connected",         "Error",
      "Shutdown requested", "Disconnected by request", "Protocol error"};
  if (value < 0 || value > 10) return "Unknown";
  return names[value];
}

std::string String(ClientState s) { return ClientStateName(int(s)); }

RMClient::~RMClient() {
  if (conn_) conn_->Close();
}

void RMClient::Fail(bool counted) {
  // `counted` is tested first, so an uncounted failure leaves `tries_` alone. With nine tries
  // counted, the next one makes ten and ends the retries.
  if (counted && ++tries_ >= kMaxTries) {
    SetState(ClientState::SocketFailure);
    return;
  }
  SetState(ClientState::WaitingForRetry);
}

Result<std::optional<Bytes>> RMClient::ReadLine() {
  auto line = lines_.Next();
  // A line already buffered is handed out before the socket is touched, so several lines from one
  // read come out one per call.
  if (!line.ok() || *line) return line;
  chunk_.resize(kReadChunk);
  tethra::IoResult r = conn_->Read(chunk_, tethra::kReadPoll);
  // Bytes that arrive along with an error are still used; the error is returned only when nothing
  // was read.
  if (r.error && !r.TimedOut() && r.n == 0) return r.error;
  if (r.n == 0) return std::optional<Bytes>();
  lines_.Append(std::span(chunk_).first(r.n));
  return lines_.Next();
}

void RMClient::WriteOutgoing() {
  out_.clear();
  // The whole queue goes out as one write. Messages popped here are not put back if that write
  // fails.
  while (auto m = Outgoing.TryPop()) {
    ffpak::FFPackTo(*m, out_);
    out_.push_back(0x0D);
    out_.push_back(0x0A);
  }
  if (out_.empty()) return;
  if (conn_->Write(out_, kWriteDeadline).error) SetState(ClientState::WaitingForRetry);
}

bool RMClient::Do() {
  switch (State()) {
    case ClientState::NewConnection:
      tries_ = 0;
      SetState(ClientState::CreatingSocket);
      break;
    case ClientState::CreatingSocket: {
      connected_.store(false, std::memory_order_relaxed);
      // Half a line from the old connection would otherwise be joined to the first bytes of the
      // new one.
      lines_.Clear();
      Incoming.Clear();
      Outgoing.Clear();
      if (conn_) conn_->Close();
      conn_.reset();
      auto c = tethra::Dial(Host, Service, kDialTimeout);
      if (!c.ok()) {
        Fail(true);
        break;
      }
      conn_ = std::move(*c);
      SetState(ClientState::SendingHandshake);
      break;
    }
    case ClientState::WaitingForRetry:
      clock_.Sleep(kRetryPause);
      SetState(ClientState::CreatingSocket);
      break;
    case ClientState::SocketFailure:
      SetState(ClientState::DisconnectedByRequest);
      break;
    case ClientState::SendingHandshake: {
      Bytes hello{'F'};
      hello.insert(hello.end(), Name.begin(), Name.end());
      // Packing turns a 0x0D in the name into 0xFF 0x8D, so it cannot be taken for the end of the
      // line.
      Bytes line = ffpak::FFPack(hello);
      line.push_back(0x0D);
      line.push_back(0x0A);
      if (conn_->Write(line, kWriteDeadline).error)
        SetState(ClientState::WaitingForRetry);
      else {
        welcomeBy_ = clock_.Now() + kWelcomeWait;
        SetState(ClientState::WaitingForWelcome);
      }
      break;
    }
    case ClientState::WaitingForWelcome: {
      // The deadline matters only when no line came, so a welcome read late still counts. An empty
      // line is skipped and the wait goes on.
      auto r = ReadLine();
      if (!r.ok()) {
        Fail(true);
      } else if (!*r && clock_.Now() >= welcomeBy_) {
        Fail(true);
      } else if (*r && !(*r)->empty()) {
        if ((**r)[0] == 'H') {
          connected_.store(true, std::memory_order_relaxed);
          SetState(ClientState::Connected);
          // The state is already set, so the callback sees a connected client. What it puts on
          // `Outgoing` is kept, because the queue was cleared before the dial.
          if (OnConnect) OnConnect();
        } else {
          SetState(ClientState::ProtocolError);
        }
      }
      break;
    }
    case ClientState::Connected: {
      auto r = ReadLine();
      if (!r.ok()) {
        SetState(ClientState::WaitingForRetry);
        break;
      }
      if (*r) HandleMsg(ffpak::FFUnpack(**r));
      // A 'K' or a custom handler may just have changed the state; then nothing more is written on
      // this connection.
      if (State() == ClientState::Connected) WriteOutgoing();
      break;
    }
    case ClientState::Error:
      break;
    case ClientState::ShutdownRequested:
      if (conn_) conn_->Close();
      SetState(ClientState::DisconnectedByRequest);
      break;
    case ClientState::DisconnectedByRequest:
      connected_.store(false, std::memory_order_relaxed);
      return false;
    case ClientState::ProtocolError:
      SetState(ClientState::DisconnectedByRequest);
      break;
    default:
      break;
  }
  return true;
}

// The built-in kinds are matched before `CustomHandler`, so a handler registered for 'H', 'J', 'K'
// or 'L' is not called.
void RMClient::HandleMsg(const Bytes& message) {
  if (message.empty()) return;
  switch (message[0]) {
    case 'H':
    case 'J':
      connected_.store(true, std::memory_order_relaxed);
      return;
    case 'K':
      connected_.store(false, std::memory_order_relaxed);
      SetState(ClientState::ShutdownRequested);
      return;
    case 'L':
      // Only queued here; in the connected step the `WriteOutgoing` that follows sends it.
      if (State() == ClientState::Connected) Outgoing.TryPush(Bytes{'I', 0x00});
      return;
    default:
      break;
  }
  if (auto it = CustomHandler.find(message[0]); it != CustomHandler.end()) {
    it->second(*this, message);
    return;
  }
  Incoming.Push(message);
}

}  // namespace ambrel::client
