// The two tables and the two step tables, joined from the groups of
// opcodes that the exec_group_*.cpp sources instantiate (see exec.h).
#include <cstddef>
#include <utility>

#include "core/hardware/cpu/mos6502/exec.h"

namespace ambrel::mos6502 {

namespace {

// Builds the step and instruction tables of both chips once, on first use, from four groups of 64
// opcodes that together cover all 256. The step tables are handed out as references into this
// static object. The instruction tables are built anew on each call, by joining its routines with
// the row data and the disassembly fetch routines.
const ExecEntries& Entries() {
  static const ExecEntries kEntries = [] {
    ExecEntries e;
    FillExecGroup<0x00>(e);
    FillExecGroup<0x40>(e);
    FillExecGroup<0x80>(e);
    FillExecGroup<0xC0>(e);
    return e;
  }();
  return kEntries;
}

template <bool Cmos, std::size_t Opcode>
constexpr MODE FetchFor() {
  constexpr const OpRow& R = RowFor<Cmos, Opcode>();
  return &Exec::Fetch<R.mode, R.pagecycle>;
}

template <bool Cmos, std::size_t... Is>
constexpr std::array<MODE, 256> FetchOf(std::index_sequence<Is...>) {
  return {FetchFor<Cmos, Is>()...};
}

template <bool Cmos, std::size_t... Is>
constexpr std::array<const OpRow*, 256> RowsOf(std::index_sequence<Is...>) {
  return {&RowFor<Cmos, Is>()...};
}

Op6502 EntryFrom(const OpRow& r, OP exec, MODE fetch) {
  Op6502 e;
  e.Opcode = r.opcode;
  // An undefined opcode keeps only its number; the other fields stay at their defaults.
  if (r.instr == Instr::kNone) return e;
  e.Description = r.desc;
  e.AddressingMode = r.label;
  e.Bytes = r.bytes;
  e.Cycles = r.cycles;
  // This is the row's own mode, which disassembly tests for kRel; the routine in exec may run with
  // another, since ExecMode turns a two-byte implied NOP into kImm.
  e.FetchMode = r.mode;
  e.Fetch = fetch;
  e.Execute = exec;
  return e;
}

template <bool Cmos>
OpTable TableOf(const std::array<OP, 256>& ops) {
  static constexpr auto kRows = RowsOf<Cmos>(std::make_index_sequence<256>());
  static constexpr auto kFetch = FetchOf<Cmos>(std::make_index_sequence<256>());
  OpTable t;
  for (std::size_t i = 0; i < 256; ++i) t[i] = EntryFrom(*kRows[i], ops[i], kFetch[i]);
  return t;
}

}  // namespace

const StepTable& NmosSteps() { return Entries().nmos_steps; }

const StepTable& CmosSteps() { return Entries().cmos_steps; }

OpTable NmosTable() { return TableOf<false>(Entries().nmos_ops); }

OpTable CmosTable() { return TableOf<true>(Entries().cmos_ops); }

}  // namespace ambrel::mos6502
