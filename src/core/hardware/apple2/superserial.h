// The Super Serial Card (`IOCardSSC`): a 6551 ACIA, two banks of DIP
// switches and a serial back end chosen by the slot's serial mode (virtual
// modem, telnet server, serial printers, host serial port). The card's
// firmware comes from its slot ROM; this is its hardware.
//
// Registers at $C080 + 16·slot + r:
//   r 1  read: DIP switches SW1        r 2  read: SW2 with the CTS line (bit 0)
//   r 8  ACIA data (writes pass the Ctrl-I command filter)
//   r 9  ACIA status                   r 10 ACIA command   r 11 ACIA control
//
// Clocked by the I/O chip: each `Increment` looks at the slot's serial
// mode (a mode changed by a menu rebuilds the back end) and advances the
// ACIA by the cycles. A back end that cannot start (a port in use, a host
// port that will not open) is reported on the slot's on-screen display:
// the telnet server then leaves the card with no back end, the host port
// falls back to the virtual modem. Freeze state: the YAML record of
// `IOCardSSCState`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/hardware/apple2/serialprinter.h"
#include "core/hardware/apple2/slotcard.h"
#include "core/hardware/common/acia6551.h"
#include "core/hardware/common/serialdevice.h"

namespace ambrel::interfaces {
class RemoteControl;
}

namespace ambrel::apple2 {

class ModemEnvironment;
class SerialTelnetServer;
class SerialVirtualModem;
class SerialPortDevice;

inline constexpr int kSerialModeModem = 0, kSerialModeTelnetServer = 1,
                     kSerialModeImageWriter = 2, kSerialModeESCP = 3, kSerialModeHostPort = 4;
inline constexpr int kTelnetServerBasePort = 1977;

// A named bank of eight switches in one byte: switch n (1-8) is bit 8 - n,
// and a set bit is a switch that is OFF.
struct DipSwitchBlock {
  std::string Name;
  std::uint8_t Bits = 0;
  bool On(int n) const { return ((Bits >> (8 - n)) & 1) == 0; }
  void Toggle(int n) { Bits = static_cast<std::uint8_t>(Bits ^ (1 << (8 - n))); }
  std::string String() const;
};

struct IOCardSSCState {
  int lastInputByte = 0, lastControl = 0;  // not in the YAML record
  int SW1Setting = 0, SW2Setting = 0, SW2CTS = 0;
  bool RecvIRQEnabled = false, TransIRQEnabled = false, IRQTriggered = false, DTR = false,
       FullEcho = false, TransActive = false;
  int DataBitPattern = 0;
  bool RecvIRQ = false;
  std::int64_t Cycles = 0, CyclesPerByte = 0;
  bool RecvSuspend = false, TxBufferFull = false;
  int TxBufferByte = 0;
  bool RxBufferFull = false;
  int BaudRate = 0;
  std::string StopBits, Parity;
  int DataBits = 0;
  bool LineConfigChanged = false;

  std::string YAML() const;
  // Reads a record over this state; fields it lacks stay, errors are
  // ignored.
  void FromYAML(const std::string& text);
};

class IOCardSSC final : public IOCard, public common::MOS6551TxRx {
 public:
  // The printer behind modes 2 (ImageWriter II) and 3 (ESC/P); nullptr
  // when that printer is not available, and then the mode has no back end.
  using PrinterMaker = std::function<std::shared_ptr<common::Parallel>(int mode)>;

  // `mode` is the slot's serial mode; a change rebuilds the back end.
  IOCardSSC(memory::MemoryMap& mm, int slotIndex, const apple2helpers::Display& e,
            PrinterMaker printers = nullptr,
            settings::LiveCell<settings::SSCMode> mode =
                settings::NewLiveCell(settings::SSCMode{0}));
  ~IOCardSSC() override;

  // SlotCard
  void Init(int slot) override;
  void Done(int slotIndex) override;
  void HandleIO(int reg, Word* value, IOType t) override;
  void Increment(std::int64_t cycles) override;
  std::int64_t ClockSlack() override;
  std::int64_t ClockedCount(std::int64_t owed) override;
  std::int64_t CountingSpan() override;
  bool WakesOnAccess() const override { return true; }
  std::string ImA() override { return "SSC"; }
  std::vector<std::uint8_t> GetYAML() override;
  void SetYAML(const std::vector<std::uint8_t>& data) override;

  // MOS6551TxRx
  bool CanSend() override;
  void ChangeMode(int baud, int dataBits, const std::string& parity,
                  const std::string& stopBits) override;
  ModemLines GetStatusBits() override;
  bool HasInput() override;
  int Recv() override;
  void Send(int b) override;

  void TriggerIRQ();

  common::SerialDevice* Device() { return device_.get(); }
  common::MOS6551& ACIA() { return *acia_; }
  IOCardSSCState& State() { return state_; }
  // Messages for the user (the on-screen display and the standard log);
  // tests replace it.
  std::function<void(const std::string&)> Notify;
  // The modem's surroundings; tests replace it before the card is built.
  std::shared_ptr<ModemEnvironment> ModemEnv;

 private:
  void poll();
  void configureSerialMode();
  bool connected();
  // The DSR line GetStatusBits gives, without building the other lines.
  bool LineReady();
  // The status register with the line asked through its device, and every
  // access but a status read.
  [[gnu::noinline]] void ReadStatus(Word* value);
  [[gnu::noinline]] void HandleOtherIO(int reg, Word* value, IOType t);
  std::shared_ptr<common::SerialDevice> newModem();

  apple2helpers::Display Int;
  PrinterMaker printers_;
  settings::LiveCell<settings::SSCMode> mode_;
  std::shared_ptr<common::SerialDevice> device_;
  SerialTelnetServer* server_ = nullptr;  // device_ when it is the telnet server
  SerialPortDevice* port_ = nullptr;      // device_ when it is a host port
  SerialVirtualModem* modem_ = nullptr;   // device_ when it is the virtual modem
  bool running = false;
  IOCardSSCState state_;
  int lastUseServer = 0;
  int commandChar = 9;
  bool commandCharDisable = false;
  bool nextIsCommand = false;
  std::unique_ptr<common::MOS6551> acia_;
};

// The modem's surroundings for a slot: the directory from the file system,
// the settings, and the host-command policy (the setting, the allow-list,
// and never while the slot is shared or remotely controlled).
std::shared_ptr<ModemEnvironment> SlotModemEnvironment(memory::MemoryMap& mm, int slotIndex,
                                                       interfaces::RemoteControl& e);

}  // namespace ambrel::apple2
