// A slot's control registers: the flags through which menus, the scheduler
// and the interpreter ask a slot to halt, restart, interrupt or show its
// menu, the command redirect, the state words, and SlotReset, which restores
// the registers' defaults. A view is the map's reference only
// (`ControlView(mm).IntSetSlotRestart(slot, 1)`).
#pragma once

#include "core/memory/memorymap.h"

namespace ambrel::memory {

class ControlView {
 public:
  explicit ControlView(MemoryMap& mm) : mm_(mm) {}

  // Flags keep the value's low byte; any non-zero value is set.
  void IntSetSlotHalt(int slot, Word v);
  bool IntGetSlotHalt(int slot);
  void IntSetUppercaseOnly(int slot, bool on);
  bool IntGetUppercaseOnly(int slot);
  void IntSetHelpInterrupt(int slot, Word v);
  bool IntGetHelpInterrupt(int slot);
  void IntSetSlotInterrupt(int slot, Word v);
  bool IntGetSlotInterrupt(int slot);
  void IntSetSlotRestart(int slot, Word v);
  bool IntGetSlotRestart(int slot);
  void IntSetCPUHalt(int slot, Word v);
  bool IntGetCPUHalt(int slot);
  void IntSetCPUBreak(int slot, Word v);
  bool IntGetCPUBreak(int slot);
  void IntSetSlotMenu(int slot, Word v);
  bool IntGetSlotMenu(int slot);
  void IntSetTargetSlot(int slot, int target);  // -1: no redirection
  int IntGetTargetSlot(int slot);               // -1 when none
  void IntSetActiveState(int slot, Word v);
  Word IntGetActiveState(int slot);
  void IntSetProcessorState(int slot, Word v);
  Word IntGetProcessorState(int slot);
  void IntSetZeroPageState(int slot, Word v);
  Word IntGetZeroPageState(int slot);
  void IntSetPDState(int slot, Word v);
  Word IntGetPDState(int slot);
  void IntSetLogMode(int slot, Word v);
  Word IntGetLogMode(int slot);
  // Restores the slot's register defaults and the renderer's records.
  void SlotReset(int slot);

 private:
  MemoryMap& mm_;
};

}  // namespace ambrel::memory
