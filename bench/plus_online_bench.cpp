// The online commands' costs: `@system.getkey` round trips through a
// program against the fake service on the loopback (goal 5,000 a second on
// one core), `@db.fetch` of 10,000 rows into an array (goal 500,000
// formatted fields a second) and the report list's text for 1,000 reports
// (goal: within one 60 Hz frame, 16.7 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "api/client.h"
#include "api/database_state.h"
#include "core/dialect/applesoft/fake_interpreter_test.h"
#include "core/dialect/plus_registrar.h"
#include "core/plus/online.h"
#include "core/plus/plus.h"
#include "core/plus/reports.h"
#include "testsupport/fake_service.h"

namespace {

using namespace ambrel;
using applesoft::testing::FakeInterpreter;

const bool kInstalled = (dialect::SetPlusRegistrar(&plus::RegisterFunctions), true);

api::OnlineSettings To(int port) {
  api::OnlineSettings s;
  s.host = "127.0.0.1";
  s.port = std::to_string(port);
  s.systemSession = std::string(32, 'S');
  return s;
}

// A slot that runs its program unthrottled.
struct FastSlot : FakeInterpreter {
  FastSlot() {
    d->SetThrottle(1e9f);
    maxSteps = 1'000'000'000;
  }
};

void BM_GetKeyRoundTrips(benchmark::State& state) {
  testsupport::FakeService fake("plus-bench-keys", {"--system-session", std::string(32, 'S')});
  api::Service online(To(fake.Port()));
  if (online.NetworkInit("127.0.0.1")) state.SkipWithError("no fake service");
  plus::online::UseService(&online);
  FastSlot e;
  e.Type({"@system.setkey{\"k\",\"v\"}", "10 FOR I = 1 TO 200", "20 V$ = @system.getkey{\"k\"}", "30 NEXT"});
  long trips = 0;
  for (auto _ : state) {
    e.Type({"RUN"});
    trips += 200;
  }
  state.SetItemsProcessed(trips);
  state.counters["goal_items_per_second"] = 5000;
  plus::online::UseService(nullptr);
}
BENCHMARK(BM_GetKeyRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 rows of three fields waiting on statement 1.
void QueueRows(api::Service& online) {
  auto& db = online.database();
  std::lock_guard lock(db.mu);
  for (int i = 0; i < 10000; ++i)
    db.Add(1, "{\"name\":\"player" + std::to_string(i) + "\",\"score\":" + std::to_string(i * 1000) +
                  ",\"when\":1.5e9}");
}

void BM_FetchRows(benchmark::State& state) {
  api::Service online;
  plus::online::UseService(&online);
  FastSlot e;
  e.Type({"DIM R$(3)", "10 FOR I = 1 TO 10000", "20 F = @db.fetch{1,\"name,score,when\",\"R$\"}", "30 NEXT"});
  long fields = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QueueRows(online);
    state.ResumeTiming();
    e.Type({"RUN"});
    fields += 30000;
  }
  state.SetItemsProcessed(fields);
  state.counters["goal_items_per_second"] = 500'000;
  plus::online::UseService(nullptr);
}
BENCHMARK(BM_FetchRows)->Unit(benchmark::kMillisecond);

// The same rows fetched by calling the command as the evaluator calls it:
// the command's own cost, without the program's loop around it.
void BM_FetchCall(benchmark::State& state) {
  api::Service online;
  plus::online::UseService(&online);
  FastSlot e;
  e.Type({"DIM R$(3)"});
  auto f = e.d->PlusFunctions.GetFunctionByNameContext("", "@db.fetch{").function;
  f->SetEntity(&e);
  // The arguments as the evaluator hands them over: evaluated, no commas.
  types::TokenList args;
  args.Push(types::NewToken(types::TokenType::NUMBER, "1"));
  args.Push(types::NewToken(types::TokenType::STRING, "name,score,when"));
  args.Push(types::NewToken(types::TokenType::STRING, "R$"));
  long fields = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QueueRows(online);
    state.ResumeTiming();
    for (int i = 0; i < 10000; ++i) {
      types::TokenList copy = args;
      if (Error err = f->FunctionExecute(&copy)) {
        static std::string why;
        why = "@db.fetch failed: " + err.message();
        return state.SkipWithError(why.c_str());
      }
    }
    fields += 30000;
  }
  if (e.Print("R$(1)") != "player9999" || e.Print("R$(2)") != "9.999e+06")
    return state.SkipWithError("the last row did not arrive");
  state.SetItemsProcessed(fields);
  state.counters["goal_items_per_second"] = 500'000;
  plus::online::UseService(nullptr);
}
BENCHMARK(BM_FetchCall)->Unit(benchmark::kMillisecond);

void BM_ListText1000Reports(benchmark::State& state) {
  std::vector<filerecord::BugReport> list(1000);
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].DefectID = static_cast<std::int64_t>(i + 1);
    list[i].State = filerecord::BugState::Open;
    list[i].Assigned = "bob";
    list[i].Summary = "report number " + std::to_string(i);
    list[i].Comments.resize(i % 4);
  }
  for (auto _ : state) benchmark::DoNotOptimize(plus::reports::ListText(list));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ListText1000Reports)->Unit(benchmark::kMicrosecond);

}  // namespace
