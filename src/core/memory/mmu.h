// The memory-management unit of one slot: what answers each 256-byte page of
// the emulated CPU's 64K for reads and for writes (RAM, ROM, card firmware
// or a device block), the address listeners that may intercept an access,
// and the debugger's access heat map. `MemoryBlock` is one named piece of
// the machine's memory; `MappedRegion` is the base that devices embed, a
// window on slot words with a hook for each of its first 256 offsets.
//
// Driven by: the machine builder registers blocks (Register) and listeners
// (AddListener); the machine's paging logic sets the page tables
// (SetPageRead/SetPageWrite) on the CPU's thread; every CPU load and store
// below 0x10000 calls Do. Reset runs the machine's memory reset; Done tells
// device blocks the machine is going away.
//
// Do, the page tables and the RAM/ROM storage path are inline: one index
// per page, one range test, one word move, and a single flag load for the
// change log when nothing captures. Page tables and listener lists are
// published with release stores, so other threads reading through the
// memory map see whole, configured blocks.
//
// Beside the page tables the unit keeps a plain-page table per direction:
// for a page answered whole by a RAM (or, for reads, ROM) block of this
// unit, or by a device that is plain RAM while its switch is off (the
// zero-page shim), with no listener on it, the words of the page, else
// nullptr. Every change that could alter what an access does (page tables,
// listeners, block switches and storage, such a device's switch)
// recomputes it, so the processor's bus moves
// the word itself while no heat map counts and still takes Do otherwise.
// Not modelled: any timing.
#pragma once

#include <any>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/memory/memorycontrolblock.h"
#include "core/memory/memorytypes.h"
#include "core/memory/page_writes.h"
#include "core/settings/relaxed.h"
#include "core/settings/settings.h"

namespace ambrel::memory {

class MemoryManagementUnit;
class MemoryBlock;
using settings::Relaxed;

// A block's read or write switch. Changing it tells the block's unit, whose
// plain-page table depends on it; reads are one relaxed load.
class BlockSwitch {
 public:
  explicit BlockSwitch(MemoryBlock* owner) : owner_(owner) {}
  BlockSwitch(const BlockSwitch&) = delete;
  BlockSwitch& operator=(const BlockSwitch&) = delete;
  bool load() const { return v_.load(std::memory_order_relaxed); }
  operator bool() const { return load(); }
  BlockSwitch& operator=(bool on);
  void store(bool on) { *this = on; }

 private:
  MemoryBlock* owner_;
  std::atomic<bool> v_{false};
};

// The unit's heat-map mode (0: off). Changing it tells the unit: while a
// heat map counts, no page is plain.
class HeatMode {
 public:
  explicit HeatMode(MemoryManagementUnit* owner) : owner_(owner) {}
  HeatMode(const HeatMode&) = delete;
  HeatMode& operator=(const HeatMode&) = delete;
  int load() const { return v_.load(std::memory_order_relaxed); }
  operator int() const { return load(); }
  HeatMode& operator=(int mode);
  void store(int mode) { *this = mode; }

 private:
  MemoryManagementUnit* owner_;
  std::atomic<int> v_{0};
};

class MemoryBlock {
 public:
  // Flags and geometry; set them before the block is put in a page table.
  int Index = 0;
  BlockSwitch ReadOk{this}, WriteOk{this};
  Relaxed<bool> Active{false};
  int GlobalBase = 0;
  int Base = 0;
  int MuxBase = 0;
  bool ForceMux = false;
  int Size = 0;
  std::string Label;
  int Type = 0;

  // Whether the block took the access (inline: on every CPU access).
  bool Do(int address, int action, Word* value);
  // A read as Do's for a reader from outside the machine (the debugger),
  // from any thread: a card's firmware answers its FirmwarePeek, and the
  // unit's firmware mark stays as the processor left it.
  bool Peek(int address, Word* value);
  // (slot offset, ok) of the address for the action.
  std::pair<int, bool> Absolute(int address, int action) const;
  // Builds the storage (again) and copies initial data, cut at Size. A
  // read-only ROM shares its image with the map's other blocks of the same
  // image (rom_images.h); one made writable gets its own copy first.
  void InitMemory(const std::vector<Word>& data);
  void InitROM(const std::vector<Word>& data);
  // "%s@$%.4x:$%.4x (read: %v, write %v, active: %v)"
  std::string String() const;

