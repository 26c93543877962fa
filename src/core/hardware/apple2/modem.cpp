#include "core/hardware/apple2/modem.h"

#include <chrono>

#include "core/hardware/apple2/commanddevice.h"
#include "files/stdlog.h"
#include "fmt/console.h"
#include "utils/text.h"

namespace ambrel::apple2 {

using namespace std::chrono_literals;

namespace {

const char* const kOK = "\r\nOK\r\n";
const char* const kConnectFailed = "\r\nCONNECT FAILED\r\n";
const char* const kNoList = "\r\nNO LIST\r\n";
const char* const kBadList = "\r\nBAD LIST\r\n";
const char* const kNotFound = "\r\nNOT FOUND\r\n";
const char* const kNope = "\r\nNOPE\r\n";
const char* const kNoCarrier = "\r\nNO CARRIER\r\n";
const char* const kLostCarrier = "LOST CARRIER";
const char* const kStopped = "\r\nSTOPPED\r\n";

constexpr const char* kRefused[] = {"rm",       "cp",     "parted",   "del",   "deltree", "mv",
                                    "move",     "format", "fdisk",    "diskutil", "reboot",
                                    "shutdown", "chmod",  "chown",    "sudo",  "su"};

std::string Information() {
  const std::vector<std::string> lines = {
      "Welcome to the Ambrel virtual modem!", "Commands:",
      "ATL[A-Z]     Available BBSes starting with letter(s).",
      "ATDT[0-999]  Connect to a BBS by number.", "+++          Disconnect from BBS.",
      "ATI          Show this information"};
  return "\r\n" + utils::Join(lines, "\r\n") + "\r\n";
}

// "atd", at least one letter, optional spaces, a number to the end: the
// number's text, or empty.
std::string DialNumber(const std::string& t) {
  if (!utils::HasPrefix(t, "atd")) return "";
  size_t i = 3;
  const size_t letters = i;
  while (i < t.size() && t[i] >= 'a' && t[i] <= 'z') ++i;
  if (i == letters) return "";
  while (i < t.size() && t[i] == ' ') ++i;
  const size_t digits = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i == digits || i != t.size()) return "";
  return t.substr(digits);
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  for (auto& w : utils::Split(s, ' '))
    if (!w.empty()) out.push_back(w);
  return out;
}

}  // namespace

