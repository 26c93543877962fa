// A serial port of the host behind the serial card (`SerialPortDevice`):
// opened at the card's line format, re-programmed when the emulated program
// programs the card's 6551, with a reader and a writer task between the
// port and two queues of 4,096 bytes. With software flow control on, XOFF
// and XON from the line hold and release transmission instead of reaching
// the machine.
//
// A port that has no modem lines to read (a pseudo-terminal, a three-wire
// adapter without the ioctl) counts as ready: DSR and CTS read as asserted,
// so the card sends to it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/hardware/apple2/telnet.h"
#include "core/hardware/common/acia6551.h"
#include "core/hardware/common/serialdevice.h"
#include "host/serialport.h"
#include "utils/error.h"

namespace ambrel::apple2 {

struct LineSettings {
  int baud = 9600;
  int dataBits = 8;
  char parity = 'N';
  int stopBits = 1;
};

// Parses the card's texts: parity "N", "O", "E", "M", "S"; stop bits "1",
// "1.5", "2"; anything else is an error naming the text.
Result<LineSettings> ParseLineSettings(int baud, int dataBits, const std::string& parity,
                                       const std::string& stopBits);

class SerialPortDevice final : public common::SerialDevice {
 public:
  static Result<std::unique_ptr<SerialPortDevice>> Open(const std::string& name, int baud,
                                                        const std::string& parity, int dataBits,
                                                        const std::string& stopBits,
                                                        bool allowSoftwareFlow);
  ~SerialPortDevice() override;

  bool CanSend() override;
  int GetInputByte() override;
  bool InputAvailable() override { return recvData_.Size() > 0; }
  bool IsConnected() override { return true; }
  void SendOutputByte(int b) override;
  void Stop() override;

  common::MOS6551TxRx::ModemLines GetStatusBits();
  Error ChangeMode(int baud, int dataBits, const std::string& parity, const std::string& stopBits);
  const LineSettings& Mode() const { return mode_; }
  bool XOff() const { return xOff_.load(std::memory_order_acquire); }

 private:
  SerialPortDevice(std::unique_ptr<host::SerialPort> port, LineSettings mode, bool flow);
  void Reader();
  void Writer();

  std::unique_ptr<host::SerialPort> port_;
  LineSettings mode_;
  const bool allowSoftwareFlow_;
  ByteQueue recvData_{4096}, sendData_{4096};
  std::atomic<bool> r_{true}, xOff_{false};
  std::thread reader_, writer_;
};

}  // namespace ambrel::apple2
