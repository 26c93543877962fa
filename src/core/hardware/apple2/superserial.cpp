#include "core/hardware/apple2/superserial.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <exception>
#include <limits>

#include "core/hardware/apple2/hostserial.h"
#include "core/hardware/apple2/modem.h"
#include "core/hardware/apple2/telnet.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interfaces/remote_control.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "files/files.h"
#include "files/stdlog.h"
#include "fmt/console.h"
#include "fmt/format.h"

namespace ambrel::apple2 {

namespace {

class SlotModem final : public ModemEnvironment {
 public:
  SlotModem(memory::MemoryMap& mm, int slot, interfaces::RemoteControl& e) : mm_(mm), slot_(slot), e_(e) {}

  Result<std::string> ReadDirectory() override {
    const std::string path = settings::ModemDirectoryPath.Get();
    const auto cut = path.rfind('/');
    const std::string dir = cut == std::string::npos ? "" : path.substr(0, cut);
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    auto r = files::Files().ReadBytesViaProvider(dir, name);
    if (r.error) return r.error;
    const auto& c = r.record.Content;
    return std::string(c.begin(), c.end());
  }

  std::string DefaultBoard() override { return settings::ModemDefaultBoard.Get(); }

  Error MayRunHostCommand(const std::vector<std::string>& argv) override {
    if (!settings::SerialHostCommands.load())
      return Error("host commands on the serial line are off");
    // What the line says may come from another instance or a remote
    // controller: never theirs to run on this host.
    if (mm_.SlotShare(slot_) != nullptr || mm_.GetMemorySync(slot_) != nullptr)
      return Error("the slot is shared");
    if (e_.IsRemote()) return Error("the slot is remotely controlled");
    if (argv.empty()) return Error("no command");
    if (argv[0] == "telnet") return Error();
    const auto allowed = settings::SerialHostCommandAllowList.Get();
    if (std::find(allowed.begin(), allowed.end(), argv[0]) == allowed.end())
      return Error(argv[0] + " is not on the host-command allow-list");
    return Error();
  }

