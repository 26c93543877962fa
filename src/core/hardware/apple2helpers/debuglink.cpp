#include "core/hardware/apple2helpers/debuglink.h"

#include "debugger/client/client.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "utils/json.h"

namespace ambrel::apple2helpers {

namespace {
constexpr const char* kBreak = "break-response";
}  // namespace

struct DebugLink::Impl {
  std::string host, path;
  int port = 0;
  std::chrono::milliseconds connectTimeout, replyTimeout;
  std::mutex mu;
  std::condition_variable arrived;
  std::deque<debugclient::DebugMessage> frames;
  // Last, so that it goes first: its destructor ends the client's thread,
  // whose frame handler uses the lock, the signal and the queue above.
  std::unique_ptr<debugclient::DebugClient> client;

  // The next frame that `answers` accepts; an error when `keepWaiting`
  // says no first (asked every 10 ms) or the link went down with nothing
  // left. The server also sends frames of its own accord (a new screen, the
  // state while paused): while an answer is awaited they are dropped, all
  // but a break, which stays queued, in order, for the break watch.
  Result<DebugReply> Next(const std::function<bool()>& keepWaiting, const char* gaveUp,
                          const std::function<bool(const std::string&)>& answers) {
    std::unique_lock<std::mutex> l(mu);
    for (;;) {
      for (auto it = frames.begin(); it != frames.end();) {
        if (answers(it->Type)) {
          debugclient::DebugMessage m = std::move(*it);
          frames.erase(it);
          return Reply(m);
        }
        it = it->Type == kBreak ? std::next(it) : frames.erase(it);
      }
      if (!client || !client->Connected()) return Error("debug server closed the connection");
      if (!keepWaiting()) {
        l.unlock();
        Close();
        return Error(gaveUp);
      }
      arrived.wait_for(l, std::chrono::milliseconds(10));
    }
  }

  // The answer to a request of `type`, within the reply time-out.
  Result<DebugReply> AnswerTo(const std::string& type) {
    const auto until = std::chrono::steady_clock::now() + replyTimeout;
    return Next([until] { return std::chrono::steady_clock::now() < until; }, "debug server did not answer",
                [&type](const std::string& t) { return Answers(type, t); });
  }

  // Whether a frame of type `reply` answers a request of type `request`:
  // "<request>-response", and the server's shared answers (a changed
  // breakpoint list, a step of any kind, a continue of any kind).
  static bool Answers(const std::string& request, const std::string& reply) {
    if (reply == request + "-response") return true;
    if (request == "setbp" || request == "clrbp" || request == "updbp") return reply == "listbp-response";
    if (request == "step-over" || request == "step-out") return reply == "step-response";
    if (request == "continue-out") return reply == "continue-response";
    return false;
  }

  void Close() {
    if (client) client->Close();
  }

  static DebugReply Reply(const debugclient::DebugMessage& m) {
    DebugReply r;
    r.Type = m.Type;
    r.Ok = m.Ok;
    r.PayloadText = m.Text;
    const auto p = nlohmann::json::parse(m.PayloadJSON, nullptr, false);
    if (p.is_object() && p.contains("Breakpoints") && p["Breakpoints"].is_array()) {
      for (const auto& b : p["Breakpoints"]) {
        // The first address the breakpoint has names it; one that no int
        // holds (1e30 from the peer) leaves the breakpoint out.
        static constexpr std::pair<const char*, const char*> kKinds[] = {
            {"ValuePC", "PC"}, {"WriteAddress", "WA"}, {"ReadAddress", "RA"}};
        for (const auto& [key, kind] : kKinds) {
          if (!b.contains(key) || !b[key].is_number()) continue;
          if (auto address = utils::JSONWhole<int>(b[key])) r.Breakpoints.emplace_back(kind, *address);
          break;
        }
      }
    }
    return r;
  }
};

DebugLink::DebugLink(std::string host, int port, std::string path, std::chrono::milliseconds connectTimeout,
                     std::chrono::milliseconds replyTimeout)
    : impl_(std::make_unique<Impl>()) {
  impl_->host = std::move(host);
  impl_->port = port;
  impl_->path = std::move(path);
  impl_->connectTimeout = connectTimeout;
  impl_->replyTimeout = replyTimeout;
}

DebugLink::~DebugLink() = default;

bool DebugLink::Connected() const { return impl_->client && impl_->client->Connected(); }

Result<DebugReply> DebugLink::Connect(int slot) {
  Impl& m = *impl_;
  m.client = std::make_unique<debugclient::DebugClient>(m.host, std::to_string(m.port), m.path, slot, m.connectTimeout);
  {
    std::lock_guard<std::mutex> l(m.mu);
    m.frames.clear();
  }
  // Every frame, in arrival order, waits for the command loop.
  m.client->functions["*"] = [&m](const debugclient::DebugMessage& msg) {
    {
      std::lock_guard<std::mutex> l(m.mu);
      m.frames.push_back(msg);
    }
    m.arrived.notify_all();
  };
  if (Error e = m.client->Connect()) return e;
  return m.AnswerTo("attach");
}

Result<DebugReply> DebugLink::SendCommand(const std::string& type, const std::vector<std::string>& args) {
  Impl& m = *impl_;
  if (!Connected()) return Error("not connected");
  if (Error e = m.client->SendCommand(type, args)) return e;
  return m.AnswerTo(type);
}

Result<DebugReply> DebugLink::AwaitReply(const std::function<bool()>& keepWaiting) {
  if (!Connected()) return Error("not connected");
  return impl_->Next(keepWaiting, "stopped waiting for the debug server", [](const std::string&) { return true; });
}

void DebugLink::Disconnect() {
  if (impl_->client) (void)impl_->client->Disconnect();
}

}  // namespace ambrel::apple2helpers
