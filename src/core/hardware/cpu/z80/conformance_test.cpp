// The published Z80 suites: the single-instruction cases compared register
// by register (MEMPTR, Q, the LD A,I/R and EI marks included), byte by byte
// and T-state by T-state on the bus, and the two instruction exercisers run
// as CP/M programs until every group has printed its verdict.
//
// Under the sanitizers a chosen part runs (every fourth case file, and the
// exerciser groups named in kSanitizedGroups); a build without them runs
// everything (ctest -L conformance on the Release test build).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/hardware/cpu/z80/step.h"
#include "core/hardware/cpu/z80/z80.h"
#include "fmt/format.h"
#include "utils/compress.h"
#include "testsupport/conformance.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define AMBREL_Z80_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports its sanitizers through __has_feature, and the test sits in an #if of its own
// because a preprocessor without that operator could not parse the call, even behind a defined()
// check on the same line.
#define AMBREL_Z80_SANITIZED 1
#endif
#endif
#ifndef AMBREL_Z80_SANITIZED
// The macro is 0 here, not left undefined, because the tests use it as an ordinary value in if and
// ?: expressions.
#define AMBREL_Z80_SANITIZED 0
#endif

namespace ambrel::z80 {
namespace {

// Reads the whole file as bytes before unpacking it; binary mode keeps line-ending translation
// from altering the packed data.
std::string ReadGzip(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  const std::vector<std::uint8_t> packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto bytes = utils::UnGZIPBytes(packed);
  return std::string(bytes.begin(), bytes.end());
}

// One T-state on the bus as the cases record it.
struct BusState {
  // -1 stands for a JSON null in the case, a T-state in which that bus carries nothing; a real
  // address or byte is never negative.
  int address = -1, data = -1;
  // Four fixed positions, for read, write, memory and I/O, with a dash where the signal is idle:
  // "r-m-" is a memory read and "-w-i" a port write. They are compared as text, so the spelling
  // must match the case files exactly.
  std::string marks;
  bool operator==(const BusState& o) const {
    return address == o.address && data == o.data && marks == o.marks;
  }
};
std::string Show(const BusState& s) {
  return fmt::Sprintf("[%s %s %s]", s.address < 0 ? "-" : fmt::Sprintf("%04x", s.address),
                      s.data < 0 ? "-" : fmt::Sprintf("%02x", s.data), s.marks);
}

// Memory and ports that expand every accessor call into its T-states.
class Recorder final : public MemoryAccessor, public PortAccessor {
 public:
  // Not owned. It must be set before the first step through the virtual accessors, which
  // dereference it; the template forms get the processor as an argument instead.
  Z80* cpu = nullptr;
  // A full 64K, so that every 16-bit address is a valid index without a check.
  std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(65536, 0);
  // One entry for each T-state. Compare holds both this length and the processor's tstates against
  // the case's cycle count, so the accessors must keep the two in step.
  std::vector<BusState> bus;
  std::vector<std::tuple<int, int, char>> ports;
  std::vector<std::pair<int, int>> port_values;  // port reads: what to answer

