// The serial back ends on their own: host commands, the telnet server, the
// virtual modem against a Python echo host, the serial printer and the line
// settings of the host port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/hardware/apple2/commanddevice.h"
#include "core/hardware/apple2/hostserial.h"
#include "core/hardware/apple2/modem.h"
#include "core/hardware/apple2/serialprinter.h"
#include "core/hardware/apple2/superserial.h"
#include "core/hardware/apple2/telnet.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "testsupport/eventually.h"
#include "testsupport/peer.h"
#include "testsupport/scratch.h"
#include "testsupport/slot_handle.h"
#include "testsupport/source_dir.h"

namespace ambrel::apple2 {
namespace {

using testsupport::Eventually;

const std::string kPeer = std::string(AMBREL_SOURCE_DIR) +
                          "/src/core/hardware/apple2/testdata/serial_peer.py";

// What a back end has offered so far: `Until` takes bytes until `want` has
// arrived (or the patience runs out) and hands back everything up to and
// including it; later bytes stay for the next call.
struct Reader {
  std::string buf;
  std::string Until(common::SerialDevice& d, const std::string& want) {
    Eventually([&] {
      while (d.InputAvailable()) buf += static_cast<char>(d.GetInputByte());
      return buf.find(want) != std::string::npos;
    });
    const auto at = buf.find(want);
    const size_t end = at == std::string::npos ? buf.size() : at + want.size();
    std::string out = buf.substr(0, end);
    buf.erase(0, end);
    return out;
  }
};

std::string TakeUntil(common::SerialDevice& d, const std::string& want) {
  Reader r;
  return r.Until(d, want);
}

// Alive and not a zombie.
bool Alive(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  if (!(in >> pidText >> name >> state)) return false;
  return state != "Z" && state != "X";
}

void Type(common::SerialDevice& d, const std::string& s) {
  for (char c : s) d.SendOutputByte(static_cast<unsigned char>(c));
}

std::string TempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("ambrel_serial_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  return testsupport::RemovedAtExit(dir).string();
}

TEST(SerialCommandDevice, OutputGetsCRBeforeLFAndEndsWithTheMarker) {
  SerialCommandDevice d({"printf", "hi\\n"});
  const std::string got = TakeUntil(d, "EOF\r\n");
  EXPECT_EQ(got, "hi\r\nEOF\r\n");
  EXPECT_TRUE(Eventually([&] { return !d.IsConnected(); }));
  EXPECT_EQ(d.GetInputByte(), 0);
}

TEST(SerialCommandDevice, InputIsEchoedAndCRBecomesLF) {
  // A command that answers only once its line has ended (cat would copy
  // the "x" as soon as it came, before or after the CR's echo).
  SerialCommandDevice d({"sh", "-c", "read line; echo \"$line\"; exec cat"});
  ASSERT_TRUE(d.IsConnected());
  Type(d, "x\r");
  // The echo comes first, then the command's copy of "x" LF with the CR added.
  EXPECT_EQ(TakeUntil(d, "x\r\n"), "x\rx\r\n");
  d.Stop();
  EXPECT_FALSE(d.IsConnected());
}

TEST(SerialCommandDevice, TelnetDoesItsOwnEchoAndLineEnds) {
  Executor telnet({"telnet", "example.org"});
  EXPECT_FALSE(telnet.echo);
  EXPECT_FALSE(telnet.crToLF);
  EXPECT_TRUE(telnet.addCRtoLF);
  Executor other({"cat"});
  EXPECT_TRUE(other.echo && other.crToLF);
}

TEST(SerialCommandDevice, StopKillsTheGroupAndTheChildIsReaped) {
  const std::string dir = TempDir("kill");
  const std::string pidFile = dir + "/pid";
  // A program whose own child would outlive it unless the group goes.
  auto d = std::make_unique<SerialCommandDevice>(std::vector<std::string>{
      "sh", "-c", "sleep 60 & echo $! > " + pidFile + "; echo started; wait"});
  TakeUntil(*d, "started");
  int grandchild = 0;
  ASSERT_TRUE(Eventually([&] {
    std::ifstream in(pidFile);
    return static_cast<bool>(in >> grandchild);
  }));
  d->Stop();
  d.reset();
  EXPECT_TRUE(Eventually([&] { return !Alive(grandchild); }));
}

TEST(SerialCommandDevice, AProgramThatCannotStartEndsAtOnce) {
  SerialCommandDevice d({"/nonexistent/program"});
  EXPECT_EQ(TakeUntil(d, "EOF\r\n"), "EOF\r\n");
  EXPECT_FALSE(d.IsConnected());
}

TEST(SerialTelnetServer, ClientsReplaceEachOtherAndTheMachineHearsTheChange) {
  SerialTelnetServer server(7, "", "0");
  ASSERT_TRUE(Eventually([&] { return server.Listening(); }));
  EXPECT_FALSE(server.IsConnected());
  testsupport::Peer peer(kPeer, {"replace", std::to_string(server.Port())});
  const std::string got = TakeUntil(server, "2");
  EXPECT_EQ(got, "1EOF\r\n2");
  EXPECT_TRUE(server.IsConnected());
  EXPECT_EQ(peer.Wait().output, "closed\n");
  server.Stop();
  EXPECT_FALSE(server.IsConnected());
}

TEST(SerialTelnetServer, BytesPassUnchanged) {
  SerialTelnetServer server(7, "", "0");
  ASSERT_TRUE(Eventually([&] { return server.Listening(); }));
  testsupport::Peer peer(kPeer, {"client", std::to_string(server.Port()), "61ff62", "3"});
  EXPECT_EQ(TakeUntil(server, "b"), "a\xff"
                                    "b");
  Type(server, "\xff\r\n");
  EXPECT_EQ(peer.Wait().output, "ff0d0a\n");
}

TEST(SerialTelnetServer, StopEndsAListenThatStillWaitsForTheSlot) {
  auto first = std::make_unique<SerialTelnetServer>(8, "", "0");
  ASSERT_TRUE(Eventually([&] { return first->Listening(); }));
  {
    // Waits for the first server's lock; stopping it must not wait for
    // ever nor leave it to open the port later.
    SerialTelnetServer waiting(8, "", "0");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(waiting.Listening());
    waiting.Stop();
    EXPECT_FALSE(waiting.Listening());
  }
  first->Stop();
  first.reset();
  SerialTelnetServer next(8, "", "0");
  EXPECT_TRUE(Eventually([&] { return next.Listening(); }));
}

TEST(SerialTelnetServer, APortInUseIsReportedNotFatal) {
  auto taken = tethra::Listen("127.0.0.1:0");
  ASSERT_TRUE(taken);
  const std::string port = std::to_string((*taken)->Port());
  SerialTelnetServer server(9, "", port);
  ASSERT_TRUE(Eventually([&] { return server.Failed(); }));
  EXPECT_EQ(server.Failure(), "Failed to start telnet server on port " + port + ".");
  EXPECT_FALSE(server.IsConnected());
}

// The modem's surroundings with a directory text and a host-command answer
// of the test's choosing.
struct FakeEnv : ModemEnvironment {
  Result<std::string> directory = Error("no directory");
  Error hostCommands = Error("host commands are off");
  std::string board;
  Result<std::string> ReadDirectory() override { return directory; }
  std::string DefaultBoard() override { return board; }
  Error MayRunHostCommand(const std::vector<std::string>&) override { return hostCommands; }
};

struct ModemRig {
  std::shared_ptr<FakeEnv> env = std::make_shared<FakeEnv>();
  SerialVirtualModem modem{"-", env};
  Reader out;
  std::string Until(const std::string& want) { return out.Until(modem, want); }
  // Types a command line and takes the output until `want`.
  std::string Command(const std::string& line, const std::string& want) {
    Type(modem, line + "\r");
    return Until(want);
  }
  // Takes the output until the modem reports the carrier lost, asking it as
  // the card's status reads do; true once the report came.
  bool UntilCarrierLost() {
    return Eventually([&] {
      modem.IsConnected();
      while (modem.InputAvailable()) out.buf += static_cast<char>(modem.GetInputByte());
      return out.buf.find("LOST CARRIER") != std::string::npos;
    });
  }
};

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(SerialVirtualModem, CommandReplies) {
  ModemRig rig;
  rig.env->directory = std::string("8,Echo Board,127.0.0.1:1\n9,\"Eagle, The\",127.0.0.1:2\n");
  struct Case {
    const char* line;
    const char* reply;
  };
  const Case cases[] = {
      {"AT", "\r\nOK\r\n"},
      {"atz", "\r\nOK\r\n"},
      {"ATD8", "\r\nOK\r\n"},  // no letter after ATD: not a dial
      {"ATDT9999", "\r\nNOT FOUND\r\n"},
      {"ATL", "\r\nOK\r\n"},
      {"ATLE", "ATDT8 => Echo Board\r\nATDT9 => Eagle, The\r\n"},
      {"ATLEC", "ATDT8 => Echo Board\r\n"},
      {"ATX rm -rf /", "\r\nNOPE\r\n"},
      {"ATX RM x", "\r\nNOPE\r\n"},
      {"ATX touch x", "\r\nNOPE\r\n"},  // host commands off
      {"ATX telnet 127.0.0.1 1", "\r\nNOPE\r\n"},
      {"ATW", "\r\nCONNECT FAILED\r\n"},  // no default board set
  };
  for (const auto& c : cases) {
    const std::string got = rig.Command(c.line, c.reply);
    EXPECT_TRUE(EndsWith(got, c.reply)) << c.line << " gave " << got;
  }
  const std::string info = rig.Command("ATI", "this information\r\n");
  EXPECT_TRUE(EndsWith(info,
                       "\r\nWelcome to the Ambrel virtual modem!\r\nCommands:\r\n"
                       "ATL[A-Z]     Available BBSes starting with letter(s).\r\n"
                       "ATDT[0-999]  Connect to a BBS by number.\r\n"
                       "+++          Disconnect from BBS.\r\nATI          Show this information\r\n"))
      << info;
  // A line that is not an AT command, and an empty line, give only the echo.
  Type(rig.modem, "hello\r\r");
  EXPECT_EQ(rig.Until("hello\r\r"), "hello\r\r");
  EXPECT_FALSE(rig.modem.Online());
}

TEST(SerialVirtualModem, DirectoryProblems) {
  ModemRig rig;
  EXPECT_TRUE(EndsWith(rig.Command("ATDT 8", "\r\nNO LIST\r\n"), "\r\nNO LIST\r\n"));
  rig.env->directory = std::string("8,\"Broken,127.0.0.1:1\n");
  EXPECT_TRUE(EndsWith(rig.Command("ATDT 8", "\r\nBAD LIST\r\n"), "\r\nBAD LIST\r\n"));
  EXPECT_TRUE(EndsWith(rig.Command("ATLB", "\r\nBAD LIST\r\n"), "\r\nBAD LIST\r\n"));
}

TEST(SerialVirtualModem, DialsAnEchoHostFromTheDirectory) {
  const std::string dir = TempDir("modem");
  const std::string portFile = dir + "/port";
  // The host greets with "HI", a doubled IAC and an IAC command, then "A".
  testsupport::Peer peer(kPeer, {"echo", portFile, "4849fffffffb41"});
  std::string port;
  ASSERT_TRUE(Eventually([&] {
    std::ifstream in(portFile);
    return static_cast<bool>(in >> port);
  }));
  // The fixture directory lists the echo host as board 8.
  {
    std::ofstream csv(dir + "/bbslist.csv");
    csv << "8,Echo Host,127.0.0.1:" << port << "\n";
  }
  ModemRig rig;
  std::ifstream in(dir + "/bbslist.csv");
  rig.env->directory = std::string(std::istreambuf_iterator<char>(in), {});

  const std::string connect = rig.Command("ATDT 8", "\r\nCONNECT atdt 8\r\n");
  ASSERT_TRUE(EndsWith(connect, "\r\nCONNECT atdt 8\r\n")) << connect;
  EXPECT_TRUE(rig.modem.Online());
  EXPECT_EQ(rig.Until("A"), "HI\xff"
                                       "A");
  // A 255 from the machine goes out doubled and comes back as one.
  Type(rig.modem, "a\xff");
  EXPECT_EQ(rig.Until("a\xff"), "a\xff");
  // "+++": the first two reach the host, then the modem hangs up.
  Type(rig.modem, "+++");
  const std::string esc = rig.Until("NO CARRIER\r\n\r");
  EXPECT_TRUE(EndsWith(esc, "\x1b"
                            "c\r\nNO CARRIER\r\n\r"))
      << esc;
  EXPECT_FALSE(rig.modem.Online());
  EXPECT_EQ(peer.Wait().output, "61ffff2b2b\n");
  // Back in command mode.
  EXPECT_TRUE(EndsWith(rig.Command("AT", "\r\nOK\r\n"), "\r\nOK\r\n"));
}

TEST(SerialVirtualModem, AHostThatHangsUpIsALostCarrier) {
  auto host = tethra::Listen("127.0.0.1:0");
  ASSERT_TRUE(host);
  ModemRig rig;
  rig.env->board = "127.0.0.1:" + std::to_string((*host)->Port());
  Type(rig.modem, "ATW\r");
  auto conn = (*host)->Accept(testsupport::kPatience);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(EndsWith(rig.Until("CONNECT atw\r\n"), "\r\nCONNECT atw\r\n"));
  (*conn)->Close();
  // The end marker first, then the carrier check reports the loss.
  std::string& got = rig.out.buf;
  EXPECT_TRUE(rig.UntilCarrierLost());
  EXPECT_EQ(got, "EOF\r\nLOST CARRIER");
  got.clear();
  // A refused dial: CONNECT FAILED, then the lost carrier of the dead client.
  (*host)->Close();
  const std::string failed = rig.Command("ATW", "CONNECT FAILED\r\n");
  EXPECT_TRUE(EndsWith(failed, "\r\nCONNECT FAILED\r\n")) << failed;
}

TEST(SerialVirtualModem, HostCommandsRunOnlyWhenAllowed) {
  const std::string dir = TempDir("atx");
  const std::string file = dir + "/made";
  ModemRig rig;
  EXPECT_TRUE(EndsWith(rig.Command("ATX touch " + file, "\r\nNOPE\r\n"), "\r\nNOPE\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(file));

  rig.env->hostCommands = Error();
  EXPECT_TRUE(EndsWith(rig.Command("ATX touch " + file, "\r\nOK\r\n"), "\r\nOK\r\n"));
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(file); }));
  // The program has the line until it ends: the next command is typed to
  // the modem once the carrier has gone with it.
  EXPECT_TRUE(rig.UntilCarrierLost());
  rig.out.buf.clear();
  // Refused words stay refused whatever the policy says.
  EXPECT_TRUE(EndsWith(rig.Command("ATX rm " + file, "\r\nNOPE\r\n"), "\r\nNOPE\r\n"));
  EXPECT_TRUE(std::filesystem::exists(file));
}

// A slot handle whose remote-control state the test sets.
struct RemoteSlot : testsupport::SlotHandle {
  bool remote = false;
  bool IsRemote() override { return remote; }
};

TEST(SlotModemEnvironment, HostCommandPolicy) {
  memory::MemoryMap mm;
  RemoteSlot slot;
  auto env = SlotModemEnvironment(mm, 0, slot);
  settings::SerialHostCommandAllowList.Set({"echo"});
  settings::SerialHostCommands = false;
  EXPECT_TRUE(env->MayRunHostCommand({"echo", "hi"}));
  EXPECT_TRUE(env->MayRunHostCommand({"telnet", "h", "23"}));
  settings::SerialHostCommands = true;
  EXPECT_FALSE(env->MayRunHostCommand({"echo", "hi"}));
  EXPECT_FALSE(env->MayRunHostCommand({"telnet", "h", "23"}));
  EXPECT_EQ(env->MayRunHostCommand({"sh", "-c", "echo"}).message(),
            "sh is not on the host-command allow-list");
  slot.remote = true;
  EXPECT_EQ(env->MayRunHostCommand({"echo", "hi"}).message(), "the slot is remotely controlled");
  settings::SerialHostCommands = false;
  settings::SerialHostCommandAllowList.Set({});
}

struct FakePrinter : common::Parallel {
  std::vector<std::uint8_t> queue;
  bool closed = false;
  int BufferCount() override { return static_cast<int>(queue.size()); }
  std::pair<int, Error> Write(std::span<const std::uint8_t> data) override {
    queue.insert(queue.end(), data.begin(), data.end());
    return {static_cast<int>(data.size()), Error()};
  }
  Error Close() override {
    closed = true;
    return Error();
  }
  void Stop() override { closed = true; }
};

TEST(SerialPrinterEmu, WaitsBeforeTheQueueIsFull) {
  auto printer = std::make_shared<FakePrinter>();
  SerialPrinterEmu emu(printer, 2048);
  EXPECT_TRUE(emu.IsConnected());
  EXPECT_TRUE(emu.InputAvailable());
  EXPECT_EQ(emu.GetInputByte(), 0);
  for (int i = 0; i < 2039; ++i) emu.SendOutputByte(0x141);
  EXPECT_TRUE(emu.CanSend());
  emu.SendOutputByte('A');
  EXPECT_FALSE(emu.CanSend());
  emu.SendOutputByte('B');  // dropped, and logged
  ASSERT_EQ(printer->queue.size(), 2040u);
  EXPECT_EQ(printer->queue.front(), 0x41);
  EXPECT_EQ(printer->queue.back(), 'A');
  emu.Stop();
  EXPECT_TRUE(printer->closed);
}

TEST(SerialPortDevice, LineSettingTexts) {
  struct Case {
    const char* parity;
    const char* stop;
    const char* error;
  };
  const Case cases[] = {
      {"N", "1", ""},
      {"E", "2", ""},
      {"S", "1.5", ""},
      {"n", "1", "Invalid parity setting: 'n'"},
      {"", "1", "Invalid parity setting: ''"},
      {"O", "3", "Invalid stopBits setting: '3'"},
  };
  for (const auto& c : cases) {
    auto r = ParseLineSettings(9600, 8, c.parity, c.stop);
    EXPECT_EQ(r ? std::string() : r.error().message(), c.error) << c.parity << c.stop;
  }
  auto open = SerialPortDevice::Open("/nonexistent/tty", 9600, "N", 8, "1", false);
  ASSERT_FALSE(open);
  auto bad = SerialPortDevice::Open("/dev/null", 9600, "n", 8, "1", false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Invalid parity setting: 'n'");
}

}  // namespace
}  // namespace ambrel::apple2
