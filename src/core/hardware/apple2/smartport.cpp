/*
 * Serves a block-storage card for an Apple II slot by running its firmware entry points natively.
 * FirmwareExec decodes the entry offset, the call handlers take their arguments from 6502 memory
 * through Peek, and ReadBlock and WriteBlock move data between that memory and the image in
 * drive_. A write only changes the image in memory and arms a timer; Increment later runs
 * CheckUpdate, which saves the file. Media requests are queued under a mutex by
 * HandleServiceBusRequest and take effect in CarryPosted, so drive_ is not replaced in the middle
 * of a firmware call.
 */
#include "core/hardware/apple2/smartport.h"

#include <algorithm>

#include "core/hardware/apple2/diskii_storage.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/interfaces/processor_host.h"
#include "core/memory/memorymap.h"
#include "core/memory/mmu.h"
#include "core/memory/softregisters.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"
#include "files/stdlog.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::apple2 {
namespace {

namespace sb = servicebus;

constexpr int kBlock = 512;
// ProDOS driver results.
constexpr int kIOError = 0x27, kNoDevice = 0x28, kWriteProtected = 0x2B;
// SmartPort results.
constexpr int kBadCommand = 0x01, kBadUnit = 0x11, kBadBlock = 0x2D;
constexpr int kCarry = 0x01;

// Reads a little-endian 32-bit value: bytes 00 02 00 00 give 512. There is no bounds check, so the
// caller must know that at + 3 lies inside the vector. The top byte is widened to unsigned before
// its shift, since 0x80 or more shifted by 24 would not fit an int.
std::uint32_t Le32(const std::vector<std::uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

}  // namespace

// ---- block device

int SmartPortBlockDevice::DataOffset() const {
  return NoHeader ? 0 : static_cast<int>(Le32(Data, 24));
}

// The lock is bit 31 of the header's flags at offset 16. A headerless image has nowhere to keep
// it, so it is always writable.
bool SmartPortBlockDevice::Locked() const { return !NoHeader && (Le32(Data, 16) & 0x80000000u); }

int SmartPortBlockDevice::StatusBlocks() const {
  // This can differ from BlockCount, which bounds the block numbers: for a headerless image that
  // one may come from the volume directory instead of the file length.
  return NoHeader ? static_cast<int>(Data.size() / kBlock) : static_cast<int>(Le32(Data, 20));
}

Result<std::vector<std::uint8_t>> SmartPortBlockDevice::GetRawBlock(int n) const {
  if (n < 0 || n >= BlockCount) return Error(fmt::Sprintf("Invalid block reference %d", n));
  std::vector<std::uint8_t> out(kBlock, 0);
  const size_t at = static_cast<size_t>(DataOffset()) + static_cast<size_t>(n) * kBlock;
  // A headerless file of 1,600 bytes whose directory claims 280 blocks has only 64 bytes of block
  // 3 (offset 1,536), so the other 448 stay zero. Block 4 starts at 2,048, past the end, and is
  // returned as all zeros.
  if (at < Data.size())
    std::copy_n(Data.begin() + static_cast<std::ptrdiff_t>(at), std::min<size_t>(kBlock, Data.size() - at),
                out.begin());
  return out;
}

Error SmartPortBlockDevice::SetRawBlock(int n, std::span<const std::uint8_t> bytes) {
  if (n < 0 || n >= BlockCount) return Error(fmt::Sprintf("Invalid block reference %d", n));
  if (Locked()) return Error("Device is read-only");
  if (bytes.size() != kBlock) return Error("Invalid block size");
  const size_t at = static_cast<size_t>(DataOffset()) + static_cast<size_t>(n) * kBlock;
  // A valid block beyond the end of a short file extends it, with zeros in any gap. Writing block
  // 10 of a headerless 1,600-byte file grows it to 5,632 bytes.
  if (Data.size() < at + kBlock) Data.resize(at + kBlock, 0);
  std::copy(bytes.begin(), bytes.end(), Data.begin() + static_cast<std::ptrdiff_t>(at));
  Updated = true;
  return {};
}

Result<std::shared_ptr<SmartPortBlockDevice>> NewSmartPortBlockDevice(std::vector<std::uint8_t> bytes,
                                                                      const std::string& name) {
  if (bytes.size() < 4 || !std::equal(bytes.begin(), bytes.begin() + 4, "2IMG"))
    return Error("Bad magic: not a 2MG file");
  // The length test must come first, because Le32 reads bytes 24 to 27. Bounding the data offset
  // here lets the block methods use it without checking it again.
  if (bytes.size() < 32 || Le32(bytes, 24) > bytes.size()) return Error("Not a valid 2MG header");
  auto d = std::make_shared<SmartPortBlockDevice>();
  d->Data = std::move(bytes);
  d->Filename = name;
  // The cap is the largest block number that three bytes can hold, which is what a SmartPort
  // parameter list carries. The header is read from d->Data because bytes has been moved from.
  d->BlockCount = static_cast<int>(std::min<std::uint32_t>(Le32(d->Data, 20), 0xFFFFFF));
  return d;
}

std::shared_ptr<SmartPortBlockDevice> NewSmartPortBlockDeviceNoHeader(std::vector<std::uint8_t> bytes,
                                                                     const std::string& name) {
  auto d = std::make_shared<SmartPortBlockDevice>();
  d->Data = std::move(bytes);
  d->NoHeader = true;
  d->Filename = name;
  d->BlockCount = static_cast<int>(d->Data.size() / kBlock);
  // The volume directory's total-blocks field, when the image has block 2.
  if (d->Data.size() >= 3 * kBlock) {
    // Bytes 41 and 42 of block 2 hold the count, low byte first: 18 01 gives 280. A zero keeps the
    // count taken from the file length. The result may exceed the file, which GetRawBlock and
    // SetRawBlock allow for.
    const int total = d->Data[2 * kBlock + 41] | d->Data[2 * kBlock + 42] << 8;
    if (total > 0) d->BlockCount = total;
  }
  return d;
}

std::string SmartPortName(const std::string& name) {
  std::string n = utils::ReplaceAll(name, "//", "/");
  if (utils::HasPrefix(n, kLocalPrefix)) return n;
  return "/" + utils::Trim(n, "/");
}

// ---- card

IOCardSmartPort::IOCardSmartPort(memory::MemoryMap& mm, int slotIndex, const apple2helpers::Display& e)
    : e_(e) {
  Name = "IOCardSmartPort";
  this->mm = &mm;
  index = slotIndex;
  IsFWHandler = true;
  notice_ = [this](const std::string& text) {
    files::LogLine(text);
    if (apple2helpers::GETHUD(e_, "OOSD") != nullptr) apple2helpers::OSDShow(e_, text);
  };
}

IOCardSmartPort::~IOCardSmartPort() {
  // Covers a card destroyed without Done, so that the bus does not keep a pointer to it.
  if (subscribed_) sb::Unsubscribe(index, this);
}

void IOCardSmartPort::Init(int slot) {
  IOCard::Init(slot);
  ledTurnOffCycles_ = writeUpdateCycles_ = -1;
  // The flag keeps a repeated Init from subscribing the card twice.
  if (!subscribed_)
    for (int kind : {sb::SmartPortEject, sb::SmartPortInsertFilename, sb::SmartPortInsertBytes})
      sb::Subscribe(index, kind, this);
  subscribed_ = true;
}

void IOCardSmartPort::Done(int slotIndex) {
  if (subscribed_) sb::Unsubscribe(index, this);
  subscribed_ = false;
  CheckUpdate();
  IOCard::Done(slotIndex);
}

void IOCardSmartPort::HandleIO(int reg, Word* value, IOType t) {
  fmt::Printf("%s of register %.2x (%.2x:%s)\n", IOTypeString(t), reg, *value,
              std::string(1, static_cast<char>(*value - 128)));
  if (t == IOT_READ) *value = 0;
}

std::int64_t IOCardSmartPort::ClockSlack() {
  if (hasPosted_.load(std::memory_order_acquire)) return 1;
  // A deadline runs out on the cycle the count passes it; with none the
  // card only counts (a request wakes the clock).
  std::int64_t due = kUntilWoken;
  // The extra 1 matches the strict comparison in Increment: a deadline of 125,000 seen at count 0
  // gives 125,001, the first count that passes it. An overdue deadline gives 1, never zero or
  // less.
  for (std::int64_t t : {ledTurnOffCycles_, writeUpdateCycles_})
    if (t != -1) due = std::min(due, std::max<std::int64_t>(1, t + 1 - globalCycles_));
  return due;
}

void IOCardSmartPort::Increment(std::int64_t cycles) {
  // A relaxed load is enough, because CarryPosted takes the mutex before it touches the queue.
  if (hasPosted_.load(std::memory_order_relaxed)) [[unlikely]]
    CarryPosted();
  globalCycles_ += cycles;
  if (ledTurnOffCycles_ != -1 && ledTurnOffCycles_ < globalCycles_) {
    ledTurnOffCycles_ = -1;
    mm->WriteGlobal(index, memory::OLED0, 0);
    mm->WriteGlobal(index, memory::OLED0 + 1, 0);
  }
  if (writeUpdateCycles_ != -1 && writeUpdateCycles_ < globalCycles_) {
    writeUpdateCycles_ = -1;
    CheckUpdate();
  }
}

std::int64_t IOCardSmartPort::ClockedCount(std::int64_t owed) { return ClockedSettle(*this, owed); }

Word IOCardSmartPort::FirmwareRead(int offset) {
  static constexpr std::uint8_t kHead[16] = {0xA9, 0x20, 0xA9, 0x00, 0xA9, 0x03, 0xA9, 0x3C,
                                             0xD0, 0x07, 0x60, 0xB0, 0x01, 0x18, 0xB0, 0x5A};
  if (!drive_) return 0;
  offset &= 0xFF;
  if (offset < 16) return kHead[offset];
  switch (offset) {
    case 0xFC: return 0xFF;
    case 0xFD: return 0x7F;
    case 0xFE: return 0xD7;
    // This is the block driver's offset in the page, the same $0A that FirmwareExec dispatches on
    // and Boot stores at $48.
    case 0xFF: return 0x0A;
  }
  return 0;
}

// ---- memory as the 6502 sees it now (aux, banked and language-card RAM)

std::uint8_t IOCardSmartPort::Peek(int address) {
  Word v = 0;
  // The mask wraps addresses at 64K, so a buffer that runs past $FFFF continues at $0000.
  mm->BlockMapper(index).Do(address & 0xFFFF, memory::MA_READ, &v);
  return static_cast<std::uint8_t>(v);
}

void IOCardSmartPort::Poke(int address, std::uint8_t v) {
  Word w = v;
  mm->BlockMapper(index).Do(address & 0xFFFF, memory::MA_WRITE, &w);
}

void IOCardSmartPort::DoLED() {
  // Each firmware call restarts the delay, so the light stays on through a run of calls and goes
  // out only after a pause.
  ledTurnOffCycles_ = globalCycles_ + kLEDDelay;
  mm->WriteGlobal(index, memory::OLED0, 2);
}

// Does what RTS does: pulls the low and then the high byte from page 1, wrapping within the page,
// and resumes one past that address. A JSR at $0300 pushes $0302, so execution goes on at $0303.
void IOCardSmartPort::ReturnFromCall(Regs& r) {
  const int lo = Peek(0x100 + ((*r.sp + 1) & 0xFF));
  const int hi = Peek(0x100 + ((*r.sp + 2) & 0xFF));
  *r.sp = (*r.sp + 2) & 0xFF;
  *r.pc = ((hi << 8 | lo) + 1) & 0xFFFF;
}

void IOCardSmartPort::SetResult(Regs& r, int result) {
  *r.a = result;
  *r.p = result != 0 ? (*r.p | kCarry) : (*r.p & ~kCarry);
}

std::int64_t IOCardSmartPort::FirmwareExec(int offset, int* pc, int* a, int* x, int* y, int* sp,
                                           int* p) {
  // Settled before, so the timers start from this cycle, and after, so
  // the chip learns when they run out.
  CatchUp();
  // Using a destructor gives every return path below the second settle.
  struct SettleAfter {
    IOCardSmartPort* card;
    ~SettleAfter() { card->CatchUp(); }
  } settleAfter{this};
  Regs r{pc, a, x, y, sp, p};
  DoLED();
  switch (offset & 0xFF) {
    case 0x00:
    case 0x40:
      if (!drive_) {
        ReturnFromCall(r);
        return 6;
      }
      Boot(r);
      return 7;
    case 0x0A: {
      const std::int64_t n = ProDOSCall(r);
      ReturnFromCall(r);
      return n;
    }
    case 0x0D:
      // SmartPortCall sets the stack pointer and PC itself, since it must skip the inline bytes; a
      // ReturnFromCall here would pull a second address.
      SmartPortCall(r);
      return 0;
    default:
      ReturnFromCall(r);
      return 0;
  }
}

void IOCardSmartPort::Boot(Regs& r) {
  const int unit = Slot * 16;
  *r.x = unit;
  // Zero page is left as for a ProDOS read of this unit, with $48/$49 pointing at the driver
  // entry. In slot 7 the unit is $70 and the pointer $C70A.
  Poke(0x2B, static_cast<std::uint8_t>(unit));
  Poke(0x42, 1);
  Poke(0x43, static_cast<std::uint8_t>(unit));
  Poke(0x48, 0x0A);
  Poke(0x49, static_cast<std::uint8_t>(0xC0 + Slot));
  if (ReadBlock(0, 0x0800, kIOError) == 0) ReadBlock(1, 0x0A00, kIOError);
  *r.pc = 0x0801;
}

// The caller passes the code for a refused block in missing, as the two interfaces number that
// error differently. drive_ must not be null; the callers test it first.
int IOCardSmartPort::ReadBlock(int block, int buffer, int missing) {
  auto b = drive_->GetRawBlock(block);
  if (!b) return missing;
  for (int i = 0; i < kBlock; ++i) Poke(buffer + i, (*b)[static_cast<size_t>(i)]);
  return 0;
}

int IOCardSmartPort::WriteBlock(int block, int buffer, int missing) {
  std::vector<std::uint8_t> bytes(kBlock);
  for (int i = 0; i < kBlock; ++i) bytes[static_cast<size_t>(i)] = Peek(buffer + i);
  // Tested ahead of SetRawBlock, whose failure would otherwise be reported as a missing block.
  if (drive_->Locked()) return kWriteProtected;
  if (drive_->SetRawBlock(block, bytes).failed()) return missing;
  // Written back a second after the last write.
  writeUpdateCycles_ = globalCycles_ + kWriteBackDelay;
  return 0;
}

std::int64_t IOCardSmartPort::ProDOSCall(Regs& r) {
  const int command = Peek(0x42), unit = Peek(0x43);
  const int buffer = Peek(0x44) | Peek(0x45) << 8;
  const int block = Peek(0x46) | Peek(0x47) << 8;
  // Bit 7 of the unit selects the slot's second drive, which this card does not have: $70 is
  // accepted in slot 7 and $F0 gets "no device".
  if ((unit & 0x80) || !drive_) {
    SetResult(r, kNoDevice);
    return 0;
  }
  switch (command) {
    case 0: {
      // X takes the low byte and Y the high one: 1,600 blocks ($0640) give X = $40 and Y = $06.
      // They are filled in for a locked image too.
      const int n = drive_->StatusBlocks();
      *r.x = n & 0xFF;
      *r.y = (n >> 8) & 0xFF;
      SetResult(r, drive_->Locked() ? kWriteProtected : 0);
      return 7;
    }
    case 1: SetResult(r, ReadBlock(block, buffer, kIOError)); return kTransferCycles;
    case 2: SetResult(r, WriteBlock(block, buffer, kIOError)); return kTransferCycles;
    case 3: SetResult(r, 0); return 7;
    default: SetResult(r, kIOError); return 7;
  }
}

void IOCardSmartPort::SmartPortCall(Regs& r) {
  const int lo = Peek(0x100 + ((*r.sp + 1) & 0xFF));
  const int hi = Peek(0x100 + ((*r.sp + 2) & 0xFF));
  // The pushed address is the last byte of the JSR. For a JSR at $2000 it is $2002, so the command
  // is at $2003, the list pointer at $2004, and a standard call resumes at $2006.
  const int at = hi << 8 | lo;
  const int command = Peek(at + 1);
  const int list = Peek(at + 2) | Peek(at + 3) << 8;
  // The call continues after its inline bytes: a command and a 2-byte
  // pointer, or a 4-byte one for the extended calls.
  *r.sp = (*r.sp + 2) & 0xFF;
  *r.pc = (at + (command >= 0x40 ? 6 : 4)) & 0xFFFF;
  std::uint8_t params[16];
  for (int i = 0; i < 16; ++i) params[i] = Peek(list + i);
  // The unit is checked before the command, so a wrong unit reports $11 even when the command is
  // bad as well.
  if (params[1] != 1 || !drive_) return SetResult(r, kBadUnit);
  if (command > 9) return SetResult(r, kBadCommand);
  const int buffer = params[2] | params[3] << 8;
  const int block = params[4] | params[5] << 8 | params[6] << 16;
  switch (command) {
    case 0: return SetResult(r, 0);
    case 1: return SetResult(r, ReadBlock(block, buffer, kBadBlock));
    case 2: return SetResult(r, WriteBlock(block, buffer, kBadBlock));
    default: return SetResult(r, kBadCommand);
  }
}

// ---- media

std::pair<sb::ServiceBusResponse, bool> IOCardSmartPort::HandleServiceBusRequest(
    const sb::ServiceBusRequest& r) {
  {
    std::lock_guard<std::mutex> l(postedMu_);
    posted_.push_back(r);
  }
  // Set after the push and before the wake, so that when the woken clock asks ClockSlack it gets 1
  // and the next advance finds the request.
  hasPosted_.store(true, std::memory_order_release);
  WakeClock();
  sb::ServiceBusResponse answer;
  answer.Type = r.Type;
  // The answer means only that the request was queued; a later failure to read or insert the image
  // does not reach the sender.
  answer.Payload = true;
  return {answer, true};
}

void IOCardSmartPort::CarryPosted() {
  std::vector<sb::ServiceBusRequest> todo;
  {
    std::lock_guard<std::mutex> l(postedMu_);
    // Swapping keeps the lock short, so file work in Carry does not hold up a posting thread. The
    // flag is cleared under the same lock: a request pushed afterwards sets it again and is not
    // lost.
    todo.swap(posted_);
    hasPosted_.store(false, std::memory_order_relaxed);
  }
  for (const auto& r : todo) Carry(r);
}

void IOCardSmartPort::Carry(const sb::ServiceBusRequest& r) {
  switch (r.Type) {
    case sb::SmartPortInsertFilename: {
      const auto* t = std::any_cast<sb::DiskTargetString>(&r.Payload);
      // A payload of another type gives a null pointer, and the request is dropped.
      if (!t) return;
      const std::string name = SmartPortName(t->Filename);
      auto bytes = ReadImage(name);
      if (bytes) Insert(std::move(*bytes), name);
      return;
    }
    case sb::SmartPortInsertBytes: {
      const auto* t = std::any_cast<sb::DiskTargetBytes>(&r.Payload);
      if (t) Insert(t->Bytes, SmartPortName(t->Filename));
      return;
    }
    case sb::SmartPortEject: Eject(); return;
    default: return;
  }
}

void IOCardSmartPort::Insert(std::vector<std::uint8_t> bytes, const std::string& name) {
  std::shared_ptr<SmartPortBlockDevice> d;
  if (bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "2IMG")) {
    auto made = NewSmartPortBlockDevice(std::move(bytes), name);
    // The new device is built before the old one is touched, so a bad 2MG image leaves the current
    // disk in place.
    if (!made) return;
    d = *made;
  } else {
    d = NewSmartPortBlockDeviceNoHeader(std::move(bytes), name);
  }
  // Must run while drive_ is still the old image. It can also store that image's name in the path
  // setting, so the new name is set last.
  CheckUpdate();
  drive_ = std::move(d);
  settings::SmartPortPath[index % 10].Set(name);
}

void IOCardSmartPort::Eject() {
  // As in Insert, saving comes before the path is cleared, because it may write the setting
  // itself.
  CheckUpdate();
  drive_.reset();
  settings::SmartPortPath[index % 10].Set("");
}

void IOCardSmartPort::CheckUpdate() {
  if (!drive_ || !drive_->Updated) return;
  // The name to save under may differ from the one loaded, so the drive and the setting both take
  // it before the write and keep it if the write fails.
  drive_->Filename = WritableImageName(drive_->Filename);
  settings::SmartPortPath[index % 10].Set(drive_->Filename);
  if (auto err = WriteImage(drive_->Filename, drive_->Data); err.failed()) {
    // The image stays marked changed: the next write-back tries again.
    if (notice_) notice_(fmt::Sprintf("Write of 2mg/hdv failed with: %v", err.message()));
    return;
  }
  drive_->Updated = false;
}

}  // namespace ambrel::apple2
