// The serial card in a machine built from the shipped profile, driven by
// 6502 code through its registers and its firmware, with real peers on the
// other side: a Python telnet client on the card's server port, and a host
// serial port made by socat as a pseudo-terminal pair.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/hardware/apple2/hostserial.h"
#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2/modem.h"
#include "core/hardware/apple2/superserial.h"
#include "core/hardware/apple2/telnet.h"
#include "core/hardware/testrig_test.h"
#include "core/settings/settings.h"
#include "host/process.h"
#include "host/serialport.h"
#include "testsupport/eventually.h"
#include "testsupport/peer.h"
#include "testsupport/source_dir.h"
#include "tethra/conn.h"

namespace ambrel::hardware {
namespace {

using namespace std::chrono_literals;
using testsupport::Eventually;

const std::string kPeer = std::string(AMBREL_SOURCE_DIR) +
                          "/src/core/hardware/apple2/testdata/serial_peer.py";

// Slot 0's serial mode for one test, back to the modem afterwards.
struct SerialModeScope {
  explicit SerialModeScope(int mode) { settings::SerialMode[0] = mode; }
  ~SerialModeScope() { settings::SerialMode[0] = 0; }
};

struct SerialRig {
  testing::Rig rig;
  SerialRig() {
    rig.mm->AllocateSlot(0);
    if (auto err = rig.Build("apple2e-en.yaml")) throw std::runtime_error(err.message());
    rig.PowerOn();
  }
  apple2::IOCardSSC& Card() {
    auto* c = dynamic_cast<apple2::IOCardSSC*>(rig.Chip().cards[2].get());
    if (c == nullptr) throw std::runtime_error("no serial card in slot 2");
    return *c;
  }
  void Load(int at, const std::vector<int>& code) {
    for (size_t i = 0; i < code.size(); ++i)
      rig.Poke(at + static_cast<int>(i), static_cast<std::uint8_t>(code[i]));
  }
  // Runs from `at` until PC reaches `end` (a JMP to itself), with a
  // generous wall-clock bound, since the code waits for a peer.
  bool RunUntil(int at, int end) {
    rig.CPU().PC = at;
    return Eventually([&] {
      for (int i = 0; i < 20000 && rig.CPU().PC != end; ++i) rig.CPU().FetchExecute();
      return rig.CPU().PC == end;
    });
  }
};

// Receives `count` bytes through $C0A9/$C0A8 into $2000, then halts.
std::vector<int> ReceiveCode(int at, int count, int* end) {
  std::vector<int> c = {0xA2, 0x00,                    // LDX #0
                        0xAD, 0xA9, 0xC0,              // loop: LDA $C0A9
                        0x29, 0x08,                    // AND #$08
                        0xF0, 0xF9,                    // BEQ loop
                        0xAD, 0xA8, 0xC0,              // LDA $C0A8
                        0x9D, 0x00, 0x20,              // STA $2000,X
                        0xE8,                          // INX
                        0xE0, count,                   // CPX #count
                        0xD0, 0xEE};                   // BNE loop
  *end = at + static_cast<int>(c.size());
  c.insert(c.end(), {0x4C, *end & 0xFF, *end >> 8});
  return c;
}

std::string Received(testing::Rig& rig, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>(rig.Peek(0x2000 + i));
  return s;
}

TEST(SerialCard, RegistersDipSwitchesAndCommandFilter) {
  SerialRig r;
  auto& card = r.Card();
  auto read = [&](int reg) {
    memory::Word v = 0;
    card.HandleIO(reg, &v, apple2::IOT_READ);
    return static_cast<int>(v);
  };
  auto write = [&](int reg, int v) {
    memory::Word w = static_cast<memory::Word>(v);
    card.HandleIO(reg, &w, apple2::IOT_WRITE);
  };
  EXPECT_EQ(read(1), 0xE9);
  settings::SerialDipSW1 = 0xE8;
  EXPECT_EQ(read(1), 0xE8);
  settings::SerialDipSW1 = 233;
  EXPECT_EQ(read(2), 5);  // the modem has nothing for the machine
  write(11, 0x1E);
  write(10, 0x0B);
  EXPECT_EQ(read(11), 0x1E);
  EXPECT_EQ(read(10), 0x0B);
  EXPECT_EQ(card.ACIA().Command.txIRQControl, 2);
  EXPECT_EQ(card.ACIA().Command.rxIRQControl, 1);

  apple2::DipSwitchBlock sw{"SW2", 4};
  EXPECT_TRUE(sw.On(1));
  EXPECT_FALSE(sw.On(6));
  sw.Toggle(6);
  EXPECT_EQ(sw.Bits, 0);
  std::string all = "SW1:\n SW1-1: OFF |O--| ON\n";
  for (int n = 2; n <= 8; ++n) all += " SW1-" + std::to_string(n) + ": OFF |--O| ON\n";
  EXPECT_EQ(apple2::DipSwitchBlock({"SW1", 0x80}).String(), all);
}

TEST(SerialCard, ServerOffMeansNoBackEndAndNothingListens) {
  SerialRig r;
  auto& card = r.Card();
  card.Options["ssc.disable.telnetserver"] = "true";
  SerialModeScope mode(1);
  r.rig.Run(200);
  EXPECT_EQ(card.Device(), nullptr);
  memory::Word status = 0;
  card.HandleIO(9, &status, apple2::IOT_READ);
  EXPECT_NE(status & common::kStatusDSR, 0u);
  EXPECT_FALSE(tethra::Dial("127.0.0.1", ":1977", 1s));
}

TEST(SerialCard, FirmwarePascalEntriesTalkToTheModem) {
  SerialRig r;
  ASSERT_EQ(r.rig.Peek(0xC205), 0x38);
  ASSERT_EQ(r.rig.Peek(0xC207), 0x18);
  ASSERT_EQ(r.rig.Peek(0xC20B), 0x01);
  const int init = 0xC200 + r.rig.Peek(0xC20D), read = 0xC200 + r.rig.Peek(0xC20E),
            write = 0xC200 + r.rig.Peek(0xC20F), status = 0xC200 + r.rig.Peek(0xC210);
  auto jsr = [](std::vector<int>& c, int at) { c.insert(c.end(), {0x20, at & 0xFF, at >> 8}); };
  // init; status(0) into $10 as the carry; write "AT" CR; then read six
  // bytes into $2000.
  std::vector<int> c;
  jsr(c, init);
  for (int ch : {'A', 'T', '\r'}) {
    c.insert(c.end(), {0xA9, ch});
    jsr(c, write);
  }
  // Read into $2000 (the index in $11: read returns X = 0) up to the "K"
  // of the reply, then its CR LF.
  c.insert(c.end(), {0xA9, 0x00, 0x85, 0x11});  // LDA #0 / STA $11
  auto store = [&] { c.insert(c.end(), {0xA6, 0x11, 0x9D, 0x00, 0x20, 0xE8, 0x86, 0x11}); };
  const int loop = 0x300 + static_cast<int>(c.size());
  jsr(c, read);
  store();
  c.insert(c.end(), {0xC9, 'K'});  // CMP #'K'
  const int branch = 0x300 + static_cast<int>(c.size()) + 2;
  c.insert(c.end(), {0xD0, (loop - branch) & 0xFF});
  for (int i = 0; i < 2; ++i) {
    jsr(c, read);
    store();
  }
  // By now the transmit register has emptied: status(0) answers "yes".
  c.insert(c.end(), {0xA9, 0x00});  // LDA #0
  jsr(c, status);
  c.insert(c.end(), {0xA9, 0x00, 0x2A, 0x85, 0x10});  // LDA #0 / ROL / STA $10
  const int end = 0x300 + static_cast<int>(c.size());
  c.insert(c.end(), {0x4C, end & 0xFF, end >> 8});
  r.Load(0x300, c);
  ASSERT_TRUE(r.RunUntil(0x300, end));
  EXPECT_EQ(r.Card().ACIA().Command.Byte(), 0x0B);
  EXPECT_EQ(r.Card().ACIA().Control.Byte(), 0x1E);
  EXPECT_EQ(r.rig.Peek(0x10), 1);  // ready for output
  // The modem's echo may be cut short by the reply; the reply ends what
  // was read.
  const std::string got = Received(r.rig, r.rig.Peek(0x11));
  ASSERT_GE(got.size(), 6u);
  EXPECT_EQ(got.substr(got.size() - 6), "\r\nOK\r\n") << got;
}

TEST(SerialCard, TelnetServerWithARealClient) {
  SerialModeScope mode(1);
  SerialRig r;
  auto* server = dynamic_cast<apple2::SerialTelnetServer*>(r.Card().Device());
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(Eventually([&] { return server->Listening(); }));
  EXPECT_EQ(server->Port(), apple2::kTelnetServerBasePort + 0);

  testsupport::Peer client(kPeer, {"client", "1977", "616263", "7"});
  int received = 0;
  auto code = ReceiveCode(0x300, 3, &received);
  r.Load(0x300, code);
  ASSERT_TRUE(r.RunUntil(0x300, received));
  EXPECT_EQ(Received(r.rig, 3), "abc");

  // "HELLO" CR LF through the card's PR#2 entry at $C200, from $4000 with
  // the message at $4020.
  r.Load(0x4000, {0xA0, 0x00,        // LDY #0
                  0xB9, 0x20, 0x40,  // s: LDA $4020,Y
                  0xF0, 0x06,        // BEQ done
                  0x20, 0x00, 0xC2,  // JSR $C200
                  0xC8,              // INY
                  0xD0, 0xF5,        // BNE s
                  0x4C, 0x0D, 0x40}); // done: JMP done
  const std::string hello = "HELLO\r\n";
  for (size_t i = 0; i < hello.size(); ++i) r.rig.Poke(0x4020 + static_cast<int>(i), hello[i]);
  r.rig.Poke(0x4020 + static_cast<int>(hello.size()), 0);
  ASSERT_TRUE(r.RunUntil(0x4000, 0x400D));
  EXPECT_EQ(client.Wait().output, "48454c4c4f0d0a\n");
}

TEST(SerialCard, HostSerialPortOverAPseudoTerminalPair) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("ambrel_pty_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string a = (dir / "a").string(), b = (dir / "b").string();
  auto socat = host::PipedProcess::Start(
      {"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
  ASSERT_TRUE(socat) << socat.error().message();
  ASSERT_TRUE(Eventually([&] {
    return std::filesystem::exists(a) && std::filesystem::exists(b);
  }));
  settings::SerialPortName.Set(a);
  SerialModeScope mode(4);
  SerialRig r;
  ASSERT_NE(dynamic_cast<apple2::SerialPortDevice*>(r.Card().Device()), nullptr);
  auto peer = host::SerialPort::Open(b);
  ASSERT_TRUE(peer) << peer.error().message();

  const std::string in = "xyz";
  ASSERT_FALSE((*peer)->Write({reinterpret_cast<const std::uint8_t*>(in.data()), in.size()}));
  int received = 0;
  r.Load(0x300, ReceiveCode(0x300, 3, &received));
  ASSERT_TRUE(r.RunUntil(0x300, received));
  EXPECT_EQ(Received(r.rig, 3), "xyz");

  // "OK" CR out through $C0A8, each byte once the transmit register is
  // empty.
  std::vector<int> out;
  for (int ch : {'O', 'K', '\r'})
    out.insert(out.end(), {0xAD, 0xA9, 0xC0, 0x29, 0x10, 0xF0, 0xF9,  // wait for TX empty
                           0xA9, ch, 0x8D, 0xA8, 0xC0});              // LDA #ch / STA $C0A8
  const int end = 0x4000 + static_cast<int>(out.size());
  out.insert(out.end(), {0x4C, end & 0xFF, end >> 8});
  r.Load(0x4000, out);
  ASSERT_TRUE(r.RunUntil(0x4000, end));
  // Let the last byte leave the chip.
  r.rig.Run(5000);
  std::string got;
  std::uint8_t buf[16];
  EXPECT_TRUE(Eventually([&] {
    auto n = (*peer)->Read(buf, 50);
    if (n) got.append(reinterpret_cast<char*>(buf), *n);
    return got.size() >= 3;
  }));
  EXPECT_EQ(got, "OK\r");
  settings::SerialPortName.Set("");
  std::filesystem::remove_all(dir);
}

TEST(SerialCard, APortThatWillNotOpenFallsBackToTheModem) {
  settings::SerialPortName.Set("/nonexistent/ttyNONE");
  SerialModeScope mode(0);
  SerialRig r;
  std::vector<std::string> told;
  r.Card().Notify = [&](const std::string& t) { told.push_back(t); };
  settings::SerialMode[0] = 4;
  r.rig.Run(10);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("/nonexistent/ttyNONE"), std::string::npos) << told[0];
  EXPECT_NE(dynamic_cast<apple2::SerialVirtualModem*>(r.Card().Device()), nullptr);
  settings::SerialPortName.Set("");
}

}  // namespace
}  // namespace ambrel::hardware
