// The per-slot registry of processor cores: the one owner that creates a
// slot's core on first use and hands out the same core afterwards.
//
// A new core has A = X = Y = 0, PC $FFEE, SP $01F8 and P $34, the slot as
// its memory index, the interpreter's memory map as its bus, and the given
// clock rate at warp 1. "6502" makes an NMOS core; "65C02", any other or an
// empty model a 65C02. Safe to call from any task.
//
// Not here: the DOS hook bytes and native routines that the Apple II
// system routines install around a call from BASIC.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ambrel::interfaces {
class ProcessorHost;
}

namespace ambrel::mos6502 {

class Core6502;

// The core of the interpreter's slot, created on first use. For the
// machine's own task: the pointer lives until the slot is rebuilt.
Core6502* GetCPU(interfaces::ProcessorHost& interp, const std::string& model = "65C02",
                 std::int64_t base_speed = 1020484);
// Drops the slot's core (the machine is torn down); the next GetCPU makes
// a new one.
void DropCPU(int slot);
// The slot's core, kept alive while held, or none; never makes one. For
// threads other than the machine's (the debugger, the control, MCP and
// settings hosts): a rebuild drops the core at any time, and one looked up
// through GetCPU may then be gone. A core made from such a thread would
// miss the machine's model and be bound to the interpreter the caller
// holds, so a slot without one answers that it has no machine yet.
std::shared_ptr<Core6502> HeldCPU(int slot);
// Whether the slot's cores tell their jumps to their host (see
// Core6502::TellJumps): the slot's core now and every core made for the
// slot later (RUN makes one) until it is turned off. From any task.
void TellJumps(int slot, bool on);

}  // namespace ambrel::mos6502
