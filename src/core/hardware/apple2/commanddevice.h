// A host program on the serial line: `SerialCommandDevice` runs one (for
// the modem's ATX) through an `Executor`, whose two pump tasks carry the
// program's output to the machine and the machine's bytes to its input.
//
// The program is started from an argument vector, never through a shell,
// in a process group of its own with no inherited descriptors
// (host::PipedProcess); `Stop` kills the whole group and the child is
// reaped when the executor goes. Output reaches the machine at one byte
// per 3 ms, with a CR before every LF; when the output ends, "EOF" CR LF
// follows. Unless the program is telnet (which echoes and maps line ends
// itself), bytes sent to it are echoed back and CR becomes LF.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/hardware/apple2/telnet.h"
#include "core/hardware/common/serialdevice.h"
#include "host/process.h"

namespace ambrel::apple2 {

class Executor {
 public:
  explicit Executor(std::vector<std::string> argv);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  void Start();
  // Ends the pumps and kills the program's process group.
  void Stop();
  bool Running() const { return r_.load(std::memory_order_acquire); }

  ByteQueue fromCommand{kToMachineQueue};
  ByteQueue toCommand{kToNetworkQueue};
  bool echo = true, crToLF = true, addCRtoLF = true;

 private:
  void Reader();
  void Writer();
  void End();

  std::vector<std::string> argv_;
  std::unique_ptr<host::PipedProcess> cmd_;
  std::atomic<bool> r_{false};
  bool started_ = false;
  std::thread reader_, writer_;
};

class SerialCommandDevice final : public common::SerialDevice {
 public:
  explicit SerialCommandDevice(std::vector<std::string> argv);
  ~SerialCommandDevice() override;

  bool CanSend() override { return IsConnected(); }
  int GetInputByte() override;
  bool InputAvailable() override;
  bool IsConnected() override { return child_ != nullptr && child_->Running(); }
  void SendOutputByte(int b) override;
  void Stop() override;

 private:
  std::unique_ptr<Executor> child_;
};

}  // namespace ambrel::apple2
