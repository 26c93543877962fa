/*
 * Carries bytes between a host serial port and the emulated serial card through two queues, each
 * served by its own thread. Reader moves received bytes into recvData_ and filters out flow
 * control; Writer drains sendData_ and pauses while XOFF is in force. The threads share r_, which
 * ends both loops, and xOff_, which Reader sets and Writer and CanSend consult.
 */
#include "core/hardware/apple2/hostserial.h"

#include <array>
#include <chrono>
#include <iostream>

namespace ambrel::apple2 {

using namespace std::chrono_literals;

namespace {

constexpr std::uint8_t kXON = 17, kXOFF = 19;

}  // namespace

Result<LineSettings> ParseLineSettings(int baud, int dataBits, const std::string& parity,
                                       const std::string& stopBits) {
  LineSettings s;
  s.baud = baud;
  s.dataBits = dataBits;
  if (parity.size() != 1 || std::string("NOEMS").find(parity[0]) == std::string::npos)
    return Error("Invalid parity setting: '" + parity + "'");
  s.parity = parity[0];
  // LineSettings holds whole stop bits, so "1.5" is configured as 2.
  if (stopBits == "1")
    s.stopBits = 1;
  else if (stopBits == "1.5" || stopBits == "2")
    s.stopBits = 2;
  else
    return Error("Invalid stopBits setting: '" + stopBits + "'");
  return s;
}

Result<std::unique_ptr<SerialPortDevice>> SerialPortDevice::Open(
    const std::string& name, int baud, const std::string& parity, int dataBits,
    const std::string& stopBits, bool allowSoftwareFlow) {
  // The settings are parsed and the port configured before the object exists, so a failure returns
  // an error with no thread started.
  auto mode = ParseLineSettings(baud, dataBits, parity, stopBits);
  if (!mode) return mode.error();
  auto port = host::SerialPort::Open(name);
  if (!port) return port.error();
  if (auto err = (*port)->Configure(mode->baud, mode->dataBits, mode->parity, mode->stopBits))
    return err;
  std::cout << "Serial port initialized: " << name << std::endl;
  return std::unique_ptr<SerialPortDevice>(
      new SerialPortDevice(std::move(*port), *mode, allowSoftwareFlow));
}

SerialPortDevice::SerialPortDevice(std::unique_ptr<host::SerialPort> port, LineSettings mode,
                                   bool flow)
    : port_(std::move(port)), mode_(mode), allowSoftwareFlow_(flow) {
  reader_ = std::thread([this] { Reader(); });
  writer_ = std::thread([this] { Writer(); });
}

SerialPortDevice::~SerialPortDevice() {
  // Must come before the joins: clearing r_ and closing the queues is what lets both loops finish.
  Stop();
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
}

// Without readable modem lines, XOFF alone can hold the card back.
bool SerialPortDevice::CanSend() {
  auto lines = port_->Lines();
  if (!lines) return !XOff();
  return lines->DSR && !XOff();
}

common::MOS6551TxRx::ModemLines SerialPortDevice::GetStatusBits() {
  auto lines = port_->Lines();
  if (!lines) return {true, true, false, false};
  return {lines->CTS, lines->DSR, lines->DCD, lines->RI};
}

// Returns 0 when nothing is waiting, the same as a received zero byte; InputAvailable tells them
// apart.
int SerialPortDevice::GetInputByte() {
  auto b = recvData_.TryPop();
  return b ? *b : 0;
}

void SerialPortDevice::SendOutputByte(int b) { sendData_.Push(static_cast<std::uint8_t>(b)); }

Error SerialPortDevice::ChangeMode(int baud, int dataBits, const std::string& parity,
                                   const std::string& stopBits) {
  auto mode = ParseLineSettings(baud, dataBits, parity, stopBits);
  // A rejected text leaves both mode_ and the port as they were.
  if (!mode) return mode.error();
  mode_ = *mode;
  return port_->Configure(mode_.baud, mode_.dataBits, mode_.parity, mode_.stopBits);
}

// Bytes still queued in either direction are discarded, unlike a normal drain. Closing then makes
// later pushes fail, which ends Reader.
void SerialPortDevice::Stop() {
  r_.store(false, std::memory_order_release);
  recvData_.Clear();
  sendData_.Clear();
  recvData_.Close();
  sendData_.Close();
}

void SerialPortDevice::Reader() {
  std::array<std::uint8_t, 64> buf{};
  while (r_.load(std::memory_order_acquire)) {
    // The bounded read lets the loop look at r_ again on a silent line. A read error clears r_, so
    // Writer stops as well.
    auto n = port_->Read(buf, 100);
    if (!n) return r_.store(false, std::memory_order_release);
    for (std::size_t i = 0; i < *n; ++i) {
      const std::uint8_t b = buf[i];
      // With software flow off, 17 and 19 are ordinary data and go on to the machine.
      if (allowSoftwareFlow_ && (b == kXON || b == kXOFF)) {
        xOff_.store(b == kXOFF, std::memory_order_release);
        std::cout << (b == kXOFF ? "SerialPort: XOFF" : "SerialPort: XON") << std::endl;
        continue;
      }
      if (!recvData_.Push(b)) return;
    }
  }
}

void SerialPortDevice::Writer() {
  while (r_.load(std::memory_order_acquire)) {
    // The time limit serves the same purpose here: an idle writer notices r_ within about 100 ms.
    auto b = sendData_.Pop(100ms);
    if (!b) continue;
    // Already off the queue, this byte is held through an XOFF and goes out first on XON; testing
    // r_ in that wait lets Stop end it even if XON never comes.
    const std::uint8_t v = *b;
    while (XOff() && r_.load(std::memory_order_acquire)) std::this_thread::sleep_for(10ms);
    if (port_->Write(std::span<const std::uint8_t>(&v, 1))) return r_.store(false);
  }
}

}  // namespace ambrel::apple2
