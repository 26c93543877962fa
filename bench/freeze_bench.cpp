// Freeze snapshots of a full slot: capture and save (`NewFreezeState` +
// `SaveToBytes`) and load and restore (`LoadFromBytes` + `Apply`) of a
// slot built from the //e profile with its 64K of RAM holding a program
// and its screens drawn, with both drives empty and with a disk in each
// (one sector image kept as nibbles, one WOZ). Reported: milliseconds per
// operation and the snapshot's size. Goal: each under 200 ms on one core.
#include <benchmark/benchmark.h>

#include "core/hardware/apple2/diskii.h"
#include "core/hardware/factory.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interpreter/interpreter_test.h"
#include "freeze/freezestate.h"

namespace {

using ambrel::freeze::FreezeState;
using ambrel::interpreter::testing::Slot;

// Every layer a //e's video switches reach, on their own words.
void InstallAllLayers(ambrel::interpreter::VM& vm) {
  namespace types = ambrel::types;
  auto words = types::NewSlotWords(vm.Memory(), vm.Index());
  std::vector<std::unique_ptr<types::LayerSpecMapped>> hud, gfx;
  int i = 0;
  for (const char* id : {"TEXT", "TXT2", "MONI", "OOSD"}) {
    auto d = std::make_unique<types::LayerSpecMapped>(types::NewLayerSpecMapped(words, false, i++));
    d->SetID(id);
    d->Control = types::NewTextBufferMapped(false, 0x400, 5, std::make_shared<types::WordVector>(4096),
                                            nullptr, false);
    hud.push_back(std::move(d));
  }
  i = 0;
  for (const char* id : {"LOGR", "LGR2", "DLGR", "DLG2", "HGR1", "HGR2", "DHR1", "DHR2", "XGR1",
                         "XGR2", "SHR1", "VCTR", "CUBE"}) {
    auto d = std::make_unique<types::LayerSpecMapped>(types::NewLayerSpecMapped(words, true, i++));
    d->SetID(id);
    gfx.push_back(std::move(d));
  }
  vm.SetLayers(std::move(hud), std::move(gfx));
}

struct Machine {
  Machine(int slot, bool disks) : s(slot) {
    InstallAllLayers(*s.vm);
    auto m = ambrel::hardware::BuildMachine(s.E(), "apple2e-en.yaml");
    if (!m) throw std::runtime_error(m.error().message());
    machine = std::move(*m);
    // The slot runs its firmware, not an interpreter.
    machine.CPU->SetHalted(false);
    // Program-like contents: a repeating instruction pattern over main RAM.
    for (int a = 0x800; a < 0xC000; ++a) {
      s.mm.WriteInterpreterMemory(slot, a, static_cast<std::uint8_t>((a * 37) ^ (a >> 5)));
    }
    if (!disks || !machine.Chip) return;
    for (auto& card : machine.Chip->cards) {
      if (auto* d = dynamic_cast<ambrel::apple2::IOCardDiskII*>(card.get())) {
        std::vector<std::uint8_t> dsk(143360);
        for (std::size_t i = 0; i < dsk.size(); ++i) dsk[i] = static_cast<std::uint8_t>(i * 13);
        d->InsertHelperBin(0, dsk, "work.dsk");
        d->InsertHelperBin(1, {}, "");
      }
    }
  }
  Slot s;
  ambrel::hardware::Machine machine;
};

void BM_FreezeSave(benchmark::State& state) {
  Machine m(2, state.range(0) != 0);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = ambrel::freeze::NewFreezeState(m.s.E(), false).SaveToBytes();
    bytes = out ? out->size() : 0;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FreezeSave)->Arg(0)->Arg(1)->ArgName("disks")->Unit(benchmark::kMillisecond);

void BM_FreezeRestore(benchmark::State& state) {
  Machine from(2, state.range(0) != 0), to(3, false);
  auto bytes = ambrel::freeze::NewFreezeState(from.s.E(), false).SaveToBytes();
  if (!bytes) {
    state.SkipWithError(bytes.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    FreezeState st;
    if (auto err = st.LoadFromBytes(*bytes); err) state.SkipWithError(err.message().c_str());
    if (auto err = st.Apply(to.s.E()); err) state.SkipWithError(err.message().c_str());
  }
  state.counters["bytes"] = static_cast<double>(bytes->size());
}
BENCHMARK(BM_FreezeRestore)->Arg(0)->Arg(1)->ArgName("disks")->Unit(benchmark::kMillisecond);

}  // namespace
