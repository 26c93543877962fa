// The handle of one slot's interpreter, used by every dialect, command,
// function, card, support routine, editor, debugger and the processor core.
//
// The processor core relies on: the slot index and the memory map, the
// state (1 while a stored program runs, 9 while the slot runs machine code),
// the slot's machine, blocking while another task has stopped the
// interpreter, moving the wait deadline (on the child interpreter when one
// is attached), feeding the paste buffer, and recording jumps.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/types/entity_state.h"

namespace ambrel::memory {
class MemoryMap;
}

namespace ambrel::interfaces {

class VM;

class Interpretable {
 public:
  virtual ~Interpretable() = default;

  // The slot index, 0 to 9.
  virtual int GetMemIndex() = 0;
  // The process's memory map.
  virtual memory::MemoryMap* GetMemoryMap() = 0;
  virtual types::EntityState GetState() = 0;
  // The slot's machine.
  virtual interfaces::VM* VM() = 0;
  // Blocks while another task has stopped the interpreter; true when it had
  // to wait.
  virtual bool WaitForWorld() = 0;
  // Moves the time until which the interpreter waits later by `d`.
  virtual void WaitAdd(std::chrono::nanoseconds d) = 0;
  // Feeds the next paste-buffer character when the machine is ready for one.
  virtual void PBPaste() = 0;
  // Records a jump or subroutine call in the running recording, if any.
  virtual void PostJumpEvent(std::int64_t from, std::int64_t to,
                             const std::string& kind) = 0;
};

}  // namespace ambrel::interfaces
