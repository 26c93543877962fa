// The serial card on its own, with a printer behind it that records what
// reaches it: the command-character filter, lost writes, and a serial mode
// changed while the machine runs.
#include "core/hardware/apple2/superserial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hardware/apple2/modem.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "testsupport/slot_handle.h"

namespace ambrel::apple2 {
namespace {

struct Printer : common::Parallel {
  std::string got;
  bool closed = false;
  int BufferCount() override { return 0; }
  std::pair<int, Error> Write(std::span<const std::uint8_t> data) override {
    got.append(data.begin(), data.end());
    return {static_cast<int>(data.size()), Error()};
  }
  Error Close() override {
    closed = true;
    return Error();
  }
  void Stop() override { closed = true; }
};

struct CardRig {
  memory::MemoryMap mm;
  testsupport::SlotHandle slot;
  std::vector<int> printerModes;
  std::shared_ptr<Printer> printer = std::make_shared<Printer>();
  std::unique_ptr<IOCardSSC> card;

  explicit CardRig(int mode) {
    settings::SerialMode[0] = mode;
    card = std::make_unique<IOCardSSC>(
        mm, 0, slot,
        [this](int m) {
          printerModes.push_back(m);
          return printer;
        },
        settings::SlotConfigOf(0).SerialMode);
    card->Notify = [](const std::string&) {};
    card->Init(2);
  }
  ~CardRig() {
    card->Done(0);
    settings::SerialMode[0] = 0;
  }
  int Read(int reg) {
    memory::Word v = 0;
    card->HandleIO(reg, &v, IOT_READ);
    return static_cast<int>(v);
  }
  void Write(int reg, int v) {
    memory::Word w = static_cast<memory::Word>(v);
    card->HandleIO(reg, &w, IOT_WRITE);
  }
  // Each byte is written once the transmit register is empty.
  void Send(const std::string& bytes) {
    for (char c : bytes) {
      for (int i = 0; i < 100 && (Read(9) & common::kStatusTxEmpty) == 0; ++i)
        card->Increment(100);
      Write(8, static_cast<unsigned char>(c));
      card->Increment(100);
    }
    card->Increment(100);
  }
};

TEST(IOCardSSC, CommandCharacterFilter) {
  struct Case {
    std::string written, transmitted;
  };
  const Case cases[] = {
      {"a\tZb", "ab"},            // Ctrl-I Z: neither goes out
      {"\tZ\tx", "\tx"},          // after Z a Ctrl-I is an ordinary byte
      {"\tA\tBc", "c"},           // Ctrl-I A: swallowed, recognition stays on
      {"\t\tq", "q"},             // Ctrl-I Ctrl-I: the second is the command
  };
  for (const auto& c : cases) {
    CardRig rig(kSerialModeESCP);
    ASSERT_NE(rig.card->Device(), nullptr);
    rig.Send(c.written);
    EXPECT_EQ(rig.printer->got, c.transmitted) << c.written;
  }
}

TEST(IOCardSSC, AWriteWhileTheRegisterIsFullIsLost) {
  CardRig rig(kSerialModeESCP);
  rig.Send("");
  rig.Write(8, 'A');
  rig.Write(8, 'B');
  rig.card->Increment(100);
  EXPECT_EQ(rig.printer->got, "A");
  // A printer line always offers a (zero) byte: SW2's CTS bit reads 0.
  EXPECT_EQ(rig.Read(2), 4);
}

TEST(IOCardSSC, ModeChangeRebuildsTheBackEndAndResetsTheChip) {
  CardRig rig(kSerialModeModem);
  EXPECT_NE(dynamic_cast<SerialVirtualModem*>(rig.card->Device()), nullptr);
  EXPECT_EQ(rig.Read(2), 5);
  rig.Write(11, 0x1E);
  rig.card->Increment(1);
  EXPECT_TRUE(rig.printerModes.empty());  // nothing rebuilt without a change
  settings::SerialMode[0] = kSerialModeESCP;
  rig.card->Increment(1);
  EXPECT_EQ(rig.printerModes, std::vector<int>{kSerialModeESCP});
  EXPECT_NE(dynamic_cast<SerialPrinterEmu*>(rig.card->Device()), nullptr);
  EXPECT_EQ(rig.Read(11), 0);
  settings::SerialMode[0] = 7;  // no such mode: no back end, DSR not ready
  rig.card->Increment(1);
  EXPECT_TRUE(rig.printer->closed);
  EXPECT_EQ(rig.card->Device(), nullptr);
  EXPECT_NE(rig.Read(9) & common::kStatusDSR, 0);
}

// The status register's DSR bit (set: not ready) is the back end's line, as
// the chip's own status update reads it, for an idle modem (the read that
// asks nothing further), a printer and no back end at all; reading it
// changes nothing else.
TEST(IOCardSSC, StatusReadsGiveTheBackEndsLine) {
  for (int mode : {kSerialModeModem, kSerialModeESCP, 7}) {
    SCOPED_TRACE(mode);
    CardRig rig(mode);
    common::SerialDevice* d = rig.card->Device();
    const bool ready = d != nullptr && d->CanSend();
    EXPECT_EQ(ready, mode != 7);
    for (int i = 0; i < 2; ++i) {
      const int status = rig.Read(9);
      EXPECT_EQ((status & common::kStatusDSR) == 0, ready) << "read " << i;
      rig.card->ACIA().UpdateStatus();
      EXPECT_EQ(rig.card->ACIA().Status.state & 0xFF, status) << "read " << i;
    }
  }
}

TEST(IOCardSSC, StateRecordRoundTrips) {
  CardRig rig(kSerialModeModem);
  auto& s = rig.card->State();
  s.RecvSuspend = true;
  s.SW1Setting = 0x12;
  s.Parity = "E";
  const auto yaml = rig.card->GetYAML();
  const std::string text(yaml.begin(), yaml.end());
  EXPECT_NE(text.find("recvsuspend: true"), std::string::npos) << text;
  EXPECT_EQ(text.find("lastinputbyte"), std::string::npos);
  IOCardSSCState back;
  back.FromYAML(text);
  EXPECT_TRUE(back.RecvSuspend);
  EXPECT_EQ(back.SW1Setting, 0x12);
  EXPECT_EQ(back.Parity, "E");
  EXPECT_EQ(back.CyclesPerByte, 7653);
  back.FromYAML("sw1setting: [broken");
  EXPECT_EQ(back.SW1Setting, 0x12);
}

}  // namespace
}  // namespace ambrel::apple2
