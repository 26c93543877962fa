/*
 * Runs a child process behind two byte queues, with one thread pumping each direction. The atomic
 * r_ is the shared run flag: both pumps poll it, and whoever clears it first decides how the
 * session ends. End clears it and queues the end marker, while Stop clears it, closes the queues
 * and kills the process.
 */
#include "core/hardware/apple2/commanddevice.h"

#include <array>
#include <chrono>

#include "fmt/console.h"
#include "utils/text.h"

namespace ambrel::apple2 {

using namespace std::chrono_literals;

Executor::Executor(std::vector<std::string> argv) : argv_(std::move(argv)) {
  bool telnet = false;
  // Any argument containing the word counts, so a full path to the program matches too.
  for (const auto& a : argv_) telnet |= a.find("telnet") != std::string::npos;
  echo = crToLF = !telnet;
}

Executor::~Executor() {
  // The pumps use cmd_, so both must be joined before it is released.
  Stop();
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
  cmd_.reset();  // kills what is left of the group and reaps the child
}

void Executor::Start() {
  if (started_) return;
  started_ = true;
  // Set before the launch: the pumps loop on it, and End queues the marker for a failed launch
  // only if it was true.
  r_.store(true, std::memory_order_release);
  auto p = host::PipedProcess::Start(argv_);
  if (p) {
    cmd_ = std::move(*p);
    fmt::Printf("started %s\n", utils::Join(argv_, " "));
  } else {
    fmt::Printf("%s\n", p.error().message());
    End();
    return;
  }
  reader_ = std::thread([this] { Reader(); });
  writer_ = std::thread([this] { Writer(); });
}

void Executor::End() {
  // Whichever pump meets the end first tells the machine, once.
  if (r_.exchange(false, std::memory_order_acq_rel)) QueueEndMarker(fromCommand);
}

void Executor::Stop() {
  // A program that ended by itself has already cleared the flag but still has cmd_, so the kill
  // goes ahead.
  if (!r_.exchange(false, std::memory_order_acq_rel) && cmd_ == nullptr) return;
  fmt::Printf("killing process\n");
  toCommand.Close();
  fromCommand.Close();
  if (cmd_ != nullptr) cmd_->Kill();
}

void Executor::Reader() {
  fmt::Printf("starting reader for stdout\n");
  std::array<std::uint8_t, 8> buf{};
  while (Running()) {
    auto n = cmd_->Read(buf, 100);
    if (!n) return End();
    for (std::size_t i = 0; i < *n && Running(); ++i) {
      if (addCRtoLF && buf[i] == '\n') fromCommand.Push('\r');
      fromCommand.Push(buf[i]);
      // Paced so a program on the line keeps up without flow control.
      std::this_thread::sleep_for(3ms);
    }
  }
}

void Executor::Writer() {
  while (Running()) {
    auto b = toCommand.Pop(100ms);
    if (!b) continue;
    std::uint8_t v = *b;
    // The echo goes out before the mapping, so the machine gets back its own CR while the program
    // receives LF.
    if (echo) fromCommand.Push(v);
    if (crToLF && v == '\r') v = '\n';
    fmt::Printf("send: %.2x\n", static_cast<int>(v));
    if (cmd_->Write(std::span<const std::uint8_t>(&v, 1))) return End();
  }
}

SerialCommandDevice::SerialCommandDevice(std::vector<std::string> argv) {
  fmt::Printf("Running command %s\n", utils::Join(argv, " "));
  child_ = std::make_unique<Executor>(std::move(argv));
  child_->Start();
}

SerialCommandDevice::~SerialCommandDevice() = default;

int SerialCommandDevice::GetInputByte() {
  if (child_ == nullptr) return 0;
  auto b = child_->fromCommand.TryPop();
  // An empty queue also reads as 0; InputAvailable tells it from a real zero byte.
  return b ? *b : 0;
}

bool SerialCommandDevice::InputAvailable() {
  return child_ != nullptr && child_->fromCommand.Size() > 0;
}

void SerialCommandDevice::SendOutputByte(int b) {
  if (IsConnected()) child_->toCommand.Push(static_cast<std::uint8_t>(b));
}

void SerialCommandDevice::Stop() {
  if (child_ != nullptr) child_->Stop();
}

}  // namespace ambrel::apple2
