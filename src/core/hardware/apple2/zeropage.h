// The zero-page shim: the device over a slot's page $00-$FF. While the
// slot's zero-page shim switch is on (the slot runs one of the program's
// interpreters), reads and writes of the Apple II text-window, cursor and
// graphics-page variables go to the interpreter's state through the slot
// handle; every other address, and every address while the switch is off,
// is plain memory.
//
// The cursor column (CH, $24) reads relative to the window but writes
// absolute, as the interpreter's cursor does.
#pragma once

#include <cstdint>

#include "core/memory/mmu.h"

namespace ambrel::interfaces {
class Interpretable;
}

namespace ambrel::apple2 {

// The interpreter state the shim reads and writes, in columns and rows of
// the current font (the text helpers implement it for a slot).
class ZeroPageState {
 public:
  virtual ~ZeroPageState() = default;
  virtual int LeftMargin() = 0;
  virtual void SetLeftMargin(int v) = 0;
  virtual int Width() = 0;
  virtual void SetWidth(int v) = 0;
  virtual int TopMargin() = 0;
  virtual void SetTopMargin(int v) = 0;
  virtual int BottomMargin() = 0;
  virtual void SetBottomMargin(int v) = 0;
  virtual int CursorColumn() = 0;     // relative to the window's left edge
  virtual void SetCursorColumn(int v) = 0;  // absolute, clamped to the window
  virtual int CursorRow() = 0;
  virtual void SetCursorRow(int v) = 0;
  virtual int LineAddress() = 0;  // text-page address of the cursor's row
  virtual int Attribute() = 0;    // 1 normal, 2 inverse, 4 flashing
  virtual void SetAttribute(int a) = 0;
  virtual int CollisionCount() = 0;
  virtual void SetCollisionCount(int v) = 0;
  virtual std::uint32_t Random() = 0;
};

class Apple2ZeroPage final : public memory::MappedRegion {
 public:
  // `state` may be null: then the shim has nothing to follow and the page
  // is plain memory whatever the switch says.
  Apple2ZeroPage(memory::MemoryMap& mm, int globalBase, int base, interfaces::Interpretable& e,
                 ZeroPageState* state);
  memory::Word RelativeRead(int offset) override;
  void RelativeWrite(int offset, memory::Word value) override;
  void Done() override {}

 private:
  bool On() const;
  interfaces::Interpretable* e_;
  ZeroPageState* state_;
  int slot_;
};

}  // namespace ambrel::apple2
