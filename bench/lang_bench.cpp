// Applesoft store speed: string assignments with garbage collection, and
// variable lookups.
#include <benchmark/benchmark.h>

#include "core/memory/memorymap.h"
#include "testsupport/memory.h"
#include "core/types/algorithm.h"
#include "core/types/variable.h"
#include "core/types/varmanager_msbin.h"

namespace {

using namespace ambrel;

struct Store {
  Store() : mm(memory::NewMemoryMap()) {
    testsupport::MapRAM(*mm, 0);
    store = std::make_unique<types::VarManagerMSBIN>(mm.get(), 0);
    store->UseCache = true;
    store->SetHiBound(38400);
    store->SetLoBound(2051);
  }
  types::Variable Var(const std::string& name, types::VariableType kind) {
    types::Variable v;
    v.Name = name;
    v.Map = store.get();
    v.Kind = kind;
    return v;
  }
  std::unique_ptr<memory::MemoryMap> mm;
  std::unique_ptr<types::VarManagerMSBIN> store;
};

// 10,000 assignments to a few string variables and a 100-element string
// array in a string space small enough that collections run regularly.
void BM_StringAssignments(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Store s;
    s.store->SetHiBound(2051 + 400 + 4000);
    auto arr = s.Var("z$", types::VariableType::STRING);
    (void)s.store->CreateStringIndexed("z$", {99}, "");
    types::Variable vars[] = {s.Var("a$", types::VariableType::STRING),
                              s.Var("b$", types::VariableType::STRING),
                              s.Var("c$", types::VariableType::STRING)};
    state.ResumeTiming();
    for (int i = 0; i < 10000; ++i) {
      std::string text(static_cast<std::size_t>(1 + i % 20), static_cast<char>('A' + i % 26));
      if (i % 4 == 3) {
        (void)arr.SetContentByIndex({i % 100}, text);
      } else {
        (void)vars[i % 3].SetContentScalar(text);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_StringAssignments)->Unit(benchmark::kMillisecond);

// Reads of one of 50 float variables by name (cached lookups).
void BM_VariableLookups(benchmark::State& state) {
  Store s;
  std::vector<types::Variable> vars;
  for (int i = 0; i < 50; ++i) {
    std::string name = {static_cast<char>('A' + i / 10), static_cast<char>('0' + i % 10)};
    vars.push_back(s.Var(name, types::VariableType::FLOAT));
    (void)vars.back().SetContentScalar(std::to_string(i));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    auto v = s.store->GetValue(vars[i++ % vars.size()].Name);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VariableLookups);

// The program listing and its checksum, as recorded when a program clears.
void BM_ListingChecksum(benchmark::State& state) {
  types::Algorithm a;
  for (int n = 10; n <= 2000; n += 10) {
    types::Line l;
    types::Statement st;
    st.Push(types::NewToken(types::TokenType::KEYWORD, "PRINT"));
    st.Push(types::NewToken(types::TokenType::STRING, "HELLO"));
    l.Push(st);
    a.Put(n, l);
  }
  for (auto _ : state) benchmark::DoNotOptimize(a.Checksum());
}
BENCHMARK(BM_ListingChecksum);

}  // namespace
