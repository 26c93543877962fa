// Memory sharing between instances: how many changes per second reach a
// follower over loopback, how long one change takes from the host's write to
// the follower, and the cost of the encodings on the way.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "core/memory/memorymap.h"
#include "core/sharing/share_batch.h"
#include "core/sharing/share_service.h"
#include "encoding/ffpak/ffpak.h"
#include "encoding/mempak/mempak.h"
#include "relaymint/client/rmclient.h"

namespace {

using namespace ambrel;
using namespace std::chrono_literals;

// Freeze hands back an empty vector and the other calls do nothing, so the service gets a control
// object with no machine behind it.
class NoControl : public memory::ShareControl {
 public:
  std::vector<std::uint8_t> Freeze(int) override { return {}; }
  void Halt(int) override {}
  void InjectCommands(int, const std::string&) override {}
  void ResumeTheWorld(int) override {}
  void StopTheWorld(int) override {}
};

// A shared slot 0 and one follower that counts the records it receives.
class Link {
 public:
  // Returns only once the service counts a connection, so a benchmark's first write already has a
  // follower. The port is polled before that because the follower's address is built from it.
  Link() {
    svc_ = std::make_shared<sharing::RelayShareService>(*mm_, std::map<std::string, std::string>{});
    svc_->SetListenHost("127.0.0.1");
    svc_->Start(std::make_shared<NoControl>(), *mm_, 0, 0);
    while (svc_->Port() == 0) std::this_thread::sleep_for(1ms);
    follower_.Host = "127.0.0.1";
    follower_.Service = ":" + std::to_string(svc_->Port());
    follower_.Name = "bench";
    follower_.CustomHandler['B'] = [this](client::RMClient&, const std::vector<std::uint8_t>& m) {
      // A batch adds its number of records, not one, so the count compares directly with the
      // number of writes; one that fails to decode adds nothing.
      auto r = sharing::DecodeBatch(m);
      if (r.ok()) received_.fetch_add(r->size(), std::memory_order_relaxed);
    };
    thread_ = std::thread([this] {
      while (!done_.load(std::memory_order_relaxed) && follower_.Do()) {
      }
    });
    while (svc_->Connections() == 0) std::this_thread::sleep_for(1ms);
  }
  // The flag is read between calls of Do(), so the join waits for the current call to return; the
  // service stops only after the follower's thread has ended.
  ~Link() {
    done_.store(true, std::memory_order_relaxed);
    thread_.join();
    svc_->Stop();
  }
  memory::MemoryMap& Map() { return *mm_; }
  std::uint64_t Received() const { return received_.load(std::memory_order_relaxed); }
  // The count is never reset, so n is a total since construction, not a number of new records.
  void WaitFor(std::uint64_t n) const {
    while (Received() < n) std::this_thread::yield();
  }

 private:
  // Declared before svc_, which is built on *mm_, so the map is destroyed after this reference to
  // the service.
  std::unique_ptr<memory::MemoryMap> mm_ = memory::NewMemoryMap();
  std::shared_ptr<sharing::RelayShareService> svc_;
  client::RMClient follower_;
  std::atomic<std::uint64_t> received_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

void BM_ShareThroughput(benchmark::State& state) {
  Link link;
  const int n = static_cast<int>(state.range(0));
  std::uint64_t expected = 0;
  memory::Word v = 1;
  for (auto _ : state) {
    // With n = 10000 the addresses run from 0x30000 to 0x3270F without repeating; the mask would
    // wrap them after 32768 writes.
    for (int i = 0; i < n; ++i) link.Map().WriteGlobal(0, 0x30000 + (i & 0x7FFF), v++);
    expected += n;
    link.WaitFor(expected);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(expected));
  state.SetLabel("changes host to follower");
}
BENCHMARK(BM_ShareThroughput)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ShareLatency(benchmark::State& state) {
  Link link;
  std::uint64_t expected = 0;
  memory::Word v = 1;
  for (auto _ : state) {
    // Only one change is under way at a time, so an iteration's time is one whole trip, polling
    // included.
    link.Map().WriteGlobal(0, 0x30000, v++);
    link.WaitFor(++expected);
  }
  state.SetLabel("one change, write to arrival");
}
BENCHMARK(BM_ShareLatency)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MempakEncodeDecode(benchmark::State& state) {
  std::vector<std::uint8_t> buf;
  std::int64_t a = 0x30000;
  for (auto _ : state) {
    buf.clear();
    mempak::EncodeTo(a, 0xC1 + a, false, buf);
    benchmark::DoNotOptimize(mempak::Decode(buf));
    // After 0xFFFFF the address goes on from 0.
    a = (a + 1) & 0xFFFFF;
  }
}
BENCHMARK(BM_MempakEncodeDecode);

void BM_EncodeBlockOfTextPage(benchmark::State& state) {
  std::vector<memory::Word> words(1024);
  // The values cycle through 0xA0 to 0xC7, repeating every 40 words.
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = 0xA0 + (i % 40);
  for (auto _ : state) benchmark::DoNotOptimize(mempak::EncodeBlock(0x400, words));
  state.SetBytesProcessed(state.iterations() * 1024 * 8);
}
BENCHMARK(BM_EncodeBlockOfTextPage);

void BM_FFPack(benchmark::State& state) {
  std::vector<std::uint8_t> data(64 * 1024);
  // The cast keeps i * 7 modulo 256, so i = 37 gives 3, and each byte value occurs 256 times in
  // the 64 KiB.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  for (auto _ : state) benchmark::DoNotOptimize(ffpak::FFUnpack(ffpak::FFPack(data)));
  // Each iteration packs and unpacks, but its bytes are counted once.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_FFPack);

}  // namespace
