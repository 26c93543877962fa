// Host serial ports (termios): open a port by its device name, set its line
// format, read and write bytes with a time-out, read its modem lines, and
// list the ports the host has. A port is opened without becoming the
// process's controlling terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::host {

struct SerialLines {
  bool CTS = false, DSR = false, DCD = false, RI = false;
};

class SerialPort {
 public:
  // name: a device path ("/dev/ttyUSB0") or a bare name below /dev.
  static Result<std::unique_ptr<SerialPort>> Open(const std::string& name);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // parity 'N', 'O', 'E', 'M' or 'S'; stopBits 1 or 2 (1.5 is taken as 2,
  // which is what the host offers for it).
  Error Configure(int baud, int dataBits, char parity, int stopBits);
  // Up to into.size() bytes, waiting at most waitMs; 0 bytes and no error is
  // "nothing yet".
  Result<std::size_t> Read(std::span<std::uint8_t> into, int waitMs);
  Error Write(std::span<const std::uint8_t> data);
  // The modem lines, or an error when the port has none (a pseudo-terminal).
  Result<SerialLines> Lines();

 private:
  explicit SerialPort(int fd) : fd_(fd) {}
  int fd_;
};

// The names of the host's serial ports (/dev/ttyS*, ttyUSB*, ttyACM*).
Result<std::vector<std::string>> EnumerateSerialPorts();

}  // namespace ambrel::host
