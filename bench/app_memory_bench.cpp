// The program's resident memory: the real executable with slot 0 alone,
// then with all ten slots shown, next to the goals (at most 120 MiB with
// one slot, at most 16 MiB more a slot). The program runs as a child on
// the display the benchmark is given (run under xvfb-run), with software
// GL, silent audio, a home folder of its own and the network offline;
// xdotool types Ctrl+Shift+2 ... Ctrl+Shift+0 as a user would. A figure is
// read once the slot's machine exists and the resident size has settled.
// Anonymous memory is the part the program allocates; the rest is mapped
// files (the executable and the GL driver's libraries). The software GL
// driver's own libraries (Mesa's and the LLVM it compiles shaders with,
// which a hardware driver does not load) are also given apart.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/process.h"

namespace {

using namespace ambrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kGoalOneSlotMiB = 120;
constexpr double kGoalPerSlotMiB = 16;

struct Resident {
  double total = 0, anonymous = 0;  // MiB
  double glDriver = 0;               // MiB of the GL driver's mapped libraries
};

// A slot's machine runs on threads of its own: the count tells that a
// shown slot got its machine.
int Threads(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  return 0;
}

// From the kernel's totals of the process's mappings.
Resident ReadResident(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Resident r;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Rss:")) r.total = std::stod(line.substr(4)) / 1024;
    if (line.starts_with("Anonymous:")) r.anonymous = std::stod(line.substr(10)) / 1024;
  }
  // Mapping by mapping: a header line names the file, an Rss line follows.
  std::ifstream maps("/proc/" + std::to_string(pid) + "/smaps");
  bool driver = false;
  for (std::string line; std::getline(maps, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
        line.find(' ') > line.find('-')) {
      driver = line.find("/dri/") != std::string::npos || line.find("libLLVM") != std::string::npos;
    } else if (driver && line.starts_with("Rss:")) {
      r.glDriver += std::stod(line.substr(4)) / 1024;
    }
  }
  return r;
}

// The program as a child; its output is read and dropped as it comes (a
// full socket would stall its writes).
class Program {
 public:
  Error Start(const fs::path& home) {
    // Its log (standard error) is left out of the benchmark's output.
    auto p = host::PipedProcess::Start(
        {"sh", "-c", "exec \"$@\" 2>/dev/null", "sh", "env", "HOME=" + home.string(),
         "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", AMBREL_PROGRAM, "-server",
         "127.0.0.1", "-port", "9"});
    if (!p) return p.error();
    child_ = std::move(*p);
    return Error();
  }
  int Pid() const { return child_->Pid(); }
  // Reads what has arrived, waiting at most waitMs; false once it ended.
  bool Pump(int waitMs) {
    std::array<std::uint8_t, 4096> buf;
    for (;;) {
      auto n = child_->Read(buf, waitMs);
      if (!n) return false;
      if (*n == 0) return true;
      waitMs = 0;
    }
  }

 private:
  std::unique_ptr<host::PipedProcess> child_;
};

// Waits until `done` holds, reading the program's output meanwhile.
template <typename F>
bool WaitFor(Program& p, std::chrono::seconds limit, F done) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (!p.Pump(100)) return false;
    if (done()) return true;
  }
  return false;
}

// Settled: the resident size moved less than 1 MiB over the last 2 s.
bool WaitSettled(Program& p) {
  double last = ReadResident(p.Pid()).total;
  auto since = Clock::now();
  return WaitFor(p, std::chrono::seconds(90), [&] {
    const double now = ReadResident(p.Pid()).total;
    if (now > last + 1 || now < last - 1) {
      last = now;
      since = Clock::now();
    }
    return Clock::now() - since >= std::chrono::seconds(2);
  });
}

std::string Output(const std::vector<std::string>& argv) {
  auto p = host::PipedProcess::Start(argv);
  if (!p) return "";
  std::string out;
  std::array<std::uint8_t, 256> buf;
  for (;;) {
    auto n = (*p)->Read(buf, 5000);
    if (!n || *n == 0) break;
    out.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  return out;
}

void BM_ResidentMemory(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no display for the program's window (run under xvfb-run)");
    return;
  }
  if (Output({"xdotool", "version"}).empty()) {
    state.SkipWithError("xdotool is needed to show the slots");
    return;
  }
  for (auto _ : state) {
    const fs::path home = fs::temp_directory_path() / ("ambrel-memory-" + std::to_string(::getpid()));
    fs::create_directories(home);
    Resident one, ten;
    std::string failure;
    {
      Program p;
      if (Error e = p.Start(home); e.failed()) failure = e.message();
      std::string window;
      if (failure.empty() && !WaitFor(p, std::chrono::seconds(120), [&] {
            window = Output({"xdotool", "search", "--onlyvisible", "--name", "^Ambrel$"});
            return !window.empty();
          }))
        failure = "the program's window did not open";
      if (failure.empty() && !WaitSettled(p)) failure = "slot 0 did not settle";
      window = window.substr(0, window.find('\n'));
      one = ReadResident(p.Pid());
      for (int slot = 1; slot <= 9 && failure.empty(); ++slot) {
        const std::string key = "ctrl+shift+" + std::to_string((slot + 1) % 10);
        const int before = Threads(p.Pid());
        // A key the window missed (it took the focus after the key went) is
        // sent again: showing a slot that is shown already changes nothing.
        bool shown = false;
        for (int tries = 0; tries < 6 && !shown; ++tries) {
          (void)Output({"xdotool", "windowfocus", "--sync", window});
          (void)Output({"xdotool", "key", key});
          shown = WaitFor(p, std::chrono::seconds(10), [&] { return Threads(p.Pid()) > before; });
        }
        if (!shown || !WaitSettled(p))
          failure = "slot " + std::to_string(slot) + " was not shown";
      }
      ten = ReadResident(p.Pid());
    }
    fs::remove_all(home);
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.counters["one_slot_MiB"] = one.total;
    state.counters["one_slot_goal_MiB"] = kGoalOneSlotMiB;
    state.counters["one_slot_anon_MiB"] = one.anonymous;
    state.counters["one_slot_gl_driver_MiB"] = one.glDriver;
    state.counters["per_slot_MiB"] = (ten.total - one.total) / 9;
    state.counters["per_slot_goal_MiB"] = kGoalPerSlotMiB;
    state.counters["ten_slots_MiB"] = ten.total;
    state.counters["ten_slots_anon_MiB"] = ten.anonymous;
  }
}
BENCHMARK(BM_ResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
