// The processor's view of memory: 64K CPU addresses.
//
// A `CpuBus` either holds a slot of the process's `MemoryMap` (the machine:
// every access is resolved by the slot's memory-management unit, whose
// devices see it) or a flat 64K byte array (the test bus of the conformance
// suites and of code run without a machine). The branch between the two is
// one predictable test per access. Reads and writes here cost no time; the
// core counts the cycle.
//
// Not modelled here: watch flags, locks and debugger reports (the core's
// store does those) and the cycle count.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/memorymap.h"
#include "core/memory/mmu.h"
#include "utils/hot_inline.h"

namespace ambrel::mos6502 {

// One access as the bus saw it, for tests that check the chips' cycles.
struct BusAccess {
  std::uint16_t addr;
  std::uint8_t value;
  bool write;
  bool operator==(const BusAccess&) const = default;
};

class CpuBus final {
 public:
  using Word = memory::Word;

  // Memory is a flat array of 65,536 bytes owned by the caller.
  void AttachFlat(std::uint8_t* mem) {
    flat_ = mem;
    map_ = nullptr;
    mmu_ = nullptr;
    words_ = nullptr;
    Retable();
  }
  // Memory is the slot's CPU space in the memory map.
  void AttachSlot(memory::MemoryMap* map, int slot) {
    flat_ = nullptr;
    map_ = map;
    slot_ = slot;
    mmu_ = map && map->HasMemory(slot) ? &map->BlockMapper(slot) : nullptr;
    // A slot's words, once allocated, stay for the map's lifetime.
    words_ = mmu_ ? map->SlotWords(slot) : nullptr;
    Retable();
  }
  std::uint8_t* Flat() const { return flat_; }
  memory::MemoryMap* Map() const { return map_; }
  memory::MemoryManagementUnit* MMU() const { return mmu_; }
  int Slot() const { return slot_; }

  // A data or stack read. A plain RAM/ROM page of the slot's MMU is read
  // directly (one table index, one word), a page that is only a device's
  // read goes to the device; anything else takes the out-of-line path,
  // which does what the MMU's Do does.
  AMBREL_HOT_INLINE std::uint8_t Read(std::uint16_t addr) {
    if (const Word* p = DirectRead(addr)) return Move(p);
    return ReadIndirect(addr);
  }
  // Read of an address that DirectRead gave no word for.
  AMBREL_HOT_INLINE std::uint8_t ReadIndirect(std::uint16_t addr) {
    // A device page (the soft switches, every disk latch poll): straight
    // to the device, as the unit's Do would go.
    if (const memory::MemoryBlock* b = deviceReads_[addr >> 8].load(std::memory_order_acquire))
      return static_cast<std::uint8_t>(b->DeviceRead(addr));
    return ReadSlow(addr, false);
  }
  // An opcode or operand fetch: marked as the processor's own read for the
  // MMU's heat map and listeners (a plain page has neither).
  AMBREL_HOT_INLINE std::uint8_t ReadInstruction(std::uint16_t addr) {
    if (const Word* p = DirectRead(addr)) return Move(p);
    return ReadInstructionIndirect(addr);
  }
  std::uint8_t ReadInstructionIndirect(std::uint16_t addr) { return ReadSlow(addr, true); }
  // The word a read of `addr` only moves (a plain page's, the zero-page
  // shim's while its switch is off among them), else nullptr: the read then
  // reaches a device or the full path. Read such a word with Move.
  // The plain-page tables are read relaxed: their entries point into the
  // slot's words, which stay for the map's lifetime and are themselves
  // read and written as relaxed atomics, so no entry publishes anything
  // an acquire would order (an acquire here would also make the compiler
  // load the core's fields again after every access).
  AMBREL_HOT_INLINE const Word* DirectRead(std::uint16_t addr) const {
    if (const Word* p = reads_[addr >> 8].load(std::memory_order_relaxed)) [[likely]] return p + (addr & 0xFF);
    return nullptr;
  }
  // The read of such a word: what the device's read gives, with the
  // firmware mark forgotten as the unit's Do does. A caller that knows the
  // mark is clear (no read since it was cleared reached the full path,
  // the only one that sets it), or that no one looks at the mark before
  // ReadOpcode clears it (the processor's steps), may take MoveUnmarked.
  AMBREL_HOT_INLINE std::uint8_t Move(const Word* p) {
    Forget();
    return MoveUnmarked(p);
  }
  AMBREL_HOT_INLINE static std::uint8_t MoveUnmarked(const Word* p) {
    return static_cast<std::uint8_t>(memory::LoadWord(*p));
  }
  // The opcode fetch: ReadInstruction that gives the firmware that served
  // it, if any. Only the MMU's full path can serve a read from firmware; it
  // clears the MMU's firmware last-read mark first, so the mark then names
  // only the firmware of this fetch (a plain page never sets it).
  struct Opcode {
    std::uint8_t value;
    memory::Firmware* firmware;
  };
  AMBREL_HOT_INLINE Opcode ReadOpcode(std::uint16_t addr) {
    if (const Word* p = DirectRead(addr)) return {Move(p), nullptr};
    return ReadOpcodeSlow(addr);
  }
  // The words of the page holding `addr` when an opcode fetch from it would
  // only move a word, else nullptr (the processor's quickest step). The
  // processor's steps move the word unmarked: only the full opcode fetch
  // looks at the firmware mark, and it clears the mark first.
  AMBREL_HOT_INLINE const Word* PlainCodePage(std::uint16_t addr) const {
    return reads_[addr >> 8].load(std::memory_order_relaxed);
  }
  // A plain move is a read that no firmware answered: the MMU's firmware
  // last-read mark is cleared, as its Do does.
  AMBREL_HOT_INLINE void Forget() {
    if (mark_->load(std::memory_order_relaxed) != nullptr) [[unlikely]]
      mark_->store(nullptr, std::memory_order_relaxed);
  }
  // A store as the machine performs it (mirrors, capture, listeners).
  AMBREL_HOT_INLINE void Write(std::uint16_t addr, Word value) {
    if (!WriteDirect(addr, value)) WriteSlow(addr, value);
  }
  // The store of Write when it only stores the word in memory (a plain
  // page's, no mirror or hook): done,
  // true; else false with nothing done, and the store needs Write. A caller
  // that may leave the firmware mark as it stands (see Move) passes
  // `marked` false.
  AMBREL_HOT_INLINE bool WriteDirect(std::uint16_t addr, Word value, bool marked = true) {
    if (Word* p = writes_[addr >> 8].load(std::memory_order_relaxed)) [[likely]]
      return map_->WritePlainIfAllowed(slot_, words_, p[addr & 0xFF], value, marked);
    return false;
  }
  // A push: straight to the block that holds the stack page.
  AMBREL_HOT_INLINE void WriteStack(std::uint16_t addr, Word value) {
    if (!WriteStackDirect(addr, value)) WriteStackSlow(addr, value);
  }
  // WriteStack's store when it goes straight to the block (true), as
  // WriteDirect is Write's.
  AMBREL_HOT_INLINE bool WriteStackDirect(std::uint16_t addr, Word value, bool marked = true) {
    if (Word* p = writes_[addr >> 8].load(std::memory_order_relaxed)) [[likely]] {
      map_->WriteStackPlain(slot_, words_, p[addr & 0xFF], value, marked);
      return true;
    }
    return false;
  }
  // The word stored at the slot offset itself (device attributes in the
  // upper bits of text-screen words), 0 on the flat bus.
  Word RawWord(std::uint16_t addr) const {
    if (words_) return memory::LoadWord(words_[addr]);
    if (!map_) return 0;
    Word* d = map_->SlotWords(slot_);
    return d ? memory::LoadWord(d[addr]) : 0;
  }
  // A read without side effects, for the debugger, disassembly and hooks:
  // no listener runs and no device is touched (a device page reads 0, a
  // card's firmware what it shows a reader from outside).
  std::uint8_t Peek(std::uint16_t addr) const {
    if (flat_) return flat_[addr];
    if (!mmu_) return 0;
    memory::MemoryBlock* b = mmu_->PageRead(addr >> 8);
    if (!b || b->Device()) return 0;
    Word w = 0;
    b->Peek(addr, &w);
    return static_cast<std::uint8_t>(w);
  }