Result<std::vector<BoardRecord>> ParseBoardDirectory(const std::string& csv) {
  std::vector<BoardRecord> out;
  BoardRecord rec;
  std::string field;
  bool quoted = false, any = false;
  auto endField = [&] {
    rec.fields.push_back(field);
    field.clear();
  };
  for (size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      endField();
      any = true;
    } else if (c == '\n' || c == '\r') {
      if (any || !field.empty()) {
        endField();
        out.push_back(std::move(rec));
        rec = {};
      }
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  if (quoted) return Error("unterminated quote in the board directory");
  if (any || !field.empty()) {
    endField();
    out.push_back(std::move(rec));
  }
  return out;
}

SerialVirtualModem::SerialVirtualModem(const std::string& init,
                                       std::shared_ptr<ModemEnvironment> env)
    : env_(std::move(env)) {
  if (init != "-") commands_.push_back(init);
  task_ = std::thread([this] { Run(); });
}

SerialVirtualModem::~SerialVirtualModem() { Stop(); }

std::shared_ptr<common::SerialDevice> SerialVirtualModem::Device() {
  std::lock_guard l(m_);
  return device_;
}

bool SerialVirtualModem::Online() {
  auto d = Device();
  return d != nullptr && d->IsConnected();
}

int SerialVirtualModem::GetInputByte() {
  auto b = Output.TryPop();
  if (b) RecheckOutput();
  return b ? *b : 0;
}

void SerialVirtualModem::RecheckOutput() {
  // A push between the store and the look is seen by the look; one after
  // the look sets the hint itself.
  outputWaiting_.store(false);
  if (Output.Size() > 0) outputWaiting_.store(true);
}

// An echo or the stop flag is set without the lock; taking it once before
// the wake-up means the task cannot miss it between checking and sleeping.
void SerialVirtualModem::WakeTask() {
  { std::lock_guard l(m_); }
  wake_.notify_one();
}

void SerialVirtualModem::Reply(const std::string& text) {
  for (char c : text) OutputChunk.TryPush(static_cast<std::uint8_t>(c));
}

void SerialVirtualModem::HangUpLocked() {
  if (device_ == nullptr) return;
  device_->Stop();
  retired_.push_back(std::move(device_));
  device_.reset();
  lineUp_.store(false, std::memory_order_release);
}

bool SerialVirtualModem::LineStillUp() {
  std::lock_guard l(m_);
  // The end marker a device queued still reaches the machine before the
  // carrier is declared lost.
  if (device_ != nullptr && !device_->IsConnected() && !device_->InputAvailable()) {
    HangUpLocked();
    Reply(kLostCarrier);
    wake_.notify_one();
  }
  return true;
}

void SerialVirtualModem::SendOutputByte(int b) {
  const auto v = static_cast<std::uint8_t>(b);
  auto dev = Device();
  if (dev != nullptr && dev->IsConnected()) {
    lastChars += static_cast<char>(v);
    if (lastChars.size() > 10) lastChars.erase(0, lastChars.size() - 10);
    if (lastChars.size() >= 3 && lastChars.compare(lastChars.size() - 3, 3, "+++") == 0) {
      {
        std::lock_guard l(m_);
        HangUpLocked();
        OutputChunk.Clear();
        Output.Clear();
        RecheckOutput();
        Reply("\x1b"
              "c");
        Reply(kNoCarrier);
      }
      wake_.notify_one();
      lastChars.clear();
      Input.clear();
      // The escape ends as if the machine had typed CR: only its echo.
      OutputChunk.TryPush('\r');
      WakeTask();
      return;
    }
    dev->SendOutputByte(v);
    return;
  }
  OutputChunk.TryPush(v);
  WakeTask();
  if (v != '\r') {
    Input += static_cast<char>(v);
    return;
  }
  if (Input.empty()) return;
  {
    std::lock_guard l(m_);
    commands_.push_back(std::move(Input));
  }
  Input.clear();
  wake_.notify_one();
}

void SerialVirtualModem::Stop() {
  {
    std::lock_guard l(m_);
    if (device_ != nullptr) {
      HangUpLocked();
      Reply(kStopped);
    }
  }
  r_.store(false, std::memory_order_release);
  WakeTask();
  if (task_.joinable() && task_.get_id() != std::this_thread::get_id()) task_.join();
  std::vector<std::shared_ptr<common::SerialDevice>> gone;
  {
    std::lock_guard l(m_);
    gone.swap(retired_);
  }
}

void SerialVirtualModem::Run() {
  while (r_.load(std::memory_order_acquire)) {
    std::string command;
    bool have = false;
    std::vector<std::shared_ptr<common::SerialDevice>> gone;
    {
      std::unique_lock l(m_);
      if (!commands_.empty()) {
        command = std::move(commands_.front());
        commands_.pop_front();
        have = true;
      }
      gone.swap(retired_);
    }
    gone.clear();  // joins a retired device's tasks here, not on the machine's
    if (have) {
      HandleCommand(command);
      continue;
    }
    if (Output.Size() > 0) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    {
      std::lock_guard l(m_);
      if (auto b = OutputChunk.TryPop()) {
        if (Output.TryPush(*b)) outputWaiting_.store(true);
      } else if (device_ != nullptr && device_->InputAvailable()) {
        OutputChunk.TryPush(static_cast<std::uint8_t>(device_->GetInputByte()));
      }
    }
    // With no line up and nothing to hand over, the task sleeps until a
    // command, an echo or the stop arrives; only a live line is polled.
    std::unique_lock l(m_);
    if (device_ == nullptr && OutputChunk.Size() == 0)
      wake_.wait(l, [&] { return !commands_.empty() || !r_.load() || OutputChunk.Size() > 0; });
    else
      wake_.wait_for(l, 2ms, [&] { return !commands_.empty() || !r_.load(); });
  }
}

bool SerialVirtualModem::Dial(const std::string& host, const std::string& port) {
  auto dev = std::make_shared<SerialTelnetDevice>(host, port);
  const bool up = dev->IsConnected();
  {
    std::lock_guard l(m_);
    // An unconnected client stays as the device: the next carrier check
    // reports it lost.
    device_ = dev;
    lineUp_.store(true, std::memory_order_release);
  }
  return up;
}

void SerialVirtualModem::DialAndReply(const std::string& host, const std::string& port,
                                      const std::string& t) {
  Reply(Dial(host, port) ? "\r\nCONNECT " + t + "\r\n" : kConnectFailed);
}

void SerialVirtualModem::HandleCommand(const std::string& line) {
  std::string s;
  for (char c : line)
    if (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 127) s += c;
  fmt::Printf("got command string: %s\n", s);
  const std::string t = utils::AsciiLower(utils::Trim(s, " "));
  if (!utils::HasPrefix(t, "at")) return;
  {
    std::lock_guard l(m_);
    HangUpLocked();
    OutputChunk.Clear();
    Output.Clear();
    RecheckOutput();
  }

  auto directory = [&]() -> Result<std::vector<BoardRecord>> {
    auto text = env_->ReadDirectory();
    if (!text) return Error(kNoList);
    auto records = ParseBoardDirectory(*text);
    if (!records) return Error(kBadList);
    return records;
  };

  if (utils::HasPrefix(t, "atw")) {
    const std::string board = env_->DefaultBoard();
    if (board.empty()) return Reply(kConnectFailed);
    const auto colon = board.find(':');
    if (colon == std::string::npos) return DialAndReply(board, "23", t);
    return DialAndReply(board.substr(0, colon), board.substr(colon + 1), t);
  }
  if (utils::HasPrefix(t, "ati")) return Reply(Information());
  if (const std::string number = DialNumber(t); !number.empty()) {
    auto records = directory();
    if (!records) return Reply(records.error().message());
    for (const auto& r : *records) {
      if (r.fields.size() < 3 || r.fields[0] != number) continue;
      const std::string& endpoint = r.fields[2];
      const auto colon = endpoint.find(':');
      // A record without a port is dialled at the telnet port.
      if (colon == std::string::npos) return DialAndReply(utils::Trim(endpoint, " "), "23", t);
      return DialAndReply(utils::Trim(endpoint.substr(0, colon), " "),
                          utils::Trim(endpoint.substr(colon + 1), " "), t);
    }
    return Reply(kNotFound);
  }
  if (utils::HasPrefix(t, "atl")) {
    const std::string prefix = utils::AsciiLower(utils::Trim(t.substr(3), " "));
    if (prefix.empty()) return Reply(kOK);
    auto records = directory();
    if (!records) return Reply(records.error().message());
    for (const auto& r : *records) {
      if (r.fields.size() < 3) continue;
      if (utils::HasPrefix(utils::AsciiLower(r.fields[1]), prefix))
        Reply("ATDT" + r.fields[0] + " => " + r.fields[1] + "\r\n");
    }
    return;
  }
  if (utils::HasPrefix(t, "atx")) {
    const auto words = Words(utils::AsciiLower(utils::Trim(t.substr(3), " ")));
    if (words.empty()) return Reply(kOK);
    for (const char* w : kRefused)
      if (words[0] == w) return Reply(kNope);
    if (auto err = env_->MayRunHostCommand(words)) {
      files::LogLine("modem: host command refused: " + err.message());
      return Reply(kNope);
    }
    if (words[0] == "telnet") {
      Dial(words.size() > 1 ? words[1] : "", words.size() > 2 ? words[2] : "");
      return Reply(kOK);
    }
    auto dev = std::make_shared<SerialCommandDevice>(words);
    {
      std::lock_guard l(m_);
      device_ = std::move(dev);
      lineUp_.store(true, std::memory_order_release);
    }
    return Reply(kOK);
  }
  Reply(kOK);
}

}  // namespace ambrel::apple2