  MemoryBlock() = default;
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;
  ~MemoryBlock();

  // The words of CPU page `page` when this block answers the whole page
  // from its own storage for the action (writes: RAM of the unit's slot
  // only, outside the soft-switch page), or is a device that is plain RAM
  // there while its switch is off (Mappable::PlainWhenOff), else nullptr.
  Word* PlainPage(int page, int action) const;
  // The block is a device that takes reads of the whole page `page`.
  bool ReadsDevicePage(int page) const;

  // The read of a device block's page listed by the unit's device-read
  // table (MemoryManagementUnit::DeviceReads): what Do does for it.
  Word DeviceRead(int address) const;

  Mappable* Device() const { return mr_.get(); }
  Firmware* FirmwareOf() const { return fr_.get(); }
  // The block holds its data outside slot memory (NewMemoryBlockROM).
  bool HoldsROM() const { return rom_ != nullptr; }
  const MemoryControlBlock& MCB() const { return mcb_; }
  MemoryMap* MM() const { return mm_; }
  const MemoryManagementUnit* Unit() const { return mmu_; }

 private:
  friend std::shared_ptr<MemoryBlock> NewMemoryBlockRAM(MemoryMap&, int, int, int, int, bool,
                                                        const std::string&, int, bool, int);
  friend std::shared_ptr<MemoryBlock> NewMemoryBlockROM(MemoryMap&, int, int, int, int, bool,
                                                        const std::string&,
                                                        const std::vector<Word>&);
  friend std::shared_ptr<MemoryBlock> NewMemoryBlockIO(MemoryMap&, int, int, int,
                                                       const std::string&,
                                                       std::shared_ptr<Mappable>);
  friend std::shared_ptr<MemoryBlock> NewMemoryBlockFirmware(MemoryMap&, int, int,
                                                             const std::string&,
                                                             std::shared_ptr<Firmware>);
  void Attach(MemoryMap& mm, int slot);
  // Puts `image` in as the ROM storage; `shared` while other blocks may hold it.
  void SetROM(std::shared_ptr<std::vector<Word>> image, bool shared);
  // A shared ROM image becomes one of the block's own, before anything may
  // store into it.
  void OwnROM();
  bool StorageDo(unsigned idx, int action, Word* value);
  // The device is plain RAM over page `page` for the action while its
  // switch is off (the page lies whole in the block, which takes the
  // action, and is not the soft-switch page, which takes every write).
  bool PassesPage(int page, int action) const;
  int StorageStart() const { return storeStart_; }

  MemoryMap* mm_ = nullptr;
  MemoryManagementUnit* mmu_ = nullptr;
  const LogGate* gate_ = nullptr;
  PageWrites* writes_ = nullptr;
  std::shared_ptr<Mappable> mr_;
  Mappable::PlainWhileOff pass_;  // the device's words and switch, if it has them
  // On pass_'s switch while it is set: a flip recomputes the block's pages.
  settings::WatchedSwitch::Watch passWatch_;
  // Off pass_'s switch: the block is retired or going.
  void Unwatch();
  std::shared_ptr<Firmware> fr_;
  MemoryControlBlock mcb_;
  // The storage as one run: slot words for RAM, the ROM's own array.
  Word* store_ = nullptr;
  unsigned storeLen_ = 0;
  int storeStart_ = 0;  // slot offset of store_[0]
  std::shared_ptr<std::vector<Word>> rom_;
  bool romShared_ = false;  // rom_ is the map's shared image
  // Earlier ROM storage: a reader may still hold a pointer into it.
  std::vector<std::shared_ptr<std::vector<Word>>> oldRoms_;
  friend class BlockSwitch;
  friend class MemoryManagementUnit;
};

using MemoryBlockPtr = std::shared_ptr<MemoryBlock>;

// A readable, writable block whose storage is the slot's words from
// areaBase + (muxBase when it is not 0 or forceMux is set, else base).
MemoryBlockPtr NewMemoryBlockRAM(MemoryMap& mm, int slot, int areaBase, int base, int size,
                                 bool active, const std::string& label, int muxBase, bool forceMux,
                                 int type);
// A read-only block holding its data outside slot memory.
MemoryBlockPtr NewMemoryBlockROM(MemoryMap& mm, int slot, int areaBase, int base, int size,
                                 bool active, const std::string& label,
                                 const std::vector<Word>& data);
MemoryBlockPtr NewMemoryBlockIO(MemoryMap& mm, int slot, int base, int size,
                                const std::string& label, std::shared_ptr<Mappable> device);
MemoryBlockPtr NewMemoryBlockFirmware(MemoryMap& mm, int slot, int base, const std::string& label,
                                      std::shared_ptr<Firmware> fw);

struct MemoryListener {
  int Type = MA_ANY;       // MA_WRITE, MA_READ or MA_ANY
  int Start = 0, End = 0;  // inclusive
  std::string Label;
  MemoryEventProcessor* Target = nullptr;  // must outlive the listener
};

class MemoryManagementUnit {
 public:
  MemoryManagementUnit() = default;
  // Its blocks stop following their devices' switches first: a flip on
  // another thread then no longer reaches the unit.
  ~MemoryManagementUnit();
  MemoryManagementUnit(const MemoryManagementUnit&) = delete;
  MemoryManagementUnit& operator=(const MemoryManagementUnit&) = delete;

