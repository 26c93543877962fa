// Display structures over the memory map: word runs that read and write a
// slot's memory, and the constructors that lay the screen objects over a
// layer's memory control block.
//
// `McbWords` is a memory control block as a word run: its writes are the
// block's (direct and logged, or the machine write when the block says
// so). `SlotWords` is the whole of one slot, addressed by slot offset:
// reads take the stored word, writes are the slot's machine write, so a
// descriptor, sprite or camera change is logged, shared and seen by
// listeners like a 6502 store.
#pragma once

#include <functional>
#include <memory>

#include "core/memory/memorycontrolblock.h"
#include "core/memory/memorymap.h"
#include "core/types/decalfont.h"
#include "core/types/ocamera.h"
#include "core/types/slotwords.h"
#include "core/types/textbuffer.h"

namespace ambrel::types {

class McbWords final : public WordBlock {
 public:
  explicit McbWords(memory::MemoryControlBlock mcb) : mcb_(std::move(mcb)) {}
  std::uint64_t Read(std::int64_t p) const override {
    return p >= 0 && p < Size() ? mcb_.Read(static_cast<int>(p)) : 0;
  }
  void Write(std::int64_t p, std::uint64_t v) override {
    if (p >= 0 && p < Size()) mcb_.Write(static_cast<int>(p), v);
  }
  std::int64_t Size() const override { return mcb_.Size(); }
  int Slot() const override { return mcb_.Index(); }
  memory::MemoryControlBlock& Block() { return mcb_; }

 private:
  memory::MemoryControlBlock mcb_;
};

class SlotWords final : public WordBlock {
 public:
  SlotWords(memory::MemoryMap& mm, int slot) : mm_(&mm), slot_(slot) {}
  std::uint64_t Read(std::int64_t p) const override;
  void Write(std::int64_t p, std::uint64_t v) override;
  std::int64_t Size() const override { return 0x100000; }
  int Slot() const override { return slot_; }
  void BlockWrite(std::int64_t p, std::span<const std::uint64_t> words) override;

 private:
  memory::MemoryMap* mm_;
  int slot_;
};

WordBlockPtr NewMcbWords(memory::MemoryControlBlock mcb);
WordBlockPtr NewSlotWords(memory::MemoryMap& mm, int slot);

// A control block over [start, start + length) of a slot, direct writes.
memory::MemoryControlBlock SlotRun(memory::MemoryMap& mm, int slot, int start, int length);

// The mirrors that stamp the filler into 0x30000 on every machine write to
// the main text page and into 0x30800 on writes to the auxiliary one.
void RegisterWriteMirrors(memory::MemoryMap& mm, int slot);

// A text buffer over a layer's control block: direct writes, the text-page
// mirrors registered, then as NewTextBufferMapped.
std::shared_ptr<TextBuffer> NewTextBufferMapped(bool linear, std::int64_t base, TextSize size,
                                                memory::MemoryControlBlock mcb,
                                                MemoryPublisher* publisher, bool keepScreen);

// The turtle's fonts: the slot's font list from the process settings and a
// loader (the video layers' `LoadFromFile`) for the files it names.
class SettingsFontSource final : public DecalFontSource {
 public:
  using Loader = std::function<Result<std::shared_ptr<DecalFont>>(const std::string&)>;
  explicit SettingsFontSource(Loader load) : load_(std::move(load)) {}
  std::vector<std::string> SlotFonts(int slot) const override;
  Result<std::shared_ptr<DecalFont>> LoadFromFile(const std::string& name) override {
    return load_ ? load_(name) : Result<std::shared_ptr<DecalFont>>(Error("NO SUCH FONT"));
  }

 private:
  Loader load_;
};

}  // namespace ambrel::types
