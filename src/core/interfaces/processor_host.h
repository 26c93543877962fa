// What the processor core needs of the slot it runs in, per instruction:
// the slot index and memory map, the state (1 while a stored program runs,
// 9 while the slot runs machine code), the slot's machine, blocking while
// another task has stopped the slot, moving the wait deadline, feeding the
// paste buffer and recording jumps. Every operation here must be given:
// the other roles have neutral defaults, these have none.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/types/entity_state.h"

namespace ambrel::memory {
class MemoryMap;
}

namespace ambrel::interfaces {

class VM;

class ProcessorHost {
 public:
  virtual ~ProcessorHost() = default;

  // The slot index, 0 to 9.
  virtual int GetMemIndex() = 0;
  // The process's memory map.
  virtual memory::MemoryMap* GetMemoryMap() = 0;
  // The slot's machine.
  virtual interfaces::VM* VM() = 0;
  // The run state (the child's, when one is attached).
  virtual types::EntityState GetState() = 0;
  // Moves the time until which the interpreter waits later by `d` (the
  // child's, when one is attached).
  virtual void WaitAdd(std::chrono::nanoseconds d) = 0;
  // Blocks while another task has stopped the interpreter; true when it had
  // to wait.
  virtual bool WaitForWorld() = 0;
  // Feeds the next paste-buffer character when the machine is ready for one.
  virtual void PBPaste() = 0;
  // Records a jump or subroutine call in the running recording, if any.
  // The kind ("JMP", "JSR") is a view: the processor reports every jump,
  // and a view of a literal costs it nothing.
  virtual void PostJumpEvent(std::int64_t from, std::int64_t to, std::string_view kind) = 0;
};

}  // namespace ambrel::interfaces
