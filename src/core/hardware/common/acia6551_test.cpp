#include "core/hardware/common/acia6551.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace ambrel::common {
namespace {

// The card's side, scripted: bytes waiting to be received, what was sent,
// and whether it takes a byte now.
struct Line : MOS6551TxRx {
  std::deque<int> in;
  std::vector<int> sent;
  bool ready = true;
  std::vector<std::string> modes;
  bool CanSend() override { return ready; }
  void ChangeMode(int baud, int bits, const std::string& parity,
                  const std::string& stop) override {
    modes.push_back(std::to_string(baud) + "," + std::to_string(bits) + "," + parity + "," + stop);
  }
  ModemLines GetStatusBits() override { return {false, ready, false, false}; }
  bool HasInput() override { return !in.empty(); }
  int Recv() override {
    const int b = in.front();
    in.pop_front();
    return b;
  }
  void Send(int b) override { sent.push_back(b); }
};

TEST(MOS6551, RegistersRoundTripWithTheirTextForms) {
  struct Case {
    std::uint8_t control, command;
    const char* controlText;
    const char* commandText;
  };
  const Case cases[] = {
      {0x1E, 0x0B, "9600 baud, 8 bit word, 1 stop bit, Baud rate generator",
       "No parity, Echo=Off, TxIRQ=no,RTS=low, rxIRQ=Off, DTR=On"},
      {0x00, 0x00, "16xExternal, 8 bit word, 1 stop bit, External receiver clock",
       "No parity, Echo=Off, TxIRQ=no,RTS=high, rxIRQ=On, DTR=Off"},
      {0xBF, 0x35, "19200 baud, 7 bit word, 2 stop bits, Baud rate generator",
       "Odd parity, Echo=On, TxIRQ=yes,RTS=low, rxIRQ=On, DTR=On"},
      {0x68, 0x4E, "1200 baud, 5 bit word, 1 stop bit, External receiver clock",
       "Unknown, Echo=Off, TxIRQ=no,RTS=low,BRK, rxIRQ=Off, DTR=Off"},
  };
  for (const auto& c : cases) {
    mos6551ControlRegister ctl;
    ctl.Set(c.control);
    mos6551CommandRegister cmd;
    cmd.Set(c.command);
    EXPECT_EQ(ctl.Byte(), c.control);
    EXPECT_EQ(cmd.Byte(), c.command);
    EXPECT_EQ(ctl.String(), c.controlText);
    EXPECT_EQ(cmd.String(), c.commandText);
  }
  mos6551StatusRegister st{0x58};
  EXPECT_EQ(st.String(),
            "IRQ=false, DSR=true, DCD=false, TX=true, RX=true, eOV=false, eFR=false, ePA=false");
  EXPECT_EQ(BaudRateString(16), "Unknown");
  EXPECT_EQ(DataWordLengthString(4), "Unknown word length");
}

TEST(MOS6551, ResetKeepsStatusAndSetsReceiverInterruptOff) {
  MOS6551 chip;
  // No device yet: the first step shows DSR not ready and DCD.
  EXPECT_EQ(chip.Status.state, kStatusDSR | kStatusDCD);
  chip.Control.Set(0x1E);
  chip.Command.Set(0x0B);
  chip.Reset();
  EXPECT_EQ(chip.Control.Byte(), 0);
  EXPECT_EQ(chip.Command.Byte(), 0x02);
  EXPECT_EQ(chip.Status.state, kStatusDSR | kStatusDCD);
}

TEST(MOS6551, CharacterTimeFollowsBaudAndFormat) {
  struct Case {
    std::uint8_t control;
    std::int64_t cycles;
  };
  // 9600 8N1: 10 bits; reset format (115,200) 8N1; 300 baud 7 bits 2 stop.
  for (const auto& c : {Case{0x1E, 1063}, Case{0x00, 88}, Case{0xA6, 34016}}) {
    Line line;
    MOS6551 chip;
    chip.device = &line;
    chip.Control.Set(c.control);
    chip.Status.state = 0;
    line.in = {0x41, 0x42};
    chip.Tick(1);
    EXPECT_EQ(chip.cyclesPerBaudClock, c.cycles);
    // Nothing moves before a whole character time has passed, in any
    // slicing of the cycles.
    while (chip.cycles + 7 <= c.cycles) chip.Tick(7);
    while (chip.cycles < c.cycles) chip.Tick(1);
    EXPECT_EQ(chip.Status.state & kStatusRxFull, 0);
    chip.Tick(1);
    EXPECT_NE(chip.Status.state & kStatusRxFull, 0);
    EXPECT_EQ(chip.ReadData(), 0x41);
  }
}

TEST(MOS6551, TransmitAndReceiveThroughTheDevice) {
  Line line;
  MOS6551 chip;
  chip.device = &line;
  int irqs = 0;
  chip.IRQ = [&] { ++irqs; };
  chip.update();
  ASSERT_NE(chip.Status.state & kStatusTxEmpty, 0);
  chip.UpdateStatus();
  ASSERT_EQ(chip.Status.state & kStatusDSR, 0);

  chip.WriteData(0x48);
  EXPECT_EQ(chip.Status.state & kStatusTxEmpty, 0);
  chip.WriteData(0x49);  // the register is not empty: lost
  chip.update();
  EXPECT_EQ(line.sent, std::vector<int>{0x48});
  EXPECT_EQ(irqs, 0);

  // A device that cannot take the byte: it keeps waiting, the register
  // stays full, and nothing is received meanwhile.
  line.ready = false;
  line.in = {0x7A};
  chip.WriteData(0x4A);
  chip.update();
  EXPECT_EQ(chip.Status.state & kStatusTxEmpty, 0);
  EXPECT_EQ(chip.Status.state & kStatusRxFull, 0);
  line.ready = true;
  chip.update();
  EXPECT_EQ(line.sent, (std::vector<int>{0x48, 0x4A}));
  chip.update();
  EXPECT_NE(chip.Status.state & kStatusRxFull, 0);
  EXPECT_EQ(chip.ReadData(), 0x7A);
  EXPECT_EQ(chip.Status.state & kStatusRxFull, 0);

  // Interrupts when the command register asks for them.
  chip.Command.Set(0x05);  // transmitter IRQ on, receiver IRQ on
  line.in = {1};
  chip.WriteData(2);
  chip.update();  // sends; the waiting byte held reception back
  chip.update();  // receives
  EXPECT_EQ(irqs, 2);

  // DSR not ready: writes are dropped.
  line.ready = false;
  chip.UpdateStatus();
  chip.WriteData(3);
  line.ready = true;
  chip.update();
  EXPECT_EQ(line.sent.back(), 2);
}

TEST(MOS6551, LineFormatReachesTheDevice) {
  Line line;
  MOS6551 chip;
  chip.device = &line;
  chip.Control.Set(0x1E);
  chip.Command.Set(0x0B);
  chip.UpdatePort();
  chip.Control.Set(0xAF);  // 19200, 7 bits, 2 stop
  chip.Command.Set(0x6B);  // even parity
  chip.UpdatePort();
  EXPECT_EQ(line.modes, (std::vector<std::string>{"9600,8,N,1", "19200,7,E,2"}));
}

}  // namespace
}  // namespace ambrel::common
