// The least handle of a slot for tests and benchmarks that build devices or
// whole machines on a memory map: it answers the memory map and the slot
// index, every other call keeps the stub's neutral default.
#pragma once

#include "core/interfaces/interpretable_stub.h"

namespace ambrel::testsupport {

class SlotHandle : public interfaces::InterpretableStub {
 public:
  explicit SlotHandle(memory::MemoryMap* mm, int slot = 0) : mm_(mm), slot_(slot) {}
  int GetMemIndex() override { return slot_; }
  memory::MemoryMap* GetMemoryMap() override { return mm_; }
  runestring::RuneString GetPasteBuffer() override { return paste; }

  // The text waiting to be pasted into the slot.
  runestring::RuneString paste;

 private:
  memory::MemoryMap* mm_;
  int slot_;
};

}  // namespace ambrel::testsupport
