// What an attached debugger asks a core to look out for, and how the core
// tells it. The core tests every instruction it runs against the watch
// published to it and calls its watcher only where the watch may hit, where
// it stops running on, or when a state was asked for; a machine running
// under the debugger pays a few loads per instruction and makes no call and
// no allocation while nothing is hit. The watch is a filter: a call may be
// made where the debugger then finds nothing, never the reverse.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

namespace ambrel::mos6502 {

class Core6502;

struct DebugWatch {
  // Addresses where an instruction's end (the new PC), a read or a write
  // may hit.
  std::bitset<65536> pc, read, write;
  // A condition that may hold at any address (registers only, a value only).
  bool everyInstruction = false, everyRead = false, everyWrite = false;
  // Opcodes the debugger pauses before (BRK, undocumented ones), and
  // whether there is any.
  std::array<bool, 256> stopBefore{};
  bool anyStop = false;
};

enum class WatchEvent : int {
  // After an instruction: the watch may hit at the new PC, the core does
  // not run on (paused, stepping), or a state was asked for.
  kInstruction,
  // The instruction's last read, or a write as it is made.
  kRead,
  kWrite,
  // The core found itself paused before an instruction (once a pause).
  kPaused,
};

class DebugWatcher {
 public:
  virtual ~DebugWatcher() = default;
  // On the core's task; the address and value of the access (the new PC
  // and the opcode run after an instruction, the PC and the opcode ahead
  // before an opcode the watch stops at, the PC when paused).
  virtual void Watched(Core6502& cpu, WatchEvent event, int address, int value) = 0;
};

}  // namespace ambrel::mos6502
