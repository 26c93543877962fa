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
  }
  // Memory is the slot's CPU space in the memory map.
  void AttachSlot(memory::MemoryMap* map, int slot) {
    flat_ = nullptr;
    map_ = map;
    slot_ = slot;
    mmu_ = map && map->HasMemory(slot) ? &map->BlockMapper(slot) : nullptr;
    // A slot's words, once allocated, stay for the map's lifetime.
    words_ = mmu_ ? map->SlotWords(slot) : nullptr;
  }
  std::uint8_t* Flat() const { return flat_; }
  memory::MemoryMap* Map() const { return map_; }
  memory::MemoryManagementUnit* MMU() const { return mmu_; }
  int Slot() const { return slot_; }

  // A data or stack read, through the slot's MMU. A plain RAM/ROM page is
  // read directly, with the one effect Do has for it; anything else takes
  // the out-of-line full path.
  std::uint8_t Read(std::uint16_t addr) { return ReadAs(addr, false); }
  // An opcode or operand fetch: marked as the processor's own read for the
  // MMU's heat map and listeners (a plain page has neither).
  std::uint8_t ReadInstruction(std::uint16_t addr) { return ReadAs(addr, true); }
  // The opcode fetch: ReadInstruction that says whether the read took the
  // MMU's full path, which alone can serve it from firmware. That path
  // clears the MMU's firmware last-read mark first, so the mark then names
  // only the firmware of this fetch; a plain page never sets it.
  std::uint8_t ReadOpcode(std::uint16_t addr, bool* full) {
    std::uint8_t v;
    *full = false;
    if (flat_) {
      v = flat_[addr];
    } else if (const Word* p = mmu_ ? mmu_->PlainReadPage(addr >> 8) : nullptr) {
      v = static_cast<std::uint8_t>(memory::LoadWord(p[addr & 0xFF]));
      mmu_->ForgetFirmwareRead();
    } else if (mmu_) {
      mmu_->SetFirmwareLastRead(nullptr);
      v = ReadFull(addr, true);
      *full = true;
    } else {
      v = ReadFull(addr, true);
    }
    if (recorder_) Record(addr, v, false);
    return v;
  }
  // A store as the machine performs it (mirrors, capture, listeners).
  void Write(std::uint16_t addr, Word value) {
    if (recorder_) Record(addr, static_cast<std::uint8_t>(value), true);
    if (flat_) {
      flat_[addr] = static_cast<std::uint8_t>(value);
    } else if (Word* p = mmu_ ? mmu_->PlainWritePage(addr >> 8) : nullptr;
               p && map_->PlainWritesAllowed(slot_)) {
      map_->WritePlain(slot_, words_, p[addr & 0xFF], value);
    } else {
      WriteFull(addr, value);
    }
  }
  // A push: straight to the block that holds the stack page.
  void WriteStack(std::uint16_t addr, Word value) {
    if (recorder_) Record(addr, static_cast<std::uint8_t>(value), true);
    if (flat_) {
      flat_[addr] = static_cast<std::uint8_t>(value);
    } else if (Word* p = mmu_ ? mmu_->PlainWritePage(addr >> 8) : nullptr) {
      map_->WriteStackPlain(slot_, words_, p[addr & 0xFF], value);
    } else {
      WriteStackFull(addr, value);
    }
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
  // no listener runs and no device is touched (a device page reads 0).
  std::uint8_t Peek(std::uint16_t addr) const {
    if (flat_) return flat_[addr];
    if (!mmu_) return 0;
    memory::MemoryBlock* b = mmu_->PageRead(addr >> 8);
    if (!b || b->Device()) return 0;
    memory::Firmware* last = mmu_->FirmwareLastRead();
    Word w = 0;
    b->Do(addr, memory::MA_READ, &w);
    mmu_->SetFirmwareLastRead(last);
    return static_cast<std::uint8_t>(w);
  }

  // Every access from now on is appended to `log` (none: stop recording).
  void RecordAccesses(std::vector<BusAccess>* log) { recorder_ = log; }

 private:
  // The one read path of Read and ReadInstruction; `instruction` marks the
  // processor's own fetch on the full path (a constant at every call).
  std::uint8_t ReadAs(std::uint16_t addr, bool instruction) {
    std::uint8_t v;
    if (flat_) {
      v = flat_[addr];
    } else if (const Word* p = mmu_ ? mmu_->PlainReadPage(addr >> 8) : nullptr) {
      v = static_cast<std::uint8_t>(memory::LoadWord(p[addr & 0xFF]));
      mmu_->ForgetFirmwareRead();
    } else {
      v = ReadFull(addr, instruction);
    }
    if (recorder_) Record(addr, v, false);
    return v;
  }

  std::uint8_t* flat_ = nullptr;
  memory::MemoryMap* map_ = nullptr;
  memory::MemoryManagementUnit* mmu_ = nullptr;
  int slot_ = 0;
  Word* words_ = nullptr;  // the slot's words while mmu_ is set
  std::vector<BusAccess>* recorder_ = nullptr;

  // The paths through the MMU's Do and the map, kept out of line so the
  // plain paths above stay small where the instructions inline them.
  std::uint8_t ReadFull(std::uint16_t addr, bool instruction);
  void WriteFull(std::uint16_t addr, Word value);
  void WriteStackFull(std::uint16_t addr, Word value);
  void Record(std::uint16_t addr, std::uint8_t value, bool write);
};

}  // namespace ambrel::mos6502
