// The self-update's costs: a verified download (xz unpacked while it
// arrives, SHA-256 of the program) of 10 and 100 MB packages from the fake's
// update server on the loopback, with the process's peak memory beside it;
// and "STI" table pushes taken into a watched statement.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "api/client.h"
#include "api/database_state.h"
#include "testsupport/fake_service.h"
#include "update/update.h"

namespace {

namespace fs = std::filesystem;
using namespace ambrel;

struct NoScreen : update::Screen {
  void Clear() override {}
  void GotoXY(int, int) override {}
  void SetColors(int, int) override {}
  void PutStr(std::string_view) override {}
  void PutCells(int, int) override {}
  void FullRefresh() override {}
};

struct NoHost : update::Host {
  Error Start(const std::string&, const std::vector<std::string>&) override { return Error("not started"); }
  void Exit(int) override {}
};

// A program's bytes: this benchmark's own executable, repeated to the size.
std::string Program(std::size_t n) {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  const std::string self((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string s;
  s.reserve(n);
  while (s.size() < n) s.append(self, 0, std::min(self.size(), n - s.size()));
  return s;
}

std::string Xz(const std::string& data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t pos = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                          reinterpret_cast<uint8_t*>(out.data()), &pos, out.size());
  out.resize(pos);
  return out;
}

// The resident set's high-water mark (VmHWM), in KiB; ResetPeak starts it
// again from the current size.
long PeakKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}
long CurrentKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Each run fetches the signed checksum file, verifies it, then downloads,
// unpacks and digests the package and archives and replaces the file; the
// restart is refused on purpose, so that the run ends there.
void BM_VerifiedDownload(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  testsupport::FakeService fake("update-bench");
  std::string program = Program(size);
  const std::string route = "update/stable/linux/amd64/current/";
  fake.Put(route + "package.xz", Xz(program));
  fs::path dir = fs::temp_directory_path() / ("update-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  update::Config c;
  c.host = "127.0.0.1";
  c.port = std::to_string(fake.UpdatePort());
  c.platform = "linux/amd64";
  c.build = "202508200717";
  c.programFile = (dir / "ambrel").string();
  NoScreen screen;
  NoHost host;
  // A key of its own signs the checksum file.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  unsigned char* der = nullptr;
  int n = i2d_PUBKEY(key, &der);
  std::string b64(4 * ((n + 2) / 3) + 1, '\0');
  b64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), der, n));
  OPENSSL_free(der);
  c.publicKey = b64;
  const std::string sums = update::Sha256Hex(program) + "  ambrel\n";
  std::string sig(64, '\0');
  std::size_t len = 64;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                 reinterpret_cast<const unsigned char*>(sums.data()), sums.size());
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  fake.Put(route + "checksum.sha256", sums);
  fake.Put(route + "checksum.sha256.sig", sig);
  std::string().swap(program);
  ResetPeak();
  const long before = CurrentKiB();
  // The screen's fixed pauses (a second after the checksum, one after the
  // start) pass at once on the fake clock: the figure is the transfer's.
  tethra::FakeClock clock;
  for (auto _ : state) {
    std::ofstream(c.programFile) << "old";
    update::Updater u(c, screen, host, clock);
    auto o = u.DownloadVersion();
    // The start is refused on purpose: everything before it ran.
    if (o.error.message() != "not started") state.SkipWithError(o.error.message().c_str());
    fs::remove(dir / ("ambrel.202508200717"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["peak_growth_MiB"] = static_cast<double>(PeakKiB() - before) / 1024.0;
  fs::remove_all(dir);
}
BENCHMARK(BM_VerifiedDownload)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_STIPushes(benchmark::State& state) {
  tethra::FakeClock clock;
  api::Service service({}, clock);
  // A statement watching db.Scores, as a query leaves it.
  auto& db = service.database();
  {
    std::lock_guard lock(db.mu);
    db.watched["db.Scores"] = 1;
    db.rows[1];
  }
  tethra::TethraBundle b;
  b.ID = "STI";
  const std::string row = R"(db:Scores:{"name":"b","score":12345,"when":"2026-12-17"})";
  b.Payload.assign(row.begin(), row.end());
  std::int64_t n = 0;
  for (auto _ : state) {
    service.HandleSTI(b);
    if (++n % 50000 == 0) {
      state.PauseTiming();
      while (service.DBResultFetch(1).ok()) {
      }
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_STIPushes);

}  // namespace