  // Registers (or replaces by label) a block; page tables stay as they are.
  MemoryManagementUnit& Register(MemoryBlockPtr block);
  MemoryBlockPtr Get(const std::string& label) const;
  std::vector<MemoryBlockPtr> Blocks() const;       // m, in order
  std::vector<MemoryBlock*> Cache(int page) const;  // blocks covering the page

  bool Do(int address, int action, Word* value);
  std::pair<int, bool> Absolute(int address, int action) const;
  bool ProcessListeners(int address, Word* value, int action);

  // Listeners: added to every page their range covers (mod 0x10000).
  void AddListener(const MemoryListener& l);
  void RemoveListeners(const std::string& label);
  void ClearListeners();
  std::vector<MemoryListener> Listeners(int page) const;

  MemoryBlock* PageRead(int page) const {
    return pageRead_[page & 0xFF].load(std::memory_order_acquire);
  }
  MemoryBlock* PageWrite(int page) const {
    return pageWrite_[page & 0xFF].load(std::memory_order_acquire);
  }
  // The block must be kept alive by the caller or be registered here.
  void SetPageRead(int page, MemoryBlock* b) {
    pageRead_[page & 0xFF].store(b, std::memory_order_release);
    RefreshPlain(page & 0xFF);
  }
  void SetPageWrite(int page, MemoryBlock* b) {
    pageWrite_[page & 0xFF].store(b, std::memory_order_release);
    RefreshPlain(page & 0xFF);
  }
  // The words of the page when a read (write) of it does nothing but move
  // a word of RAM/ROM (see the header note), else nullptr. While a heat map
  // counts, every page takes the full path. A caller that moves the word
  // itself must also forget the firmware last-read mark, as Do would.
  const Word* PlainReadPage(unsigned page) const {
    return plainRead_[page & 0xFF].load(std::memory_order_acquire);
  }
  Word* PlainWritePage(unsigned page) const {
    return plainWrite_[page & 0xFF].load(std::memory_order_acquire);
  }
  // The plain-page tables themselves, for a reader that indexes them on
  // every access (the processor's bus); they live as long as the unit.
  using PlainReadTable = std::array<std::atomic<const Word*>, 256>;
  using PlainWriteTable = std::array<std::atomic<Word*>, 256>;
  using BlockTable = std::array<std::atomic<const MemoryBlock*>, 256>;
  // The device block of each page whose read is only its device's read
  // (MemoryBlock::DeviceRead), under the plain pages' conditions and off
  // the card pages, else nullptr.
  const BlockTable& DeviceReads() const { return deviceRead_; }
  const PlainReadTable& PlainReads() const { return plainRead_; }
  const PlainWriteTable& PlainWrites() const { return plainWrite_; }
  // The firmware last-read mark itself, for a reader that forgets it on
  // every access (the processor's bus); it lives as long as the unit.
  std::atomic<Firmware*>& FirmwareMark() { return firmwareLastRead_; }
  void ForgetFirmwareRead() {
    if (firmwareLastRead_.load(std::memory_order_relaxed) != nullptr)
      firmwareLastRead_.store(nullptr, std::memory_order_relaxed);
  }
  // Recomputes the plain-page entries of every page (a block's switches or
  // storage changed), or of the pages `b` covers (its device's switch).
  void RefreshPlainAll();
  void RefreshPlainOf(const MemoryBlock& b);
  // Names the listener owner whose read of the page (a card's own page) is,
  // as things stand, the read of the page's block and nothing else, or
  // nullptr. While it is set and only that owner's read listeners watch the
  // page, a ROM page with a byte other than 0 at its start (so no RTS takes
  // its place) that no one may write is plain for reads. The owner sets it
  // again whenever what its read does changes.
  void SetReadsThrough(int page, const MemoryEventProcessor* owner);
  MemoryBlock* LastMem() const { return lastMem_.load(std::memory_order_relaxed); }
  void SetLastMem(MemoryBlock* b) { lastMem_.store(b, std::memory_order_relaxed); }

