// The published processor suites: the functional test programs run to their
// success loops, and the single-instruction cases compared register by
// register, byte by byte and cycle by cycle.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/ram_machine.h"
#include "core/interfaces/countable.h"
#include "fmt/format.h"
#include "testsupport/conformance.h"

namespace ambrel::mos6502 {
namespace {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

// Runs a functional test image from $0400 on a RAM machine of the memory
// map until it loops on one address, and gives that address.
// `skip_from`/`skip_to` jump over one section of the program.
std::int64_t RunFunctional(Core6502& core, const std::vector<std::uint8_t>& image,
                           std::int64_t skip_from = -1, std::int64_t skip_to = -1) {
  RamMachine machine;
  machine.Load(0, image);
  machine.Attach(core);
  core.PC = 0x0400;
  core.MachineMode = true;
  core.Init();
  for (std::int64_t i = 0; i < 200'000'000; ++i) {
    if (core.PC == skip_from) core.PC = skip_to;
    std::int64_t pc = core.PC;
    core.FetchExecute();
    if (core.PC == pc) return pc;
  }
  return -1;
}

TEST(ConformanceFunctional, Nmos6502ReachesSuccessLoop) {
  AMBREL_CONFORMANCE_DIR_OR_SKIP(dir);
  auto mem = ReadFile(dir / "functional" / "6502_functional_test.bin");
  ASSERT_EQ(mem.size(), 65536u);
  auto core = Core6502::NewCore6502(0, 0, 0, 0x400, 0, 0xFF);
  std::int64_t end = RunFunctional(*core, mem);
  EXPECT_EQ(end, 0x3469) << fmt::Sprintf("trapped at $%.4X", end);
}

// A device whose bound moves by an irregular step at each of its full
// cycles; it notes the count of each, in a running hash.
class IrregularDevice final : public interfaces::Countable {
 public:
  void Increment(std::int64_t n) override {
    calls = calls * 1000003 + count;
    count += n;
    step = (step * 7 + 3) % 23;
    until.store(count + step, std::memory_order_relaxed);
  }
  void AdjustClock(std::int64_t) override {}
  std::string ImA() override { return "irregular"; }
  QuietCount Quiet() override { return {&count, &until}; }
  std::int64_t count = 0, step = 1;
  std::uint64_t calls = 0;
  std::atomic<std::int64_t> until{1};
};

// The functional tests' first instructions, once step by step and once in
// batches of changing sizes: the same registers, memory, cycle count and
// device calls on the same cycles.
TEST(ConformanceFunctional, BatchesRunAsTheSteps) {
  AMBREL_CONFORMANCE_DIR_OR_SKIP(dir);
  for (const bool cmos : {false, true}) {
    SCOPED_TRACE(cmos ? "65C02" : "6502");
    auto image = ReadFile(dir / "functional" / (cmos ? "65C02_extended_opcodes_test.bin" : "6502_functional_test.bin"));
    ASSERT_EQ(image.size(), 65536u);
    if (cmos) {
      // JMP $1654 over the no-operation section, as RunFunctional steps
      // over it.
      image[0x0C04] = 0x4C;
      image[0x0C05] = 0x54;
      image[0x0C06] = 0x16;
    }
    constexpr std::int64_t kInstructions = 3'000'000;
    struct Run {
      RamMachine machine;
      IrregularDevice device;
      std::unique_ptr<Core6502> core;
    };
    auto start = [&](Run& r) {
      r.machine.Load(0, image);
      r.core = cmos ? Core6502::NewCore65C02(0, 0, 0, 0x400, 0, 0xFF) : Core6502::NewCore6502(0, 0, 0, 0x400, 0, 0xFF);
      r.machine.Attach(*r.core);
      r.core->SetIO(&r.device);
      r.core->MachineMode = true;
      r.core->Init();
    };
    Run steps, batches;
    start(steps);
    for (std::int64_t i = 0; i < kInstructions; ++i) steps.core->FetchExecute();
    start(batches);
    int size = 1;
    for (std::int64_t left = kInstructions; left > 0;) {
      int ran = 0;
      batches.core->RunBatch(static_cast<int>(std::min<std::int64_t>(size, left)), std::numeric_limits<std::int64_t>::max(), ran);
      ASSERT_GT(ran, 0);
      left -= ran;
      size = size % 101 + 1;
    }
    const Core6502& a = *steps.core;
    const Core6502& b = *batches.core;
    EXPECT_EQ(b.PC, a.PC);
    EXPECT_EQ(b.A, a.A);
    EXPECT_EQ(b.X, a.X);
    EXPECT_EQ(b.Y, a.Y);
    EXPECT_EQ(b.P, a.P);
    EXPECT_EQ(b.SP, a.SP);
    EXPECT_EQ(b.GlobalCycles, a.GlobalCycles);
    EXPECT_EQ(batches.device.count, b.GlobalCycles);
    EXPECT_EQ(batches.device.calls, steps.device.calls);
    bool same = true;
    for (int addr = 0; addr < 0x10000; ++addr) same = same && steps.machine.Byte(addr) == batches.machine.Byte(addr);
    EXPECT_TRUE(same);
  }
}

TEST(ConformanceFunctional, Cmos65C02ExtendedReachesSuccessLoop) {
  AMBREL_CONFORMANCE_DIR_OR_SKIP(dir);
  auto mem = ReadFile(dir / "functional" / "65C02_extended_opcodes_test.bin");
  ASSERT_EQ(mem.size(), 65536u);
  auto core = Core6502::NewCore65C02(0, 0, 0, 0x400, 0, 0xFF);
  // The no-operation section ($0C04-$1653) checks that every unused opcode
  // is a no-operation of its length; this 65C02 keeps the NMOS routines in
  // columns 3 and B and on $CB and $DB, so the run steps over that section
  // and checks every other instruction, Rockwell and WDC bit instructions
  // included.
  std::int64_t end = RunFunctional(*core, mem, 0x0C04, 0x1654);
  EXPECT_EQ(end, 0x24F1) << fmt::Sprintf("trapped at $%.4X", end);
}

// --- single-instruction cases

struct CpuState {
  int pc = 0, s = 0, a = 0, x = 0, y = 0, p = 0;
  std::vector<std::pair<int, int>> ram;
};

struct Case {
  std::string name;
  CpuState initial, final;
  std::vector<BusAccess> cycles;
};

// Reads the compact case files (see the data folder's README).
std::vector<Case> ReadCases(const std::filesystem::path& p) {
  std::vector<std::uint8_t> d = ReadFile(p);
  std::vector<Case> out;
  std::size_t i = 0;
  auto byte = [&]() -> int { return i < d.size() ? d[i++] : 0; };
  auto word = [&]() -> int {
    int hi = byte();
    return (hi << 8) | byte();
  };
  auto state = [&](CpuState& s) {
    s.pc = word();
    s.s = byte();
    s.a = byte();
    s.x = byte();
    s.y = byte();
    s.p = byte();
    int n = byte();
    for (int k = 0; k < n; ++k) {
      int addr = word();
      s.ram.emplace_back(addr, byte());
    }
  };
  while (i + 10 <= d.size()) {
    Case c;
    c.name = std::string(reinterpret_cast<const char*>(&d[i]));
    i += 10;
    state(c.initial);
    state(c.final);
    int n = byte();
    for (int k = 0; k < n; ++k) {
      int addr = word();
      int value = byte();
      c.cycles.push_back({static_cast<std::uint16_t>(addr), static_cast<std::uint8_t>(value),
                          byte() == 'w'});
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Opcodes whose cases are not compared, with the reason: the halting
// opcodes, which run as no-operations here.
struct Known {
  std::vector<int> opcodes;
  const char* reason;
};

const std::vector<Known> kNmosSkipped = {
    {{0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2},
     "halts the chip; a one-byte, two-cycle no-operation here"},
};

// Undocumented and undefined opcodes whose results this emulator defines
// differently from the chips; their cases are run and must differ from the
// suite only where listed here.
const std::vector<Known> kNmosDiffers = {
    {{0x03, 0x07, 0x0F, 0x13, 0x17, 0x1B, 0x1F, 0x23, 0x27, 0x2F, 0x33, 0x37, 0x3B, 0x3F,
      0x43, 0x47, 0x4F, 0x53, 0x57, 0x5B, 0x5F, 0x63, 0x67, 0x6F, 0x73, 0x77, 0x7B, 0x7F,
      0xC3, 0xC7, 0xCF, 0xD3, 0xD7, 0xDB, 0xDF, 0xE3, 0xE7, 0xEF, 0xF3, 0xF7, 0xFB, 0xFF},
     "SLO RLA SRE RRA DCP INS: read once and write once, no unchanged write-back and no "
     "dummy read on indexing; SLO stores A OR the shifted byte"},
    {{0x04, 0x14, 0x34, 0x44, 0x54, 0x64, 0x74, 0xD4, 0xF4},
     "two-byte no-operations read as immediates (the chip reads zero page)"},
    {{0x1C, 0x3C, 0x5C, 0x7C, 0xDC, 0xFC},
     "three-byte no-operations make no data read (the chip reads abs,X)"},
    {{0x4B, 0x6B, 0x9B, 0x9C, 0x9E, 0xAB, 0xBB, 0xEB},
     "undefined here: the core halts with code 5"},
    {{0x8B}, "AXA: A = X AND operand"},
    {{0x93}, "SXA (zp),Y: stores A AND X"},
    {{0x9F}, "SAX abs,Y: stores A AND X AND (high byte + 1), with a page cycle but no dummy read"},
    {{0xA3, 0xA7, 0xAF, 0xB3, 0xB7, 0xBF}, "LXA: reads the operand twice, A from the first read"},
    {{0xCB}, "SBX: X = X - operand - 1"},
};

const std::vector<Known> kCmosDiffers = {
    {{0x44, 0x54, 0xD4, 0xF4}, "two-byte no-operations read as immediates (the chip reads zero page)"},
    {{0x5C, 0xDC, 0xFC}, "three-byte no-operations take three cycles (the chip takes more)"},
};

// Opcodes whose final state and cycle count agree but whose bus accesses
// are not compared.
const std::map<int, const char*> kCmosBusDiffers = {
    {0x69, "the decimal-mode cycle of ADC #: the suite reads $007F, the core the operand again"},
    {0xE9, "the decimal-mode cycle of SBC #: the suite reads $00B8, the core the operand again"},
};

// The same opcode lists as the tables: an NMOS opcode is documented when
// its description is in capitals; on the 65C02 also, except $6B (ARR),
// which the WDC chip does not have.
bool Documented(const Op6502& e, bool cmos) {
  if (!e.Defined() || e.Description.empty()) return false;
  if (cmos && e.Opcode == 0x6B) return false;
  char c = e.Description[0];
  return c >= 'A' && c <= 'Z';
}

struct Mismatch {
  int cases = 0, state = 0, bus = 0;
  std::string first;
};

// Runs every case of one opcode and counts the cases whose final state or
// cycle count, and those whose bus accesses, differ. In `batch` the case
// runs as the slice runs it (RunBatch), on the plain pages the bus log
// would replace: its bus accesses are not compared then.
Mismatch RunOpcode(bool cmos, const std::vector<Case>& cases, RamMachine& mem, bool batch) {
  Mismatch m;
  auto core = cmos ? Core6502::NewCore65C02(0, 0, 0, 0, 0, 0xFF)
                   : Core6502::NewCore6502(0, 0, 0, 0, 0, 0xFF);
  mem.Attach(*core);
  core->MachineMode = true;
  core->IgnoreILL = true;
  if (batch) {
    // The first instruction after Init looks at the watched settings in
    // the full step; a NOP takes it, so every case is a batch's.
    core->Init();
    mem.SetByte(0, 0xEA);
    core->PC = 0;
    core->FetchExecute();
    mem.SetByte(0, 0);
  }
  std::vector<BusAccess> log;
  for (const Case& c : cases) {
    ++m.cases;
    for (auto [addr, v] : c.initial.ram) mem.SetByte(addr, static_cast<std::uint8_t>(v));
    core->PC = c.initial.pc;
    core->SP = 0x100 | c.initial.s;
    core->A = c.initial.a;
    core->X = c.initial.x;
    core->Y = c.initial.y;
    core->P = c.initial.p;
    core->GlobalCycles = 0;
    log.clear();
    if (batch) {
      int ran = 0;
      core->RunBatch(1, std::numeric_limits<std::int64_t>::max(), ran);
      log = c.cycles;
    } else {
      core->Init();
      core->Bus().RecordAccesses(&log);
      core->FetchExecute();
      core->Bus().RecordAccesses(nullptr);
    }

    std::string diff;
    const CpuState& f = c.final;
    if (core->PC != f.pc) diff += fmt::Sprintf(" PC %.4X want %.4X", core->PC, f.pc);
    if ((core->SP & 0xFF) != f.s) diff += fmt::Sprintf(" S %.2X want %.2X", core->SP & 0xFF, f.s);
    if (core->A != f.a) diff += fmt::Sprintf(" A %.2X want %.2X", core->A, f.a);
    if (core->X != f.x) diff += fmt::Sprintf(" X %.2X want %.2X", core->X, f.x);
    if (core->Y != f.y) diff += fmt::Sprintf(" Y %.2X want %.2X", core->Y, f.y);
    // Bits 4 and 5 are no storage in the chip: compare the six flags.
    if ((core->P & 0xCF) != (f.p & 0xCF)) diff += fmt::Sprintf(" P %.2X want %.2X", core->P, f.p);
    for (auto [addr, v] : f.ram) {
      if (mem.Byte(addr) != v) diff += fmt::Sprintf(" [%.4X]=%.2X want %.2X", addr, mem.Byte(addr), v);
    }
    if (core->GlobalCycles != static_cast<std::int64_t>(c.cycles.size())) {
      diff += fmt::Sprintf(" cycles %d want %d", core->GlobalCycles, c.cycles.size());
    }
    bool bus_ok = log == c.cycles;
    if (!diff.empty()) ++m.state;
    if (!bus_ok) ++m.bus;
    if ((!diff.empty() || !bus_ok) && m.first.empty()) {
      m.first = c.name + ":" + diff;
      if (!bus_ok) {
        m.first += " bus";
        for (const BusAccess& b : log) {
          m.first += fmt::Sprintf(" %.4X:%.2X%s", b.addr, b.value, b.write ? "w" : "r");
        }
        m.first += " want";
        for (const BusAccess& b : c.cycles) {
          m.first += fmt::Sprintf(" %.4X:%.2X%s", b.addr, b.value, b.write ? "w" : "r");
        }
      }
    }
    // Leave memory clean for the next case.
    for (auto [addr, v] : c.initial.ram) mem.SetByte(addr, 0);
    for (auto [addr, v] : f.ram) mem.SetByte(addr, 0);
    for (const BusAccess& b : log) mem.SetByte(b.addr, 0);
  }
  return m;
}

void RunSuite(const char* folder, bool cmos, const std::vector<Known>& skipped,
              const std::vector<Known>& differs, const std::map<int, const char*>& bus_known,
              bool batch = false) {
  AMBREL_CONFORMANCE_DIR_OR_SKIP(dir);
  OpTable table = cmos ? CmosTable() : NmosTable();
  std::set<int> skip, known;
  for (const Known& k : skipped) skip.insert(k.opcodes.begin(), k.opcodes.end());
  for (const Known& k : differs) known.insert(k.opcodes.begin(), k.opcodes.end());
  RamMachine mem;
  int total = 0, compared = 0, state_ok = 0, bus_ok = 0, bus_total = 0;
  for (int op = 0; op < 256; ++op) {
    if (skip.count(op)) continue;
    auto cases = ReadCases(dir / "singlestep" / folder / fmt::Sprintf("%.2x.bin", op));
    if (cases.empty()) continue;
    Mismatch m = RunOpcode(cmos, cases, mem, batch);
    bool documented = Documented(table[op], cmos);
    if (known.count(op)) {
      // A listed difference must stay a difference of an undocumented
      // opcode; once it agrees, it leaves the list.
      EXPECT_FALSE(documented) << fmt::Sprintf("%s opcode $%.2X", folder, op);
      EXPECT_GT(m.state + m.bus, 0)
          << fmt::Sprintf("%s opcode $%.2X now agrees with the suite", folder, op);
      continue;
    }
    total += m.cases;
    ++compared;
    state_ok += m.cases - m.state;
    EXPECT_EQ(m.state, 0) << fmt::Sprintf("%s opcode $%.2X (%s): %d of %d cases differ; first %s",
                                          folder, op, documented ? "documented" : "undocumented",
                                          m.state, m.cases, m.first);
    if (!batch && !bus_known.count(op)) {
      bus_total += m.cases;
      bus_ok += m.cases - m.bus;
      EXPECT_EQ(m.bus, 0) << fmt::Sprintf("%s opcode $%.2X bus: %d of %d cases differ; first %s",
                                          folder, op, m.bus, m.cases, m.first);
    }
  }
  std::printf("%s: %d cases of %d opcodes compared, %d final states and cycle counts agree; bus "
              "accesses agree in %d of %d compared cases\n",
              folder, total, compared, state_ok, bus_ok, bus_total);
}

TEST(ConformanceSingleStep, Nmos6502) { RunSuite("6502", false, kNmosSkipped, kNmosDiffers, {}); }

TEST(ConformanceSingleStep, Wdc65C02) {
  RunSuite("wdc65c02", true, {}, kCmosDiffers, kCmosBusDiffers);
}

// The same cases through the batch, whose instructions keep the registers
// in its own locals: the same final states and cycle counts.
TEST(ConformanceSingleStep, Nmos6502InBatches) {
  RunSuite("6502", false, kNmosSkipped, kNmosDiffers, {}, true);
}

TEST(ConformanceSingleStep, Wdc65C02InBatches) {
  RunSuite("wdc65c02", true, {}, kCmosDiffers, kCmosBusDiffers, true);
}

}  // namespace
}  // namespace ambrel::mos6502
