// The virtual modem behind the serial card (`SerialVirtualModem`): in
// command mode it echoes what the machine types and answers AT commands;
// it dials bulletin boards by number from a directory, or a telnet host,
// or (only when the user allowed host commands) runs a host program, and
// then passes bytes through until "+++" or the end of the connection.
//
// Commands run on the modem's own task, never on the machine's: a dial may
// wait 3 seconds. Bytes reach the machine at one per 2 ms, each only after
// the previous one was taken.
//
// Commands: AT..., ATI (information), ATDT<n> / ATDP<n> (dial board n),
// ATL<prefix> (list boards), ATW (the default board), ATX <program args>
// or ATX telnet <host> <port> (host commands; refused unless allowed).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/hardware/apple2/telnet.h"
#include "core/hardware/common/serialdevice.h"
#include "utils/error.h"

namespace ambrel::apple2 {

// What the modem needs of its surroundings.
class ModemEnvironment {
 public:
  virtual ~ModemEnvironment() = default;
  // The board directory as CSV text (number, name, host:port); an error
  // when there is none.
  virtual Result<std::string> ReadDirectory() = 0;
  // host:port dialled by ATW; empty when none is configured.
  virtual std::string DefaultBoard() = 0;
  // Whether a host command with this argument vector (ATX, "telnet" for
  // ATX telnet) may run; the error says why not.
  virtual Error MayRunHostCommand(const std::vector<std::string>& argv) = 0;
};

// One directory record; ParseBoardDirectory fails on a broken quote.
struct BoardRecord {
  std::vector<std::string> fields;
};
Result<std::vector<BoardRecord>> ParseBoardDirectory(const std::string& csv);

class SerialVirtualModem final : public common::SerialDevice {
 public:
  SerialVirtualModem(const std::string& init, std::shared_ptr<ModemEnvironment> env);
  ~SerialVirtualModem() override;

  bool CanSend() override { return IsConnected(); }
  int GetInputByte() override;
  // The card asks on every character time: with nothing waiting the answer
  // takes no lock.
  bool InputAvailable() override {
    return outputWaiting_.load(std::memory_order_acquire) && Output.Size() > 0;
  }
  // Always true: a modem in command mode is still a live line. A device
  // that has gone (and whose last bytes were taken) is dropped here with
  // "LOST CARRIER".
  bool IsConnected() override {
    // The card asks on every status read; with no line up there is no
    // carrier to lose, so that answer needs no lock or call.
    return !lineUp_.load(std::memory_order_acquire) || LineStillUp();
  }
  void SendOutputByte(int b) override;
  void Stop() override;

  // True while a connection (telnet or host command) is up.
  bool Online();
  // Whether a device is attached, without a lock: false means IsConnected
  // is true without asking further.
  bool LineUp() const { return lineUp_.load(std::memory_order_acquire); }
  // The flag LineUp reads, which the modem's task raises (it lives as long
  // as the modem).
  const std::atomic<bool>* LineUpFlag() const { return &lineUp_; }

 private:
  // IsConnected with a line up: drops a device that has gone.
  bool LineStillUp();
  void Run();
  void HandleCommand(const std::string& line);
  void Reply(const std::string& text);
  void WakeTask();
  // Dials host:port (3 s at most) and makes the client the device.
  bool Dial(const std::string& host, const std::string& port);
  void DialAndReply(const std::string& host, const std::string& port, const std::string& t);
  void HangUpLocked();
  // After a byte left Output (a pop or a clear): the hint is true again
  // when a byte still, or meanwhile, waits.
  void RecheckOutput();
  std::shared_ptr<common::SerialDevice> Device();

  std::shared_ptr<ModemEnvironment> env_;
  std::string Input;      // machine's task only
  std::string lastChars;  // machine's task only
  ByteQueue OutputChunk{kToMachineQueue};
  ByteQueue Output{1};
  // Never false while Output holds a byte: set after every push, cleared
  // and looked at again after every pop or clear.
  std::atomic<bool> outputWaiting_{false};
  std::mutex m_;  // guards device_, retired_, commands_
  std::condition_variable wake_;
  std::shared_ptr<common::SerialDevice> device_;
  std::atomic<bool> lineUp_{false};  // device_ != nullptr, readable without m_
  std::vector<std::shared_ptr<common::SerialDevice>> retired_;
  std::deque<std::string> commands_;
  std::atomic<bool> r_{true};
  std::thread task_;
};

}  // namespace ambrel::apple2