  std::map<std::string, std::string> DefaultMap;  // for the machine only
  std::function<void(bool)> ResetFunc;

  Firmware* FirmwareLastRead() const { return firmwareLastRead_.load(std::memory_order_relaxed); }
  void SetFirmwareLastRead(Firmware* f) { firmwareLastRead_.store(f, std::memory_order_relaxed); }
  bool NoListeners() const { return noListeners_.load(std::memory_order_relaxed); }

  void Reset(bool flag);
  void Done();
  // The machine whose devices these are goes: its device and firmware
  // blocks leave the unit (kept alive, as replaced ones are, for a reader
  // that loaded one), with the page-table entries and listeners naming
  // them and the reset hook.
  void DropDevices();

  // Heat map: high nibble writes, low nibble reads, each saturating at 15.
  // One rule for both directions; the two names are what the access paths
  // call.
  void HeatMapCount(int address, int page, int type, bool write);
  void HeatMapRead(int address, int page, int type) { HeatMapCount(address, page, type, false); }
  void HeatMapWrite(int address, int page, int type) { HeatMapCount(address, page, type, true); }
  std::uint8_t HeatMap(int i) const {
    return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(heat_[i & 0xFF]))
        .load(std::memory_order_relaxed);
  }
  void ClearHeatMap();
  // Every counter above 1 drops by one (a counter never cools to 0).
  void CoolHeatMap();
  HeatMode HeatMapMode{this};
  Relaxed<int> HeatMapBank{0};
  Relaxed<bool> CPURead{false};

 private:
  using ListenerList = std::vector<MemoryListener>;
  void PublishListeners(int page, ListenerList list);  // under mu_
  void RefreshPlain(int page);
  void RefreshPlainLocked(int page);  // under plainMu_
  void HeatBump(int i, bool write, int nibbleShift = -1);
  // The diagnostic for an expansion-ROM access that its page block refused.
  static void NotClaimed(const MemoryBlock& b, int address, int action);

  mutable std::mutex mu_;  // blocks, cache, listener changes
  std::vector<MemoryBlockPtr> blocks_;
  std::vector<MemoryBlockPtr> retired_;  // replaced blocks stay alive
  std::array<std::vector<MemoryBlock*>, 256> cache_{};
  std::array<std::atomic<const ListenerList*>, 256> listeners_{};
  std::vector<std::unique_ptr<ListenerList>> listenerStore_;
  std::array<std::atomic<MemoryBlock*>, 256> pageRead_{}, pageWrite_{};
  // Recomputations of the plain tables are serialised, so the last one to
  // store has seen every change published before it.
  std::mutex plainMu_;
  PlainReadTable plainRead_{};
  PlainWriteTable plainWrite_{};
  BlockTable deviceRead_{};
  std::array<std::atomic<const MemoryEventProcessor*>, 256> readsThrough_{};
  std::atomic<MemoryBlock*> lastMem_{nullptr};
  std::atomic<bool> noListeners_{false};
  std::atomic<Firmware*> firmwareLastRead_{nullptr};
  std::atomic<bool> hasIOChip_{false};
  std::array<std::uint8_t, 256> heat_{};
};

std::unique_ptr<MemoryManagementUnit> NewMemoryManagementUnit();

