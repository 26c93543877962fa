// What one machine configuration costs beside another, both running the
// same RAM program unpaced: the part of the tested machine's time per
// emulated cycle the reference machine does not spend (SharePercent).
//
// Two machines of one map differ in more than their configuration: where
// their state lies on the heap and in the caches, and which of them ran
// just before. Now and then one machine of a process runs some 15 % slower
// than its twins, and two machines alone read a few per cent apart. So the
// method carries its own control and cancels what it can:
// - ten machines are built, five of each configuration in the order
//   T R R T T R R T T R (map slots 0-9), so the build order and the slots
//   weigh on both sides alike;
// - every iteration runs a slice of 100,000 instructions on each of them,
//   starting one machine further on each time, so each runs after every
//   other equally often; a slice is timed in the thread's processor time,
//   so a loaded host's waits stay out;
// - each side's figure is the median of its five machines' time per cycle,
//   so one or two slow ones do not move it;
// - the control then builds all ten of the tested configuration and reads
//   them by the same formula, as many iterations again: what it reads is
//   the method's own error, and a share no larger than it is no cost.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/factory.h"
#include "core/hardware/machinespec.h"
#include "core/memory/memorymap.h"
#include "testsupport/slot_handle.h"
#include "clocks.h"
#include "unpaced_run.h"
#include "utils/error.h"

namespace ambrel::bench {

struct MachineShare {
  double SharePercent = 0;         // the tested machine's cost beyond the reference
  double ControlSharePercent = 0;  // the same formula over identical machines
  double TestedHz = 0, ReferenceHz = 0;
};

namespace machine_share {

struct Running {
  testsupport::SlotHandle slot;
  hardware::Machine machine;
  std::int64_t cycles = 0;
  double seconds = 0;

  Running(memory::MemoryMap* mm, int index) : slot(mm, index) {}
  // Built, the program at $0300 and run there until the first frames have
  // been composed and published.
  Error Start(const hardware::MachineSpec& spec, const std::vector<std::uint8_t>& code) {
    auto m = hardware::BuildMachineFromSpec(slot, spec);
    if (!m) return m.error();
    machine = std::move(*m);
    auto* cpu = machine.CPU;
    cpu->MachineMode = true;
    cpu->Init();
    auto& mm = *slot.GetMemoryMap();
    for (size_t i = 0; i < code.size(); ++i)
      mm.WriteInterpreterMemory(slot.GetMemIndex(), 0x300 + static_cast<int>(i), code[i]);
    cpu->PC = 0x300;
    for (int i = 0; i < 200000; ++i) cpu->FetchExecute();
    return {};
  }
  [[gnu::noinline]] void Slice() {
    auto* cpu = machine.CPU;
    const std::int64_t start = cpu->GlobalCycles;
    const double t0 = ThreadSeconds();
    for (int i = 0; i < 100000; ++i) cpu->FetchExecute();
    seconds += ThreadSeconds() - t0;
    cycles += cpu->GlobalCycles - start;
  }
  double SecondsPerCycle() const { return cycles > 0 ? seconds / static_cast<double>(cycles) : 0; }
};

inline constexpr int kMachines = 10;
// Which of the ten the tested configuration takes in the test.
inline constexpr std::array<bool, kMachines> kTested{true, false, false, true,  true,
                                                     false, false, true, true, false};

// The ten machines, built from `tested` where `sides` is true and from
// `reference` elsewhere; `check` may refuse a machine.
class Set {
 public:
  template <class Check>
  Error Build(memory::MemoryMap& mm, const hardware::MachineSpec& tested,
              const hardware::MachineSpec& reference, const std::array<bool, kMachines>& sides,
              const std::vector<std::uint8_t>& code, Check& check) {
    // A slot's handle outlives its machine: the next build retires the
    // devices through it.
    first_ = 0;
    for (int i = 0; i < kMachines; ++i) {
      const bool t = sides[static_cast<size_t>(i)];
      if (static_cast<int>(runs_.size()) == i) runs_.push_back(std::make_unique<Running>(&mm, i));
      Running& r = *runs_[static_cast<size_t>(i)];
      r.cycles = 0;
      r.seconds = 0;
      if (Error err = r.Start(t ? tested : reference, code)) return err;
      if (Error err = check(r.machine, t)) return err;
    }
    return {};
  }
  // One slice on each machine, the first one further on each time.
  void Iterate() {
    for (int k = 0; k < kMachines; ++k)
      runs_[static_cast<size_t>((first_ + k) % kMachines)]->Slice();
    first_ = (first_ + 1) % kMachines;
  }
  // The median time per cycle of the machines on one side of kTested.
  double MedianSecondsPerCycle(bool side) const {
    std::vector<double> v;
    for (int i = 0; i < kMachines; ++i)
      if (kTested[static_cast<size_t>(i)] == side)
        v.push_back(runs_[static_cast<size_t>(i)]->SecondsPerCycle());
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  // The part of the kTested side's time per cycle the other does not spend.
  double SharePercent() const {
    const double t = MedianSecondsPerCycle(true), r = MedianSecondsPerCycle(false);
    return t > 0 ? 100.0 * (t - r) / t : 0;
  }
  // The machines retire their devices while their handles live.
  ~Set() {
    for (auto& r : runs_) hardware::RetireDevices(*r->slot.GetMemoryMap(), r->slot.GetMemIndex());
  }

 private:
  std::vector<std::unique_ptr<Running>> runs_;
  int first_ = 0;
};

}  // namespace machine_share

// Runs the state's iterations over the test's machines, then as many over
// the control's (map slots 0-9, the serial mode of each left as the caller
// set it). Fails when a machine cannot be built or `check` refuses one (it
// is told whether the machine is of the tested configuration).
template <class Check>
Result<MachineShare> MeasureMachineShare(benchmark::State& state,
                                         const hardware::MachineSpec& tested,
                                         const hardware::MachineSpec& reference,
                                         const std::vector<std::uint8_t>& code, Check check) {
  using machine_share::kMachines;
  memory::MemoryMap mm;
  machine_share::Set set;  // goes before the map that holds its memory
  if (Error err = set.Build(mm, tested, reference, machine_share::kTested, code, check)) return err;
  for (auto _ : state) set.Iterate();
  MachineShare out;
  out.SharePercent = set.SharePercent();
  const double t = set.MedianSecondsPerCycle(true), r = set.MedianSecondsPerCycle(false);
  out.TestedHz = t > 0 ? 1.0 / t : 0;
  out.ReferenceHz = r > 0 ? 1.0 / r : 0;
  std::array<bool, kMachines> allTested;
  allTested.fill(true);
  if (Error err = set.Build(mm, tested, reference, allTested, code, check)) return err;
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) set.Iterate();
  out.ControlSharePercent = set.SharePercent();
  return out;
}

}  // namespace ambrel::bench