 private:
  memory::MemoryMap& mm_;
  const int slot_;
  interfaces::RemoteControl& e_;
};

}  // namespace

std::shared_ptr<ModemEnvironment> SlotModemEnvironment(memory::MemoryMap& mm, int slotIndex,
                                                       interfaces::RemoteControl& e) {
  return std::make_shared<SlotModem>(mm, slotIndex, e);
}

std::string DipSwitchBlock::String() const {
  std::string out = Name + ":\n";
  for (int n = 1; n <= 8; ++n)
    out += fmt::Sprintf(On(n) ? " %s-%d: OFF |--O| ON\n" : " %s-%d: OFF |O--| ON\n", Name, n);
  return out;
}

std::string IOCardSSCState::YAML() const {
  auto b = [](bool v) { return v ? "true" : "false"; };
  std::string out;
  out += fmt::Sprintf("sw1setting: %d\nsw2setting: %d\nsw2cts: %d\n", SW1Setting, SW2Setting,
                      SW2CTS);
  out += fmt::Sprintf("recvirqenabled: %s\ntransirqenabled: %s\nirqtriggered: %s\n",
                      b(RecvIRQEnabled), b(TransIRQEnabled), b(IRQTriggered));
  out += fmt::Sprintf("dtr: %s\nfullecho: %s\ntransactive: %s\ndatabitpattern: %d\n", b(DTR),
                      b(FullEcho), b(TransActive), DataBitPattern);
  out += fmt::Sprintf("recvirq: %s\ncycles: %d\ncyclesperbyte: %d\nrecvsuspend: %s\n", b(RecvIRQ),
                      Cycles, CyclesPerByte, b(RecvSuspend));
  out += fmt::Sprintf("txbufferfull: %s\ntxbufferbyte: %d\nrxbufferfull: %s\nbaudrate: %d\n",
                      b(TxBufferFull), TxBufferByte, b(RxBufferFull), BaudRate);
  out += fmt::Sprintf("stopbits: \"%s\"\nparity: \"%s\"\ndatabits: %d\nlineconfigchanged: %s\n",
                      StopBits, Parity, DataBits, b(LineConfigChanged));
  return out;
}

void IOCardSSCState::FromYAML(const std::string& text) {
  YAML::Node n;
  try {
    n = YAML::Load(text);
  } catch (const std::exception&) {
    return;
  }
  if (!n.IsMap()) return;
  auto get = [&](const char* key, auto& field) {
    try {
      if (n[key]) field = n[key].as<std::decay_t<decltype(field)>>();
    } catch (const std::exception&) {
    }
  };
  get("sw1setting", SW1Setting);
  get("sw2setting", SW2Setting);
  get("sw2cts", SW2CTS);
  get("recvirqenabled", RecvIRQEnabled);
  get("transirqenabled", TransIRQEnabled);
  get("irqtriggered", IRQTriggered);
  get("dtr", DTR);
  get("fullecho", FullEcho);
  get("transactive", TransActive);
  get("databitpattern", DataBitPattern);
  get("recvirq", RecvIRQ);
  get("cycles", Cycles);
  get("cyclesperbyte", CyclesPerByte);
  get("recvsuspend", RecvSuspend);
  get("txbufferfull", TxBufferFull);
  get("txbufferbyte", TxBufferByte);
  get("rxbufferfull", RxBufferFull);
  get("baudrate", BaudRate);
  get("stopbits", StopBits);
  get("parity", Parity);
  get("databits", DataBits);
  get("lineconfigchanged", LineConfigChanged);
}

IOCardSSC::IOCardSSC(memory::MemoryMap& m, int slotIndex, const apple2helpers::Display& e,
                     PrinterMaker printers, settings::LiveCell<settings::SSCMode> mode)
    : Int(e), printers_(std::move(printers)), mode_(std::move(mode)) {
  Name = "IOCardSSC";
  mm = &m;
  index = slotIndex;
  Notify = [this](const std::string& text) {
    files::LogLine(text);
    try {
      apple2helpers::OSDShow(Int, text);
    } catch (const std::exception&) {
      // A slot without an on-screen display still has the log line.
    }
  };
}

IOCardSSC::~IOCardSSC() {
  if (device_ != nullptr) device_->Stop();
}

void IOCardSSC::Init(int slot) {
  IOCard::Init(slot);
  if (ModemEnv == nullptr) ModemEnv = SlotModemEnvironment(*mm, index, *Int.Ask<interfaces::RemoteControl>());
  state_.SW1Setting = settings::SerialDipSW1.load();
  state_.SW2Setting = settings::SerialDipSW2.load();
  state_.SW2CTS = 2;
  state_.DTR = true;
  state_.DataBitPattern = 255;
  state_.Parity = "N";
  state_.CyclesPerByte = 7653;
  running = true;
  commandChar = 9;
  common::mos6551ControlRegister control;
  control.receiverClockSource = 1;
  control.baudRate = 14;
  acia_ = std::make_unique<common::MOS6551>(&control);
  acia_->Status.state = 0;
  configureSerialMode();
  // Built for the present mode already: the first cycle has nothing to
  // rebuild.
  lastUseServer = mode_->load();
}

void IOCardSSC::Done(int slotIndex) {
  // The offered status read follows the modem's flag, which goes now.
  if (Clock != nullptr) Clock->WithdrawRead(*this);
  running = false;
  if (device_ != nullptr) device_->Stop();
  device_.reset();
  server_ = nullptr;
  port_ = nullptr;
  modem_ = nullptr;
  IOCard::Done(slotIndex);
}

bool IOCardSSC::connected() { return device_ != nullptr && device_->IsConnected(); }

std::shared_ptr<common::SerialDevice> IOCardSSC::newModem() {
  return std::make_shared<SerialVirtualModem>(settings::ModemInitString.Get(), ModemEnv);
}

void IOCardSSC::configureSerialMode() {
  // A stopped back end is never used again.
  device_.reset();
  server_ = nullptr;
  port_ = nullptr;
  modem_ = nullptr;
  const int mode = mode_->load();
  switch (mode) {
    case kSerialModeModem: device_ = newModem(); break;
    case kSerialModeTelnetServer: {
      auto it = Options.find("ssc.disable.telnetserver");
      if (it != Options.end() && it->second == "true") break;
      auto server = std::make_shared<SerialTelnetServer>(
          index, "127.0.0.1", std::to_string(kTelnetServerBasePort + index));
      server_ = server.get();
      device_ = std::move(server);
      break;
    }
    case kSerialModeImageWriter:
    case kSerialModeESCP: {
      auto printer = printers_ ? printers_(mode) : nullptr;
      if (printer == nullptr) {
        files::LogLine(fmt::Sprintf("SSC: no printer available for serial mode %d", mode));
        break;
      }
      device_ = std::make_shared<SerialPrinterEmu>(std::move(printer),
                                                   mode == kSerialModeESCP ? 32000 : 2048);
      break;
    }
    case kSerialModeHostPort: {
      const std::string name = settings::SerialPortName.Get();
      auto p = SerialPortDevice::Open(name, 9600, "N", 8, "1", false);
      if (!p) {
        Notify("Serial port " + name + ": " + p.error().message() + "; using the modem");
        device_ = newModem();
        break;
      }
      port_ = p->get();
      device_ = std::shared_ptr<common::SerialDevice>(std::move(*p));
      break;
    }
    default: break;
  }
  modem_ = dynamic_cast<SerialVirtualModem*>(device_.get());
  acia_->device = this;
  acia_->IRQ = [this] { TriggerIRQ(); };
  acia_->Reset();
}

void IOCardSSC::poll() {
  if (!state_.RecvSuspend && state_.RecvIRQEnabled && device_ != nullptr &&
      device_->InputAvailable())
    TriggerIRQ();
  if (server_ != nullptr && server_->Failed()) {
    Notify(server_->Failure());
    device_->Stop();
    device_.reset();
    server_ = nullptr;
  }
  const int mode = mode_->load();
  if (mode != lastUseServer) {
    if (device_ != nullptr) device_->Stop();
    configureSerialMode();
    lastUseServer = mode;
  }
}

std::int64_t IOCardSSC::ClockSlack() {
  // While input waits with its interrupt enabled the card pulls the line on
  // every cycle it counts.
  if (acia_ == nullptr ||
      (state_.RecvIRQEnabled && !state_.RecvSuspend && device_ != nullptr &&
       device_->InputAvailable()))
    return 1;
  // A byte to send, or a receiver that interrupts, makes each character
  // time an event a program sees without touching the card. Otherwise a
  // character step only latches input, which a program finds by reading
  // the card, and every access settles the card first: the card may be
  // owed as long as the clock allows (not past it: input that arrives does
  // not wake the clock, and is latched on the next settle).
  if (acia_->RTS || acia_->Command.rxIRQControl == 0 || state_.RecvIRQEnabled)
    return acia_->CyclesToEvent();
  return kAtClockLimit;
}

std::int64_t IOCardSSC::CountingSpan() {
  // With the receiver's interrupt off, an Increment short of the next
  // character step only counts (a changed serial mode or a failed server
  // waits as long); the writes that change the step or the slack wake the
  // clock.
  if (acia_ == nullptr || state_.RecvIRQEnabled) return 0;
  // With nothing to send, the transmit register empty and nothing come
  // in, every character step leaves the chip as it is: only the count
  // moves, and one Increment later moves it alike. Input that arrives
  // meanwhile is latched when the card is next settled, as it is now
  // while no access comes.
  if (!acia_->RTS && (acia_->Status.state & common::kStatusTxEmpty) != 0 &&
      (device_ == nullptr || !device_->InputAvailable()))
    return std::numeric_limits<std::int64_t>::max();
  return acia_->CyclesToEvent() - 1;
}

void IOCardSSC::Increment(std::int64_t cycles) {
  state_.Cycles += cycles;
  poll();
  acia_->Tick(cycles);
}

std::int64_t IOCardSSC::ClockedCount(std::int64_t owed) { return ClockedSettle(*this, owed); }

void IOCardSSC::TriggerIRQ() {
  if (auto* cpu = apple2helpers::GetCPU(Int)) cpu->PullIRQLine();
  state_.IRQTriggered = true;
}

// Asked on every status read: the modem's answer is a direct call.
inline bool IOCardSSC::LineReady() {
  if (port_ != nullptr) return port_->GetStatusBits().DSR;
  if (modem_ != nullptr) return modem_->CanSend();
  return device_ != nullptr && device_->CanSend();
}

void IOCardSSC::HandleIO(int reg, Word* value, IOType t) {
  if (reg == 9 && t == IOT_READ) [[likely]] {
    // The status register, which a program waiting for the line polls.
    // The card is the chip's device (or it has none yet): its line is read
    // here directly, as UpdateStatus would through the interface. An idle
    // modem (no connection up) is always ready and needs no call, so this
    // path needs no stack frame; every other case is served out of line.
    // Until the card is settled or accessed otherwise, or the modem's line
    // comes up, the same read gives the same answer: the clock may give it
    // without calling the card.
    common::MOS6551& acia = *acia_;
    if (modem_ != nullptr && !modem_->LineUp() && acia.device != nullptr) [[likely]] {
      acia.SetDSR(true);
      *value = static_cast<Word>(acia.Status.state & 0xFF);
      if (Clock != nullptr) Clock->OfferRead(*this, 9, *value, modem_->LineUpFlag());
      return;
    }
    ReadStatus(value);
    return;
  }
  HandleOtherIO(reg, value, t);
}

void IOCardSSC::ReadStatus(Word* value) {
  acia_->SetDSR(acia_->device != nullptr && LineReady());
  *value = static_cast<Word>(acia_->Status.state & 0xFF);
}

void IOCardSSC::HandleOtherIO(int reg, Word* value, IOType t) {
  if (t == IOT_READ) {
    int v = 0;
    switch (reg) {
      case 1:
        state_.SW1Setting = settings::SerialDipSW1.load();
        v = state_.SW1Setting;
        break;
      case 2: {
        state_.SW2Setting = settings::SerialDipSW2.load();
        const bool waiting =
            device_ != nullptr && !state_.RecvSuspend && device_->InputAvailable();
        v = (state_.SW2Setting & 0xFE) | (waiting ? 0 : 1);
        break;
      }
      case 8: v = acia_->ReadData(); break;
      case 10: v = acia_->Command.Byte(); break;
      case 11: v = acia_->Control.Byte(); break;
      default: break;
    }
    *value = static_cast<Word>(v & 0xFF);
    return;
  }
  const auto v = static_cast<std::uint8_t>(*value & 0xFF);
  // A byte to send, a new format or interrupt setting may bring the
  // card's next event nearer: the clock settles it on the next cycle.
  if (reg >= 8) WakeClock();
  switch (reg) {
    case 8:
      // Ctrl-I starts a card command; the byte after it is the command
      // ("Z" turns recognition off for good). Neither reaches the line.
      if (nextIsCommand) {
        nextIsCommand = false;
        if (v == 'Z') commandCharDisable = true;
        return;
      }
      if (!commandCharDisable && v == commandChar) {
        nextIsCommand = true;
        return;
      }
      acia_->WriteData(v);
      return;
    case 10:
      acia_->Command.Set(v);
      acia_->UpdatePort();
      return;
    case 11:
      acia_->Control.Set(v);
      acia_->UpdatePort();
      return;
    default: return;
  }
}

bool IOCardSSC::HasInput() { return connected() && device_->InputAvailable(); }

bool IOCardSSC::CanSend() { return connected() && device_->CanSend(); }

int IOCardSSC::Recv() { return HasInput() ? device_->GetInputByte() : 0; }

void IOCardSSC::Send(int b) {
  if (connected()) device_->SendOutputByte(b);
}

void IOCardSSC::ChangeMode(int baud, int dataBits, const std::string& parity,
                           const std::string& stopBits) {
  if (port_ != nullptr) port_->ChangeMode(baud, dataBits, parity, stopBits);
}

common::MOS6551TxRx::ModemLines IOCardSSC::GetStatusBits() {
  if (port_ != nullptr) return port_->GetStatusBits();
  return {false, LineReady(), false, false};
}

std::vector<std::uint8_t> IOCardSSC::GetYAML() {
  CatchUp();
  const std::string y = state_.YAML();
  return {y.begin(), y.end()};
}

void IOCardSSC::SetYAML(const std::vector<std::uint8_t>& data) {
  CatchUp();
  state_.FromYAML(std::string(data.begin(), data.end()));
  CatchUp();
}

}  // namespace ambrel::apple2