class MappedRegion;
using RegionReadHook = std::function<Word(MappedRegion&, int offset)>;
using RegionExecHook = std::function<void(MappedRegion&, int offset)>;
using RegionWriteHook = std::function<void(MappedRegion&, int offset, Word value)>;
struct RegionHooks {
  std::array<RegionReadHook, 256> Read;
  std::array<RegionExecHook, 256> Exec;
  std::array<RegionWriteHook, 256> Write;
};

// A device's window on slot words: the base that devices embed.
class MappedRegion : public Mappable {
 public:
  MemoryMap* Global = nullptr;
  std::string Label;
  MemoryControlBlock Data;
  int Base = 0;
  int GlobalBase = 0;
  int Size = 0;
  Relaxed<bool> Dirty{true};
  std::array<RegionExecHook, 256> SpecialAccessExec;
  std::array<RegionReadHook, 256> SpecialAccessRead;
  std::array<RegionWriteHook, 256> SpecialAccessWrite;
  Relaxed<bool> Disabled{false};
  Relaxed<bool> MaskEnabled{false};
  std::any Owner;

  bool ClaimsAddress(int address) override { return address >= Base && address < Base + Size; }
  void Done() override {}
  int GetBase() override { return Base; }
  std::string GetLabel() override { return Label; }
  int GetSize() override { return Size; }
  bool IsDirty() override { return Dirty; }
  bool IsEnabled() override { return !Disabled; }
  bool IsMaskEnabled() override { return MaskEnabled; }
  Word Read(int address) override { return RelativeRead(address - Base); }
  std::vector<Word> ReadData() override { return Data.ReadSlice(0, Size); }
  Word RelativeRead(int offset) override;
  void RelativeWrite(int offset, Word value) override;
  void SetDirty(bool on) override { Dirty = on; }
  void SetEnabled(bool on) override { Disabled = !on; }
  void SetMaskEnabled(bool on) override { MaskEnabled = on; }
  void SubscribeReadHandler(int offset, std::function<Word(int offset)> f) override;
  void SubscribeWriteHandler(int offset, std::function<void(int offset, Word v)> f) override;
  void Write(int address, Word value) override { RelativeWrite(address - Base, value); }
  void WriteData(const std::vector<Word>& data) override;
};

// Views the slot's words from baseOffset + base, size long.
void InitMappedRegion(MappedRegion& r, MemoryMap& mm, int slot, int baseOffset, int base, int size,
                      const std::string& label, const RegionHooks& hooks = {});
// The slot is globalBase / 0x100000; the words are the named memory hint.
void InitMappedRegionFromHint(MappedRegion& r, MemoryMap& mm, int globalBase, int base, int size,
                              const std::string& label, const std::string& hint,
                              const RegionHooks& hooks = {});
std::shared_ptr<MappedRegion> NewMappedRegion(MemoryMap& mm, int slot, int baseOffset, int base,
                                              int size, const std::string& label,
                                              const RegionHooks& hooks = {});
std::shared_ptr<MappedRegion> NewMappedRegionFromHint(MemoryMap& mm, int globalBase, int base,
                                                      int size, const std::string& label,
                                                      const std::string& hint,
                                                      const RegionHooks& hooks = {});

// ---- inline hot path

inline bool MemoryBlock::StorageDo(unsigned idx, int action, Word* value) {
  if (action == MA_READ) {
    *value = idx < storeLen_ ? LoadWord(store_[idx]) : 0;
    return true;
  }
  if (idx >= storeLen_) return true;
  Word& w = store_[idx];
  const Word old = LoadWord(w);
  const int off = storeStart_ + static_cast<int>(idx);
  // Page $C0 writes go ahead even when equal: the soft switches see them all.
  if (old == *value && ((off & 0xFFFFF) >> 8) != 0xC0) return true;
  StoreWord(w, *value);
  writes_->Mark(static_cast<unsigned>(off));
  if (!gate_->Quiet(Index)) LogWriteSlow(*mm_, Index, off, *value, old);
  return true;
}

inline Word MemoryBlock::DeviceRead(int address) const {
  mmu_->ForgetFirmwareRead();
  return mr_->RelativeRead(address - Base);
}

