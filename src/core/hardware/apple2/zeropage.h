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
#include <memory>
#include <random>

#include "core/hardware/apple2helpers/role_set.h"
#include "core/memory/mmu.h"
#include "core/settings/slot_config.h"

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

// The state over the slot's selected text layer, its hi-res collision
// count and a random source of its own: what a slot running one of the
// program's interpreters shows.
class TextZeroPage final : public ZeroPageState {
 public:
  explicit TextZeroPage(const apple2helpers::Display& e);
  int LeftMargin() override;
  void SetLeftMargin(int v) override;
  int Width() override;
  void SetWidth(int v) override;
  int TopMargin() override;
  void SetTopMargin(int v) override;
  int BottomMargin() override;
  void SetBottomMargin(int v) override;
  int CursorColumn() override;
  void SetCursorColumn(int v) override;
  int CursorRow() override;
  void SetCursorRow(int v) override;
  int LineAddress() override;
  int Attribute() override;
  void SetAttribute(int a) override;
  int CollisionCount() override;
  void SetCollisionCount(int v) override;
  std::uint32_t Random() override;

 private:
  apple2helpers::Display e_;
  std::mt19937 random_;
};

class Apple2ZeroPage final : public memory::MappedRegion {
 public:
  // With a null `state` the shim follows the slot's own text layer
  // (TextZeroPage). `on` is the slot's shim switch, flipped while it runs.
  Apple2ZeroPage(memory::MemoryMap& mm, int globalBase, int base, const apple2helpers::Console& e,
                 ZeroPageState* state, std::shared_ptr<settings::WatchedSwitch> on);
  memory::Word RelativeRead(int offset) override;
  void RelativeWrite(int offset, memory::Word value) override;
  void Done() override {}
  // With the switch off the page is the slot's RAM words: the memory unit
  // then lists them as a plain page, and follows the switch's flips.
  PlainWhileOff PlainWhenOff() override;

 private:
  bool On() const;
  apple2helpers::Console e_;
  std::unique_ptr<ZeroPageState> own_;
  ZeroPageState* state_;
  int slot_;
  std::shared_ptr<settings::WatchedSwitch> on_;
};

}  // namespace ambrel::apple2
