// The SmartPort card: one ProDOS-order block device (a 2MG image with its
// header, or a headerless PO or HDV image) in a slot, normally 7. It has no
// ROM: its $Cn00 page is served by firmware traps that do natively what its
// three entry points would do, moving 512-byte blocks straight between the
// image and the 6502's memory as the current paging shows it.
//
//   $Cn00  boot: blocks 0 and 1 to $0800, then $0801 with X = slot * 16
//   $Cn0A  ProDOS block driver: $42 command, $43 unit, $44/$45 buffer,
//          $46/$47 block; result in A, carry set on an error
//   $Cn0D  SmartPort call: JSR $Cn0D, then a command byte and a pointer to
//          the parameter list (4 bytes for the extended calls, $40 and up)
//
// The page reads its ID bytes ($Cn01/$03/$05/$07 = $20/$00/$03/$3C, the
// block count, status and driver entry) only while the drive holds an
// image, so an empty card is passed by the boot scan.
//
// Errors: ProDOS $27 I/O error (also a block the image lacks), $28 no
// device, $2B write-protected; SmartPort $01 bad command, $11 bad unit, $2B
// write-protected, $2D bad block.
//
// Changed images are written back a second (1,020,484 cycles) after the
// last write, on eject, on replacement and when the card is torn down; a
// failed write is reported and tried again at the next of these.
//
// Threads: media requests (bus kinds 14, 15, 16) may come from any thread
// and are posted to the machine's task, which carries them out at the
// card's next clock advance; all else runs on the machine's task.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/hardware/apple2/slotcard.h"
#include "utils/error.h"

namespace ambrel::apple2 {

class SmartPortBlockDevice {
 public:
  std::vector<std::uint8_t> Data;  // the whole file, header included
  bool NoHeader = false;
  std::string Filename;
  bool Updated = false;
  int BlockCount = 0;

  // 512 bytes (zeros past the end of a short file), or "Invalid block
  // reference %d".
  Result<std::vector<std::uint8_t>> GetRawBlock(int n) const;
  // "Invalid block reference %d", "Device is read-only", "Invalid block size".
  Error SetRawBlock(int n, std::span<const std::uint8_t> bytes);
  bool Locked() const;
  // The ProDOS status count: the header's for a 2MG image, the file's
  // length in blocks for a headerless one.
  int StatusBlocks() const;

 private:
  int DataOffset() const;
};

// A 2MG image: "Bad magic: not a 2MG file", "Not a valid 2MG header".
Result<std::shared_ptr<SmartPortBlockDevice>> NewSmartPortBlockDevice(std::vector<std::uint8_t> bytes,
                                                                      const std::string& name);
// A headerless image; its block count comes from its ProDOS volume
// directory when block 2 has one.
std::shared_ptr<SmartPortBlockDevice> NewSmartPortBlockDeviceNoHeader(std::vector<std::uint8_t> bytes,
                                                                     const std::string& name);

class IOCardSmartPort final : public IOCard {
 public:
  IOCardSmartPort(memory::MemoryMap& mm, int slotIndex, const apple2helpers::Display& e);
  ~IOCardSmartPort() override;

  void Init(int slot) override;
  void Done(int slotIndex) override;
  void Increment(std::int64_t cycles) override;
  std::int64_t ClockSlack() override;
  std::int64_t ClockedCount(std::int64_t owed) override;
  std::string ImA() override { return "SmartPort"; }
  void HandleIO(int reg, Word* value, IOType t) override;
  Word FirmwareRead(int offset) override;
  std::int64_t FirmwareExec(int offset, int* pc, int* a, int* x, int* y, int* sp, int* p) override;

  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& r) override;

  // Writes the image back when it changed.
  void CheckUpdate();
  // Carries out the media requests posted to the card now, as its next
  // clock advance would (machine's task only).
  void CarryPosted();
  // The drive (machine's task only).
  std::shared_ptr<SmartPortBlockDevice> Device() const { return drive_; }
  void SetNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }

  static constexpr std::int64_t kWriteBackDelay = 1020484, kLEDDelay = 125000,
                                kTransferCycles = 3064;

 private:
  struct Regs {
    int *pc, *a, *x, *y, *sp, *p;
  };
  std::uint8_t Peek(int address);
  void Poke(int address, std::uint8_t v);
  void ReturnFromCall(Regs& r);
  void SetResult(Regs& r, int result);
  void DoLED();
  void Boot(Regs& r);
  std::int64_t ProDOSCall(Regs& r);
  void SmartPortCall(Regs& r);
  int ReadBlock(int block, int buffer, int missing);
  int WriteBlock(int block, int buffer, int missing);
  void Carry(const servicebus::ServiceBusRequest& r);
  void Insert(std::vector<std::uint8_t> bytes, const std::string& name);
  void Eject();

  apple2helpers::Display e_;
  std::shared_ptr<SmartPortBlockDevice> drive_;
  std::int64_t ledTurnOffCycles_ = -1, writeUpdateCycles_ = -1, globalCycles_ = 0;
  bool subscribed_ = false;
  std::mutex postedMu_;
  std::vector<servicebus::ServiceBusRequest> posted_;
  std::atomic<bool> hasPosted_{false};
  std::function<void(const std::string&)> notice_;
};

// The name as the card keeps it: "//" made "/", and unless it is a
// "local:" host path, one leading "/" and no trailing one.
std::string SmartPortName(const std::string& name);

}  // namespace ambrel::apple2
