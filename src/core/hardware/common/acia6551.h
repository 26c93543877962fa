// The MOS 6551 asynchronous communications interface adapter (ACIA): the
// serial chip of the Super Serial Card. It holds the control, command and
// status registers as bit-field records with their text forms, a one-byte
// receive and transmit buffer, and a character clock that moves one byte
// each way per character time at the programmed baud rate and format.
//
// Registers as the 6502 sees them:
//   control  bit 7 stop bits; 6-5 word length; 4 receiver clock; 3-0 baud
//   command  7-5 parity; 4 echo; 3-2 transmitter/IRQ; 1 receiver IRQ off;
//            0 DTR
//   status   7 IRQ; 6 DSR not ready; 5 DCD; 4 transmit register empty;
//            3 receive register full; 2 overrun; 1 framing; 0 parity
//
// Driven by: construct, `Tick` with the CPU cycles that passed (the owning
// card clocks it), `ReadData`/`WriteData` and the register records for the
// 6502's accesses. Behind it sits a `MOS6551TxRx` (the card), reached only
// through that interface.
//
// Not modelled: the IRQ bit of the status byte (the interrupt goes straight
// to the processor through `IRQ`), parity, framing and overrun errors, echo
// mode and break.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ambrel::common {

// What sits behind the chip. Called on the machine's task only; each call
// is one queue test or hand-over.
class MOS6551TxRx {
 public:
  struct ModemLines {
    bool CTS = false, DSR = false, DCD = false, RI = false;
  };
  virtual ~MOS6551TxRx() = default;
  virtual bool CanSend() = 0;
  // parity "N", "O", "E", "M" or "S"; stopBits "1" or "2".
  virtual void ChangeMode(int baud, int dataBits, const std::string& parity,
                          const std::string& stopBits) = 0;
  virtual ModemLines GetStatusBits() = 0;
  virtual bool HasInput() = 0;
  virtual int Recv() = 0;
  virtual void Send(int b) = 0;
};

// Text forms of the register fields ("Unknown" and the like for values the
// chip does not define).
std::string BaudRateString(int code);
std::string DataWordLengthString(int code);
std::string StopBitsString(int code);
std::string ReceiverClockSourceString(int code);
std::string ParityCheckString(int code);
std::string EchoModeString(int code);
std::string TransmitterControlString(int code);
std::string ReceiverInterruptString(int code);
std::string DataTerminalReadyString(int code);
// The baud rate a code stands for; code 0 (16x external clock) is taken as
// 115,200.
int BaudOfCode(int code);

struct mos6551ControlRegister {
  int stopBits = 0, dataWordLength = 0, receiverClockSource = 0, baudRate = 0;
  void Reset() { *this = {}; }
  std::uint8_t Byte() const {
    return static_cast<std::uint8_t>(((stopBits & 1) << 7) | ((dataWordLength & 3) << 5) |
                                     ((receiverClockSource & 1) << 4) | (baudRate & 15));
  }
  void Set(std::uint8_t b);
  int DataBits() const { return 8 - (dataWordLength & 3); }
  std::string String() const;
};

struct mos6551CommandRegister {
  int parityCheck = 0, echoMode = 0, txIRQControl = 0, rxIRQControl = 1, dataTerminaReady = 0;
  void Reset() { *this = {}; }
  std::uint8_t Byte() const;
  void Set(std::uint8_t b);
  // The line's parity letter: "O", "E", "M", "S" or "N".
  std::string ParityLetter() const;
  std::string String() const;
};

struct mos6551StatusRegister {
  int state = 0;
  void Reset() {}  // the status byte keeps its value over a reset
  std::string String() const;
};

inline constexpr int kStatusIRQ = 0x80, kStatusDSR = 0x40, kStatusDCD = 0x20,
                     kStatusTxEmpty = 0x10, kStatusRxFull = 0x08;
inline constexpr std::int64_t kACIAClock = 1020484;

class MOS6551 {
 public:
  // Resets the chip, takes the given control fields (when given) and runs
  // one character step, which with no device yet sets DSR and DCD.
  explicit MOS6551(const mos6551ControlRegister* control = nullptr);

  std::int64_t cycles = 0;
  std::int64_t cyclesPerBaudClock = 0;
  mos6551ControlRegister Control;
  mos6551StatusRegister Status;
  mos6551CommandRegister Command;
  MOS6551TxRx* device = nullptr;
  int rxByte = 0;
  int txByte = 0;
  bool RTS = false;  // a byte waits in txByte
  std::function<void()> IRQ;

  // Command and control to their reset values; the status stays.
  void Reset();
  // The CPU cycles that passed: one character step per character time.
  // The device's DSR line is looked at where it counts: a status read and
  // a character step with a byte to send (a write finds the bit as the
  // last of them left it).
  void Tick(std::int64_t n) {
    // Called on every access to the card: counting stays inline, the
    // character step is the rare call.
    cyclesPerBaudClock = CyclesPerCharacter();
    cycles += n;
    if (cycles > cyclesPerBaudClock) [[unlikely]]
      CharacterStep();
  }
  // Cycles until Tick does more than count (a character step): its owner
  // may hold the cycles back until then.
  std::int64_t CyclesToEvent() const;
  // One character time: take a waiting byte in, send the waiting byte out.
  void update();
  // Status bit 6 follows the device's DSR line.
  void UpdateStatus();
  // The same with the line as an owner that is the device itself read it
  // (a status read then makes no call back through MOS6551TxRx).
  void SetDSR(bool ready) {
    Status.state = ready ? Status.state & ~kStatusDSR : Status.state | kStatusDSR;
  }
  // Tells the device the programmed line format.
  void UpdatePort();

  // The data register as the 6502 reads it (clears receive-full).
  int ReadData();
  // A byte for the transmitter: dropped while DSR is not ready or a byte
  // still waits.
  void WriteData(int v);

  std::string String() const;

 private:
  std::int64_t CyclesPerCharacter() const {
    // The format changes rarely and the clock asks on every tick: the
    // division is made once per format.
    const int format = Control.Byte();
    return format == cpcFormat_ ? cpc_ : NewFormat(format);
  }
  std::int64_t NewFormat(int format) const;
  void CharacterStep();
  // The character time of the format it was worked out for (-1: none yet).
  mutable std::int64_t cpc_ = 0;
  mutable int cpcFormat_ = -1;
};

}  // namespace ambrel::common