inline bool MemoryBlock::Do(int address, int action, Word* value) {
  const unsigned idx = static_cast<unsigned>(address - Base);
  if (idx >= static_cast<unsigned>(Size)) return false;
  if (action == MA_READ ? !ReadOk.load() : !WriteOk.load()) return false;
  mmu_->ForgetFirmwareRead();
  if (mr_) {
    if (action == MA_READ) {
      *value = mr_->RelativeRead(static_cast<int>(idx));
    } else {
      mr_->RelativeWrite(static_cast<int>(idx), *value);
    }
    return true;
  }
  if (fr_) {
    if (action == MA_READ) {
      *value = fr_->FirmwareRead(static_cast<int>(idx));
      mmu_->SetFirmwareLastRead(fr_.get());
    } else {
      fr_->FirmwareWrite(static_cast<int>(idx), *value);
    }
    return true;
  }
  return StorageDo(idx, action, value);
}

inline bool MemoryBlock::Peek(int address, Word* value) {
  const unsigned idx = static_cast<unsigned>(address - Base);
  if (idx >= static_cast<unsigned>(Size) || !ReadOk.load()) return false;
  if (mr_) {
    *value = mr_->RelativeRead(static_cast<int>(idx));
  } else if (fr_) {
    *value = fr_->FirmwarePeek(static_cast<int>(idx));
  } else {
    return StorageDo(idx, MA_READ, value);
  }
  return true;
}

inline bool MemoryManagementUnit::Do(int address, int action, Word* value) {
  const ListenerList* ls =
      listeners_[(static_cast<unsigned>(address) & 0xFFFF) >> 8].load(std::memory_order_acquire);
  if (ls != nullptr && !ls->empty() && !NoListeners()) {
    if (!ProcessListeners(address, value, action)) return true;
  }
  const unsigned page = static_cast<unsigned>(address) >> 8;
  if (page >= 256) return false;
  if (action != MA_READ) {
    MemoryBlock* b = pageWrite_[page].load(std::memory_order_acquire);
    if (b == nullptr) return false;
    if (HeatMapMode.load() != 0 && settings::DebuggerEnabled.load())
      HeatMapWrite(address, static_cast<int>(page), b->Type);
    const bool ok = b->Do(address, action, value);
    if (!ok && address == 0xC800) NotClaimed(*b, address, action);
    return ok;
  }
  MemoryBlock* b = pageRead_[page].load(std::memory_order_acquire);
  if (b == nullptr) {
    // An empty slot-ROM page reads as the floating bus the firmware expects.
    *value = (page - 0xC1u) < 7u ? 0xA0 : 0;
    return false;
  }
  if (HeatMapMode.load() != 0 && settings::DebuggerEnabled.load())
    HeatMapRead(address, static_cast<int>(page), b->Type);
  const bool ok = b->Do(address, action, value);
  if (!ok && address == 0xC800) NotClaimed(*b, address, action);
  if ((page - 0xC1u) < 7u && *value == 0 && (address & 0xFF) == 0 &&
      hasIOChip_.load(std::memory_order_relaxed))
    *value = 0x60;  // an RTS at the card's entry point
  return ok;
}

inline std::pair<int, bool> MemoryManagementUnit::Absolute(int address, int action) const {
  const unsigned page = static_cast<unsigned>(address) >> 8;
  if (page >= 256 || (action != MA_READ && action != MA_WRITE)) return {address, false};
  MemoryBlock* b =
      (action == MA_READ ? pageRead_ : pageWrite_)[page].load(std::memory_order_acquire);
  if (b == nullptr) return {address, false};
  return b->Absolute(address, action);
}

inline std::pair<int, bool> MemoryBlock::Absolute(int address, int action) const {
  const unsigned c = static_cast<unsigned>(address - Base);
  if (c >= static_cast<unsigned>(Size)) return {address, false};
  if (action == MA_READ ? !ReadOk.load() : !WriteOk.load()) return {address, false};
  if (action != MA_READ && action != MA_WRITE) return {0, false};
  if (!mr_ && !fr_) return {static_cast<int>(c) + storeStart_, true};
  if (MuxBase != 0 || ForceMux) return {static_cast<int>(c) + MuxBase + GlobalBase, true};
  return {address + GlobalBase, true};
}

}  // namespace ambrel::memory
