// The online client's costs: a /local read with no client, with a client
// whose link is dead and with a live one (the table choice asks the
// connection on every call), one request's round trip to the fake service
// on the loopback, and reads of 64 KiB cache entries (goal 10,000 a second).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>

#include "api/client.h"
#include "files/files.h"
#include "files/network/cache.h"
#include "files/network/mounts.h"
#include "testsupport/fake_service.h"

namespace {

namespace fs = std::filesystem;
using namespace ambrel;

struct Folder {
  fs::path path = fs::temp_directory_path() / ("online-bench-" + std::to_string(::getpid()));
  Folder() {
    fs::create_directories(path / "user");
    std::ofstream(path / "user" / "hello.bas") << "10 PRINT \"HELLO\"\n";
  }
  ~Folder() { fs::remove_all(path); }
};

void ReadLocal(benchmark::State& state, api::Service* online) {
  Folder folder;
  files::FileSystem files((folder.path / "user").string());
  if (online) {
    auto cache = std::make_shared<files::network::Cache>((folder.path / "cache").string(),
                                                         [] { return std::string("system"); });
    files::network::InstallOnline(files, *online, cache);
  }
  for (auto _ : state) {
    auto r = files.ReadBytesViaProvider("/local", "hello.bas");
    if (r.error) state.SkipWithError(r.error.message().c_str());
    benchmark::DoNotOptimize(r);
  }
}

api::OnlineSettings To(int port) {
  api::OnlineSettings s;
  s.host = "127.0.0.1";
  s.port = std::to_string(port);
  return s;
}

void BM_ReadLocalNoClient(benchmark::State& state) { ReadLocal(state, nullptr); }
BENCHMARK(BM_ReadLocalNoClient);

void BM_ReadLocalDeadClient(benchmark::State& state) {
  // A port nothing listens on: the dial is refused, the link stays dead.
  int port = 0;
  {
    testsupport::FakeService gone("online-bench-gone");
    port = gone.Port();
  }
  api::Service online(To(port));
  (void)online.NetworkInit("127.0.0.1");
  ReadLocal(state, &online);
}
BENCHMARK(BM_ReadLocalDeadClient);

void BM_ReadLocalLiveClient(benchmark::State& state) {
  testsupport::FakeService fake("online-bench-live");
  api::Service online(To(fake.Port()));
  if (online.NetworkInit("127.0.0.1")) state.SkipWithError("no fake service");
  ReadLocal(state, &online);
}
BENCHMARK(BM_ReadLocalLiveClient);

void BM_RoundTrip(benchmark::State& state) {
  testsupport::FakeService fake("online-bench-trip");
  fake.Put("system/x", "x");
  api::Service online(To(fake.Port()));
  if (online.NetworkInit("127.0.0.1")) state.SkipWithError("no fake service");
  auto c = online.Current();
  for (auto _ : state) {
    auto [yes, err] = c->ExistsCustomFile("SEF", "", "", "x");
    if (err || !yes) state.SkipWithError("exists failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTrip)->UseRealTime();

// Reads of a settled entry: the cache digests an entry file once per state
// of it, so the entry is written once, and read from two seconds on.
void BM_CacheRead64K(benchmark::State& state) {
  static Folder folder;
  static files::network::Cache cache((folder.path / "cache").string(), [] { return std::string("system"); });
  static const bool settled = [] {
    files::network::FileRecord r;
    r.FilePath = "games";
    r.FileName = "big.bin";
    r.Content.assign(64 * 1024, 0x5A);
    (void)cache.Put("system", r);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    return true;
  }();
  benchmark::DoNotOptimize(settled);
  for (auto _ : state) {
    auto got = cache.Get("system", "games/big.bin");
    if (got.error) state.SkipWithError(got.error.message().c_str());
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheRead64K);

}  // namespace
