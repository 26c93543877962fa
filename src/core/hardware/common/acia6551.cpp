/*
 * Turns counted CPU cycles into serial traffic between the register bytes and an attached device.
 * Tick adds cycles and, once they exceed a character time, CharacterStep trims the count and calls
 * update, which exchanges bytes through the device pointer. ReadData and WriteData touch only the
 * one-byte buffers and the flags in Status.state, so they and update meet solely through those
 * flags and RTS. The control and command records decode a byte into fields, which set the timing,
 * the interrupt choices and the text forms.
 */
#include "core/hardware/common/acia6551.h"

#include <algorithm>
#include <array>

#include "fmt/console.h"
#include "fmt/format.h"

namespace ambrel::common {

namespace {

// Indexed by the low four bits of the control byte; the order must match the names in
// BaudRateString.
constexpr std::array<int, 16> kBauds = {115200, 50,   75,   110,  135,  150,  300,  600,
                                        1200,   1800, 2400, 3600, 4800, 7200, 9600, 19200};

}  // namespace

std::string BaudRateString(int code) {
  static constexpr const char* kNames[] = {
      "16xExternal", "50 baud",   "75 baud",   "110 baud",  "135 baud",  "150 baud",
      "300 baud",    "600 baud",  "1200 baud", "1800 baud", "2400 baud", "3600 baud",
      "4800 baud",   "7200 baud", "9600 baud", "19200 baud"};
  return code >= 0 && code < 16 ? kNames[code] : "Unknown";
}

std::string DataWordLengthString(int code) {
  static constexpr const char* kNames[] = {"8 bit word", "7 bit word", "6 bit word",
                                           "5 bit word"};
  return code >= 0 && code < 4 ? kNames[code] : "Unknown word length";
}

std::string StopBitsString(int code) { return code == 1 ? "2 stop bits" : "1 stop bit"; }

std::string ReceiverClockSourceString(int code) {
  return code != 0 ? "Baud rate generator" : "External receiver clock";
}

// The odd codes and 0 have names; 2, 4 and 6 give "Unknown", although ParityLetter reports them as
// "N".
std::string ParityCheckString(int code) {
  switch (code) {
    case 0: return "No parity";
    case 1: return "Odd parity";
    case 3: return "Even parity";
    case 5: return "Mark parity";
    case 7: return "Space Parity";
    default: return "Unknown";
  }
}

std::string EchoModeString(int code) { return code == 1 ? "Echo=On" : "Echo=Off"; }

std::string TransmitterControlString(int code) {
  static constexpr const char* kNames[] = {"TxIRQ=no,RTS=high", "TxIRQ=yes,RTS=low",
                                           "TxIRQ=no,RTS=low", "TxIRQ=no,RTS=low,BRK"};
  return code >= 0 && code < 4 ? kNames[code] : "Unknown";
}

std::string ReceiverInterruptString(int code) { return code != 0 ? "rxIRQ=Off" : "rxIRQ=On"; }

std::string DataTerminalReadyString(int code) { return code == 1 ? "DTR=On" : "DTR=Off"; }

// The mask keeps any int inside the table: 16 wraps to entry 0 (115200) and -1 to entry 15
// (19200).
int BaudOfCode(int code) { return kBauds[static_cast<size_t>(code & 15)]; }

// For example, 0xBE gives stopBits 1, dataWordLength 1 (7 data bits), receiverClockSource 1 and
// baudRate 14 (9600).
void mos6551ControlRegister::Set(std::uint8_t b) {
  stopBits = b >> 7;
  dataWordLength = (b >> 5) & 3;
  receiverClockSource = (b >> 4) & 1;
  baudRate = b & 15;
}

std::string mos6551ControlRegister::String() const {
  return fmt::Sprintf("%s, %s, %s, %s", BaudRateString(baudRate),
                      DataWordLengthString(dataWordLength), StopBitsString(stopBits),
                      ReceiverClockSourceString(receiverClockSource));
}

// The fields are public ints, so each is masked to its width to keep an oversized value out of its
// neighbours. After Reset the result is 0x02, because rxIRQControl starts at 1.
std::uint8_t mos6551CommandRegister::Byte() const {
  return static_cast<std::uint8_t>(((parityCheck & 7) << 5) | ((echoMode & 1) << 4) |
                                   ((txIRQControl & 3) << 2) | ((rxIRQControl & 1) << 1) |
                                   (dataTerminaReady & 1));
}

void mos6551CommandRegister::Set(std::uint8_t b) {
  parityCheck = b >> 5;
  echoMode = (b >> 4) & 1;
  txIRQControl = (b >> 2) & 3;
  rxIRQControl = (b >> 1) & 1;
  dataTerminaReady = b & 1;
}

std::string mos6551CommandRegister::ParityLetter() const {
  switch (parityCheck) {
    case 1: return "O";
    case 3: return "E";
    case 5: return "M";
    case 7: return "S";
    default: return "N";
  }
}

std::string mos6551CommandRegister::String() const {
  return fmt::Sprintf("%s, %s, %s, %s, %s", ParityCheckString(parityCheck),
                      EchoModeString(echoMode), TransmitterControlString(txIRQControl),
                      ReceiverInterruptString(rxIRQControl),
                      DataTerminalReadyString(dataTerminaReady));
}

// Lists bit 7 first, so 0x60 begins "IRQ=false, DSR=true, DCD=true"; a true DSR here means not
// ready.
std::string mos6551StatusRegister::String() const {
  static constexpr const char* kNames[] = {"IRQ", "DSR", "DCD", "TX", "RX", "eOV", "eFR", "ePA"};
  std::string out;
  for (int bit = 7; bit >= 0; --bit) {
    if (!out.empty()) out += ", ";
    out += kNames[7 - bit];
    out += (state >> bit) & 1 ? "=true" : "=false";
  }
  return out;
}

MOS6551::MOS6551(const mos6551ControlRegister* control) {
  Reset();
  if (control != nullptr) Control = *control;
  update();
  fmt::Printf("%s", String());
}

// Cycle count, data buffers and RTS are left alone, so a byte already waiting to be sent still
// goes out afterwards.
void MOS6551::Reset() {
  Command.Reset();
  Control.Reset();
}

// Refills the cache that CyclesPerCharacter checks against the control byte. With 8 data bits, 1
// stop bit and 9600 baud, 10 * 1020484 / 9600 gives 1063, the fraction dropped.
std::int64_t MOS6551::NewFormat(int format) const {
  const std::int64_t d = Control.DataBits();
  const std::int64_t s = Control.stopBits == 1 ? 2 : 1;
  // One character of a start bit, d data bits and s stop bits.
  cpc_ = ((s + d) * kACIAClock + kACIAClock) / BaudOfCode(Control.baudRate);
  cpcFormat_ = format;
  return cpc_;
}

// The extra 1 matches the strict comparison in Tick: at 1063 cycles per character and 1000
// counted, 64 more are needed. The floor of 1 covers a switch to a shorter format that leaves the
// count already past the limit.
std::int64_t MOS6551::CyclesToEvent() const {
  // Tick steps a character once the count passes a character time.
  return std::max<std::int64_t>(1, CyclesPerCharacter() + 1 - cycles);
}

// Relies on Tick having just set cyclesPerBaudClock, which starts at 0 and is the divisor here. A
// count of 3000 at 1063 per character leaves 874 and runs one step, not two.
void MOS6551::CharacterStep() {
  // A long instruction never owes more than one character: the chip holds
  // one byte each way.
  cycles %= cyclesPerBaudClock;
  update();
}

void MOS6551::update() {
  const int s = Status.state;
  if (device == nullptr) {
    Status.state = s | kStatusDSR | kStatusDCD;
    return;
  }
  int next = s;
  // Input is taken only when the previous byte has been read and nothing waits to be sent;
  // otherwise it stays with the device.
  if ((s & kStatusRxFull) == 0 && !RTS && device->HasInput()) {
    rxByte = device->Recv() & 0xFF;
    const char c = static_cast<char>(rxByte);
    fmt::Printf("RECV: %.2x : '%s'\n", rxByte, std::string(1, c));
    if (Command.rxIRQControl == 0 && IRQ) IRQ();
    next |= kStatusRxFull;
  }
  if ((s & kStatusTxEmpty) == 0 && RTS) {
    UpdateStatus();
    // UpdateStatus writes to Status.state, not to the local copy, so the fresh DSR bit has to be
    // merged into next before it is tested and stored.
    next = (next & ~kStatusDSR) | (Status.state & kStatusDSR);
    if ((next & kStatusDSR) != 0 || !device->CanSend()) {
      // The byte keeps waiting: the transmit register stays full, so a
      // program that waits for it to empty loses nothing.
      Status.state = next;
      return;
    }
    device->Send(txByte);
    RTS = false;
    if (Command.txIRQControl == 1 && IRQ) IRQ();
  }
  Status.state = next | kStatusTxEmpty;
}

void MOS6551::UpdateStatus() { SetDSR(device != nullptr && device->GetStatusBits().DSR); }

void MOS6551::UpdatePort() {
  if (device == nullptr) return;
  device->ChangeMode(BaudOfCode(Control.baudRate), Control.DataBits(), Command.ParityLetter(),
                     Control.stopBits == 1 ? "2" : "1");
}

// Clearing the flag lets the next update fetch another byte. Reading again before then returns the
// same value.
int MOS6551::ReadData() {
  Status.state &= ~kStatusRxFull;
  return rxByte;
}

// Clearing transmit-empty and setting RTS go together, since update sends only when both hold.
// With no device, update keeps DSR set, so writes are dropped.
void MOS6551::WriteData(int v) {
  if ((Status.state & kStatusDSR) != 0 || (Status.state & kStatusTxEmpty) == 0) return;
  txByte = v & 0xFF;
  Status.state &= ~kStatusTxEmpty;
  RTS = true;
}

std::string MOS6551::String() const {
  return fmt::Sprintf(
      "\nMOS6551 State:\n  Status  : %s\n  Control : %s\n  Command : %s\n  RxBuffer: 0x%.2x\n"
      "  TxBuffer: 0x%.2x\n",
      Status.String(), Control.String(), Command.String(), rxByte, txByte);
}

}  // namespace ambrel::common