  // Every access from now on is appended to `log` (none: stop recording).
  void RecordAccesses(std::vector<BusAccess>* log) {
    recorder_ = log;
    Retable();
  }

 private:
  // The fast paths index the MMU's own plain-page tables. The flat bus, a
  // slot without memory and a recording bus index a table of nothing
  // instead, so every access takes the out-of-line path, which serves them.
  void Retable() {
    if (mmu_ && !recorder_) {
      reads_ = mmu_->PlainReads().data();
      writes_ = mmu_->PlainWrites().data();
      deviceReads_ = mmu_->DeviceReads().data();
    } else {
      reads_ = kNoPlainReads.data();
      writes_ = kNoPlainWrites.data();
      deviceReads_ = kNoBlocks.data();
    }
    mark_ = mmu_ ? &mmu_->FirmwareMark() : &no_mark_;
  }

  static const memory::MemoryManagementUnit::PlainReadTable kNoPlainReads;
  static const memory::MemoryManagementUnit::PlainWriteTable kNoPlainWrites;
  static const memory::MemoryManagementUnit::BlockTable kNoBlocks;

  const std::atomic<const Word*>* reads_ = kNoPlainReads.data();
  const std::atomic<Word*>* writes_ = kNoPlainWrites.data();
  const std::atomic<const memory::MemoryBlock*>* deviceReads_ = kNoBlocks.data();
  // The MMU's firmware mark, or one of our own that stays empty.
  std::atomic<memory::Firmware*> no_mark_{nullptr};
  std::atomic<memory::Firmware*>* mark_ = &no_mark_;
  std::uint8_t* flat_ = nullptr;
  memory::MemoryMap* map_ = nullptr;
  memory::MemoryManagementUnit* mmu_ = nullptr;
  int slot_ = 0;
  Word* words_ = nullptr;  // the slot's words while mmu_ is set
  std::vector<BusAccess>* recorder_ = nullptr;

  // Everything but a plain page: the flat array, the recorder, the MMU's
  // Do and the map, kept out of line so the fast paths above stay a few
  // instructions where the instruction routines inline them.
  [[gnu::noinline]] std::uint8_t ReadSlow(std::uint16_t addr, bool instruction);
  [[gnu::noinline]] Opcode ReadOpcodeSlow(std::uint16_t addr);
  [[gnu::noinline]] void WriteSlow(std::uint16_t addr, Word value);
  [[gnu::noinline]] void WriteStackSlow(std::uint16_t addr, Word value);
  std::uint8_t ReadFull(std::uint16_t addr, bool instruction);

};

}  // namespace ambrel::mos6502