  // Each timed call both as the processor built against this class calls
  // it (taking the processor as its instructions see it) and virtually.
  template <class Z>
  void Idle(Z& z, std::uint16_t a, int n) {
    // The address stays on the bus with no strobe for n T-states, and the clock moves by the same
    // n. The _loop forms pass t * n, so 5 waits of 1 add five entries.
    for (int k = 0; k < n; ++k) bus.push_back({a, -1, "----"});
    z.tstates += n;
  }
  // Adds time but no bus entries. ReadByteInternal does the reverse, four entries and no time, so
  // an opcode fetch balances only when it is charged 4 T-states here.
  template <class Z>
  void ContendRead(Z& z, std::uint16_t, int t) { z.tstates += t; }
  template <class Z>
  void ContendReadNoMreq(Z& z, std::uint16_t a, int t) { Idle(z, a, t); }
  template <class Z>
  void ContendReadNoMreq_loop(Z& z, std::uint16_t a, int t, int n) { Idle(z, a, t * n); }
  template <class Z>
  void ContendWriteNoMreq(Z& z, std::uint16_t a, int t) { Idle(z, a, t); }
  template <class Z>
  void ContendWriteNoMreq_loop(Z& z, std::uint16_t a, int t, int n) { Idle(z, a, t * n); }
  template <class Z>
  std::uint8_t ReadByte(Z& z, std::uint16_t a) {
    // Three T-states: address alone, then the read strobe, then the data after the strobe has
    // gone.
    bus.push_back({a, -1, "----"});
    bus.push_back({a, -1, "r-m-"});
    bus.push_back({a, ram[a], "----"});
    z.tstates += 3;
    return ram[a];
  }
  template <class Z>
  std::uint8_t ReadByteInternal(Z& z, std::uint16_t a) {
    int ir = z.i << 8 | z.R();
    bus.push_back({a, -1, "----"});
    bus.push_back({a, -1, "r-m-"});
    // The opcode byte appears together with the refresh address, not with the address it was
    // fetched from.
    bus.push_back({ir, ram[a], "----"});
    bus.push_back({ir, -1, "----"});
    return ram[a];
  }
  template <class Z>
  void WriteByte(Z& z, std::uint16_t a, std::uint8_t v) {
    // Unlike a read, a write shows its data in the middle T-state, together with the strobe.
    bus.push_back({a, -1, "----"});
    bus.push_back({a, v, "-wm-"});
    bus.push_back({a, -1, "----"});
    z.tstates += 3;
    ram[a] = v;
  }
  template <class Z>
  void ContendPortPreio(Z& z, std::uint16_t p) {
    bus.push_back({p, -1, "----"});
    z.tstates += 1;
  }
  template <class Z>
  void ContendPortPostio(Z& z, std::uint16_t p) {
    // The direction and value come from the latest port access, so ReadPort or WritePort must have
    // run before this call; back() on an empty list is undefined. With the one T-state of
    // ContendPortPreio a port access takes four.
    auto [port, value, dir] = ports.back();
    (void)port;
    if (dir == 'r') {
      bus.push_back({p, -1, "----"});
      bus.push_back({p, -1, "r--i"});
      bus.push_back({p, value, "----"});
    } else {
      bus.push_back({p, -1, "----"});
      bus.push_back({p, value, "-w-i"});
      bus.push_back({p, -1, "----"});
    }
    z.tstates += 3;
  }
  // The virtual overrides pass *cpu to the template of the same name, so both ways of calling
  // share one recording and can differ only in how the processor reaches them.
  void ContendRead(std::uint16_t a, int t) override { ContendRead(*cpu, a, t); }
  void ContendReadNoMreq(std::uint16_t a, int t) override { ContendReadNoMreq(*cpu, a, t); }
  void ContendReadNoMreq_loop(std::uint16_t a, int t, int n) override { ContendReadNoMreq_loop(*cpu, a, t, n); }
  void ContendWriteNoMreq(std::uint16_t a, int t) override { ContendWriteNoMreq(*cpu, a, t); }
  void ContendWriteNoMreq_loop(std::uint16_t a, int t, int n) override { ContendWriteNoMreq_loop(*cpu, a, t, n); }
  std::uint8_t ReadByte(std::uint16_t a) override { return ReadByte(*cpu, a); }
  std::uint8_t ReadByteInternal(std::uint16_t a) override { return ReadByteInternal(*cpu, a); }
  void WriteByte(std::uint16_t a, std::uint8_t v) override { WriteByte(*cpu, a, v); }
  void ContendPortPreio(std::uint16_t p) override { ContendPortPreio(*cpu, p); }
  void ContendPortPostio(std::uint16_t p) override { ContendPortPostio(*cpu, p); }
  std::uint8_t ReadPort(std::uint16_t p) override {
    // A port the case does not list reads as FFh. The loop does not stop at a match, so of two
    // entries for one port the later one answers.
    int v = 0xFF;
    for (auto& [port, value] : port_values)
      if (port == p) v = value;
    ports.emplace_back(p, v, 'r');
    return std::uint8_t(v);
  }
  void WritePort(std::uint16_t p, std::uint8_t v) override { ports.emplace_back(p, v, 'w'); }
};

// Loads registers and internal marks only. The T-state counter is not touched, and Compare takes
// it as the length of the one step, so the processor must be new.
void SetState(Z80& z, const nlohmann::json& s) {
  z.pc = s["pc"];
  z.sp = s["sp"];
  z.a = s["a"], z.b = s["b"], z.c = s["c"], z.d = s["d"];
  z.e = s["e"], z.f = s["f"], z.h = s["h"], z.l = s["l"];
  z.i = s["i"];
  z.SetR(std::uint8_t(s["r"].get<int>()));
  z.SetIX(s["ix"]);
  z.SetIY(s["iy"]);
  z.SetAF_(s["af_"]);
  z.SetBC_(s["bc_"]);
  z.SetDE_(s["de_"]);
  z.SetHL_(s["hl_"]);
  z.wz = s["wz"];
  z.im = s["im"];
  z.iff1 = s["iff1"].get<int>() != 0;
  z.iff2 = s["iff2"].get<int>() != 0;
  z.trail.ei_delay = s["ei"].get<int>() != 0;
  z.trail.p_ld_air = s["p"].get<int>() != 0;
  z.trail.q = s["q"];
}

// The differences between the processor and a case's final state.
std::string Compare(const Z80& z, const Recorder& m, const nlohmann::json& c) {
  const auto& s = c["final"];
  std::string diff;
  // The name serves as both the JSON key and the label in the report. Differences are appended
  // without stopping, so one run shows every register that is off; flags held as bool compare as 0
  // or 1.
  auto check = [&](const char* name, int got) {
    int want = s[name];
    if (got != want) diff += fmt::Sprintf(" %s=%04x (want %04x)", name, got, want);
  };
  check("pc", z.pc);
  check("sp", z.sp);
  check("a", z.a);
  check("b", z.b);
  check("c", z.c);
  check("d", z.d);
  check("e", z.e);
  check("f", z.f);
  check("h", z.h);
  check("l", z.l);
  check("i", z.i);
  check("r", z.R());
  check("ix", z.IX());
  check("iy", z.IY());
  check("af_", z.AF_());
  check("bc_", z.BC_());
  check("de_", z.DE_());
  check("hl_", z.HL_());
  check("wz", z.wz);
  check("im", z.im);
  check("iff1", z.iff1);
  check("iff2", z.iff2);
  check("ei", z.trail.ei_delay);
  check("p", z.trail.p_ld_air);
  check("q", z.trail.q);
  // Only the cells the case lists are looked at. A write to another address still shows up, as an
  // entry in the bus comparison below.
  for (const auto& cell : s["ram"]) {
    int a = cell[0], v = cell[1];
    if (m.ram[std::size_t(a)] != v) diff += fmt::Sprintf(" ram[%04x]=%02x (want %02x)", a, m.ram[std::size_t(a)], v);
  }
  const auto& cycles = c["cycles"];
  if (z.tstates != std::int64_t(cycles.size()))
    diff += fmt::Sprintf(" tstates=%d (want %d)", int(z.tstates), int(cycles.size()));
  // Only the common length is walked, and the first mismatch ends the walk, since one slipped
  // T-state would make the rest differ too. A difference in length is reported separately.
  std::size_t n = std::min(cycles.size(), m.bus.size());
  for (std::size_t k = 0; k < n; ++k) {
    BusState want{cycles[k][0].is_null() ? -1 : cycles[k][0].get<int>(),
                  cycles[k][1].is_null() ? -1 : cycles[k][1].get<int>(), cycles[k][2]};
    if (!(m.bus[k] == want)) {
      diff += fmt::Sprintf(" bus T%d %s (want %s)", int(k), Show(m.bus[k]), Show(want));
      break;
    }
  }
  if (m.bus.size() != cycles.size())
    diff += fmt::Sprintf(" bus has %d T-states (want %d)", int(m.bus.size()), int(cycles.size()));
  if (c.contains("ports")) {
    std::size_t k = 0;
    for (const auto& p : c["ports"]) {
      std::tuple<int, int, char> want{p[0].get<int>(), p[1].get<int>(),
                                      p[2].get<std::string>()[0]};
      // The size test comes first, so a missing access counts as a difference and is not read past
      // the end.
      if (k >= m.ports.size() || m.ports[k] != want) {
        diff += fmt::Sprintf(" port access %d differs", int(k));
        break;
      }
      ++k;
    }
  }
  return diff;
}

TEST(ConformanceZ80SingleStep, EveryCasePasses) {
  AMBREL_CONFORMANCE_DIR_OR_SKIP(dir);
  std::filesystem::path cases = dir / "z80" / "singlestep" / "v1";
  ASSERT_TRUE(std::filesystem::is_directory(cases)) << cases;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(cases))
    if (e.path().string().ends_with(".json.gz")) files.push_back(e.path());
  // Directory order is unspecified; sorting makes the sanitizer build pick the same files on every
  // run.
  std::sort(files.begin(), files.end());
  // An incomplete set of case files fails here and does not pass with little tested.
  ASSERT_GT(files.size(), 1000u);
  int failed_files = 0, run = 0;
  for (std::size_t fi = 0; fi < files.size(); ++fi) {
    // Keeps indexes 0, 4, 8 and so on of the sorted list.
    if (AMBREL_Z80_SANITIZED && fi % 4 != 0) continue;
    auto doc = nlohmann::json::parse(ReadGzip(files[fi]));
    int fails = 0;
    std::string first;
    for (const auto& c : doc) {
      // Through the virtual accessors, and with the processor built
      // against the recorder's own class.
      for (bool direct : {false, true}) {
        // A new recorder and processor for each run, because RAM, bus log, port log and T-state
        // count must all start clean.
        Recorder m;
        Z80 z(&m, &m);
        if (direct) z.UseAccessors(&m, &m);
        m.cpu = &z;
        SetState(z, c["initial"]);
        for (const auto& cell : c["initial"]["ram"]) m.ram[cell[0].get<std::size_t>()] = cell[1];
        // Only reads become answers for ReadPort; the expected writes are checked afterwards by
        // Compare.
        if (c.contains("ports"))
          for (const auto& p : c["ports"])
            if (p[2] == "r") m.port_values.emplace_back(p[0].get<int>(), p[1].get<int>());
        z.Step();
        std::string diff = Compare(z, m, c);
        // The increment sits behind the empty test, so a passing run does not count, and only the
        // first failure's text is kept.
        if (!diff.empty() && fails++ == 0)
          first = c["name"].get<std::string>() + (direct ? " (direct):" : ":") + diff;
      }
      ++run;
    }
    if (fails) {
      ++failed_files;
      ADD_FAILURE() << files[fi].filename() << ": " << fails << " cases fail; first " << first;
    }
  }
  EXPECT_EQ(failed_files, 0) << run << " cases run";
  // A floor on the number of cases, so that files that parse but hold few cases cannot pass.
  EXPECT_GE(run, AMBREL_Z80_SANITIZED ? 50'000 : 300'000);
}

// --- the exercisers

struct ZexResult {
  std::string output;
  // Set only when the program jumps to address 0; it stays false when the step limit runs out.
  bool finished = false;
};

// Runs a CP/M program at $0100 with the two console calls answered at $0005;
// `groups`, when not empty, keeps only those entries of the exerciser's
// table of tests (at $013A), in that order.
ZexResult RunCpm(const std::vector<std::uint8_t>& image, const std::vector<int>& groups) {
  FlatMemory m;
  Z80 z(&m, &m);
  m.cpu_ = &z;
  std::copy(image.begin(), image.end(), m.ram + 0x100);
  if (!groups.empty()) {
    // The table is copied first because the chosen entries are written over its start. Entries are
    // two bytes: group 11 lies at 13Ah + 22 = 150h and, when chosen first, moves to 13Ah. The copy
    // holds 80 entries, so a group number must be below 80.
    std::vector<std::uint8_t> table(m.ram + 0x13A, m.ram + 0x13A + 2 * 80);
    std::size_t at = 0x13A;
    for (int g : groups) {
      m.ram[at++] = table[std::size_t(2 * g)];
      m.ram[at++] = table[std::size_t(2 * g + 1)];
    }
    // A zero word ends the table, so the exerciser stops after the chosen groups.
    m.ram[at++] = 0;
    m.ram[at++] = 0;
  }
  // C9h is RET: once the call is served, the next step executes it and returns to the program.
  m.ram[5] = 0xC9;  // the BDOS entry, served below
  m.ram[6] = 0x00;  // top of memory for the program's stack
  m.ram[7] = 0xF0;
  z.pc = 0x100;
  z.sp = 0xF000;
  ZexResult res;
  // The limit ends a program that never exits; it exceeds 32 bits, hence the 64-bit counter.
  for (std::int64_t n = 0; n < 20'000'000'000; ++n) {
    // Checked before the step, so each arrival at 5 is served once. C selects the call: 2 prints
    // the character in E, 9 prints from DE up to a "$".
    if (z.pc == 5) {
      if (z.c == 2) {
        res.output += char(z.e);
      } else if (z.c == 9) {
        for (std::uint16_t a = z.DE(); m.ram[a] != '$'; ++a) res.output += char(m.ram[a]);
      }
    } else if (z.pc == 0) {
      res.finished = true;
      break;
    }
    z.Step();
  }
  return res;
}

std::vector<std::uint8_t> ReadBinary(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

// Groups cheap enough for a sanitizer build: cpi, daa, inc bc, ld (nnnn),hl, ld r,n, ldi, neg, rld.
const std::vector<int> kSanitizedGroups = {11, 12, 15, 33, 43, 54, 56, 57};

void RunExerciser(const char* name) {
  AMBREL_CONFORMANCE_DIR_OR_SKIP(dir);
  auto image = ReadBinary(dir / "z80" / "zex" / name);
  // ReadBinary gives an empty vector for a file it cannot open, so a missing program is caught
  // here.
  ASSERT_FALSE(image.empty()) << name;
  std::vector<int> groups;
  if (AMBREL_Z80_SANITIZED) groups = kSanitizedGroups;
  ZexResult r = RunCpm(image, groups);
  ASSERT_TRUE(r.finished) << r.output;
  std::size_t oks = 0, at = 0;
  while ((at = r.output.find("OK", at)) != std::string::npos) ++oks, at += 2;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
  // A full run must print 67 verdicts, a chosen part one for each group. Counting them catches a
  // group that was skipped without an error.
  EXPECT_EQ(oks, groups.empty() ? 67u : groups.size()) << r.output;
}

// zexdoc leaves the undocumented flag bits out of its checksums, while zexall includes them.
TEST(ConformanceZ80Zex, ZexdocPrintsOkForEveryGroup) { RunExerciser("zexdoc.com"); }
TEST(ConformanceZ80Zex, ZexallPrintsOkForEveryGroup) { RunExerciser("zexall.com"); }

}  // namespace
}  // namespace ambrel::z80
