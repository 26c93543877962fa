// The published Apple II audit programs, booted from their disks on the
// shipped profiles the way the program builds a slot, and judged by what
// they print on the text screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "core/hardware/disk_rig_test.h"
#include "core/hardware/servicebus/servicebus.h"
#include "testsupport/conformance.h"

namespace ambrel::hardware {
namespace {

using testing::Bytes;
using testing::kSecond;

struct AuditRig : testing::Rig {
  explicit AuditRig(const std::string& profile) {
    testing::TestHome();
    settings::NoDSKWOZ.store(false);
    EXPECT_FALSE(Build(profile));
  }
  // Inserts the disk in drive 1 of slot 6 and starts the machine cold.
  void Boot(const std::filesystem::path& disk) {
    const Bytes bytes = testing::ReadHostFile(disk);
    ASSERT_EQ(bytes.size(), 143360u) << disk;
    servicebus::SendServiceBusMessage(0, servicebus::DiskIIInsertBytes,
                                      servicebus::DiskTargetBytes{0, disk.filename().string(), bytes});
    Poke(0x3F4, 0);
    PowerOn();
  }
  // Runs until a line of the screen holds `want` or the cycles are spent,
  // keeping every line seen on the way (lines scroll away).
  bool RunUntilLine(const std::string& want, std::int64_t cycles) {
    const std::int64_t stop = CPU().GlobalCycles + cycles;
    while (CPU().GlobalCycles < stop) {
      Run(5000);
      bool found = false;
      for (const auto& l : Screen()) {
        if (!l.empty()) seen.insert(l);
        if (l.find(want) != std::string::npos) found = true;
      }
      if (found) return true;
    }
    return false;
  }
  std::string Text() {
    std::string s;
    for (const auto& l : Screen()) s += l + "\n";
    return s;
  }
  bool Saw(const std::string& line) const { return seen.count(line) != 0; }
  // The audit's error numbers among the lines seen.
  std::set<std::string> Errors() const {
    static const std::string kURL = "ZELLYN.COM/A2AUDIT/V0#";
    std::set<std::string> out;
    for (const auto& l : seen)
      if (auto at = l.find(kURL); at != std::string::npos) out.insert(l.substr(at + kURL.size()));
    return out;
  }
  std::set<std::string> seen;
};

// What a2audit prints on each machine. With our stand-in firmware one
// error is expected on the //e: E000B, a fingerprint of bytes in Apple's
// own $C100-$CFFF ROM; the auxiliary-memory test stops there, after its
// memory cases (its Cxxx cases follow), so the test takes either that
// error or the test's success.
struct AuditCase {
  const char* profile;
  const char* model;
  bool iie;
};

class ConformanceA2Audit : public ::testing::TestWithParam<AuditCase> {};

TEST_P(ConformanceA2Audit, PassesOnStandInFirmware) {
  AMBREL_CONFORMANCE_DIR_OR_SKIP(dir);
  const AuditCase& c = GetParam();
  AuditRig rig(c.profile);
  rig.Boot(dir / "apple2" / "a2audit" / "audit.dsk");
  ASSERT_TRUE(rig.RunUntilLine("PRESS 'Y', 'N', SPACE, OR ESC", 10 * kSecond)) << rig.Text();
  EXPECT_TRUE(rig.Saw("APPLE II AUDIT 1.07")) << rig.Text();
  EXPECT_TRUE(rig.Saw(c.model)) << rig.Text();
  EXPECT_TRUE(rig.Saw("LANGUAGE CARD TESTS SUCCEEDED")) << rig.Text();
  std::set<std::string> allowed = {"E000E"};
  if (c.iie) {
    EXPECT_TRUE(rig.Saw("MEMORY:128K")) << rig.Text();
    EXPECT_TRUE(rig.Saw("AUXMEM TESTS SUCCEEDED") || rig.Errors().count("E000B")) << rig.Text();
    EXPECT_TRUE(rig.Saw("SOFTSWITCH TESTS SUCCEEDED")) << rig.Text();
    allowed.insert("E000B");
  } else {
    EXPECT_TRUE(rig.Saw("65K OR LESS:SKIPPING AUXMEM TEST")) << rig.Text();
  }
  for (const auto& e : rig.Errors()) EXPECT_TRUE(allowed.count(e)) << e << "\n" << rig.Text();
  // The keyboard test takes a key; the video tests start on a space and
  // end on ESC.
  rig.Type("Y");
  rig.Type(" ");
  // (The program clears the keyboard strobe before it waits: a key that
  // comes too early is lost, as on the machine, and is typed again.)
  bool end = false;
  for (int i = 0; i < 5 && !end; ++i) {
    rig.Type("\x1B");
    end = rig.RunUntilLine("END", kSecond / 2);
  }
  EXPECT_TRUE(end) << rig.Text();
}

INSTANTIATE_TEST_SUITE_P(Machines, ConformanceA2Audit,
                         ::testing::Values(AuditCase{"apple2e-en.yaml", "APPLE IIE (ENHANCED)", true},
                                           AuditCase{"apple2e.yaml", "APPLE IIE", true},
                                           AuditCase{"apple2-plus.yaml", "APPLE II PLUS", false}),
                         [](const ::testing::TestParamInfo<AuditCase>& i) {
                           std::string n = i.param.profile;
                           std::string out;
                           for (char ch : n.substr(0, n.find('.')))
                             if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
                           return out;
                         });

TEST(ConformanceA2AuditIIc, SaysItHasNoTestsForTheIIc) {
  AMBREL_CONFORMANCE_DIR_OR_SKIP(dir);
  AuditRig rig("apple2c.yaml");
  rig.Boot(dir / "apple2" / "a2audit" / "audit.dsk");
  ASSERT_TRUE(rig.RunUntilLine("END", 10 * kSecond)) << rig.Text();
  EXPECT_TRUE(rig.Saw("IIC NOT SUPPORTED")) << rig.Text();
  EXPECT_EQ(rig.Errors(), std::set<std::string>{"E0002"}) << rig.Text();
}

// mb-audit finds the enhanced //e's Mockingboard in slot 4 by its 6522s'
// timer 2, tests both 6522s (timers, flags, interrupts to the cycle) and
// both AY-3-8913s, and ends "All tests passed" when nothing failed. It
// asks for Ctrl-Reset (ESC skips that test) and then plays tones until a
// key ends them. A warning names a difference from the NMOS 6522 and the
// AY-3-8913 (such as port A lines that nobody drives reading low).
TEST(ConformanceA2MBAudit, PassesOnTheEnhancedIIe) {
  AMBREL_CONFORMANCE_DIR_OR_SKIP(dir);
  AuditRig rig("apple2e-en.yaml");
  rig.Boot(dir / "apple2" / "mb-audit" / "mb-audit.dsk");
  ASSERT_TRUE(rig.RunUntilLine("Press CTRL+RESET", 60 * kSecond)) << rig.Text();
  EXPECT_TRUE(rig.Saw("               $00:          C")) << rig.Text();
  EXPECT_TRUE(rig.Saw("65C02 detected")) << rig.Text();
  bool passed = false;
  for (int i = 0; i < 4 && !passed; ++i) {
    rig.Type("\x1B");
    passed = rig.RunUntilLine("All tests passed", 5 * kSecond);
  }
  EXPECT_TRUE(passed) << rig.Text();
  for (const auto& l : rig.seen) {
    EXPECT_EQ(l.find("failed"), std::string::npos) << l;
    EXPECT_EQ(l.find("warning"), std::string::npos) << l;
  }
}

// floatbus.dsk loads through a copy of the boot PROM's read routine (it
// puts an RTS at the routine's sector end and moves its tables), draws a
// row of $E0 on text row 11, lo-res bars below it and spaces on row 23,
// then keeps a split screen by reading the floating bus: text until the
// beam fetches row 11, lo-res until it fetches row 23, text again. The
// //e family and the ][+ fetch alike.
TEST(ConformanceA2FloatBus, SplitsTheScreenByTheBeam) {
  AMBREL_CONFORMANCE_DIR_OR_SKIP(dir);
  for (const char* profile : {"apple2e-en.yaml", "apple2e.yaml", "apple2-plus.yaml"}) {
    SCOPED_TRACE(profile);
    AuditRig rig(profile);
    rig.Boot(dir / "apple2" / "a2audit" / "floatbus.dsk");
    ASSERT_TRUE(rig.RunUntilLine("APPLE II", 5 * kSecond)) << rig.Text();
    rig.Run(kSecond / 2);
    // The frame the beam finished last.
    apple2::ScanRenderer& beam = rig.Chip().Renderer();
    const std::int64_t frame = beam.FrameCount;
    while (beam.FrameCount == frame) rig.Run(100);
    auto modes = [&](int from, int to) {
      std::set<int> seen;
      for (int l = from; l < to; ++l)
        for (int c = 0; c < 40; ++c)
          seen.insert(beam.ScanData.ModeState[static_cast<size_t>(l)][static_cast<size_t>(c)]);
      return seen;
    };
    EXPECT_EQ(modes(8, 88), std::set<int>{apple2::SM_TEXT40});
    EXPECT_EQ(modes(96, 184), std::set<int>{apple2::SM_LORES});
    EXPECT_EQ(modes(186, 192), std::set<int>{apple2::SM_TEXT40});
    EXPECT_EQ(rig.Line(5), "                APPLE II");
  }
}

// The audit's $C100-$CFFF cases look for sixteen bytes of Apple's own
// internal ROM, which ours does not hold. With those bytes planted in a
// user's copy of our ROM (taken from the audit's listing at test time), the
// cases test only how the switches page the ROMs: INTCXROM, SLOTC3ROM, the
// $C3xx access that takes $C800-$CFFF and the $CFFF access that gives it
// back.
TEST(ConformanceA2AuditCxROM, PagesTheInternalROMAsTheAuditExpects) {
  AMBREL_CONFORMANCE_DIR_OR_SKIP(dir);
  std::ifstream lst(dir / "apple2" / "a2audit" / "audit.lst");
  std::string line;
  bool in = false;
  std::vector<std::pair<int, int>> plant;
  while (std::getline(lst, line)) {
    if (line.find(".cxtestdata") != std::string::npos) in = true;
    if (!in) continue;
    if (line.find("} ;auxmem") != std::string::npos) break;
    const auto at = line.find("!byte $");
    if (at == std::string::npos) continue;
    unsigned lo = 0, hi = 0, v = 0;
    if (std::sscanf(line.c_str() + at, "!byte $%x, $%x, $%x", &lo, &hi, &v) == 3)
      plant.emplace_back(static_cast<int>(hi * 256 + lo), static_cast<int>(v));
  }
  ASSERT_EQ(plant.size(), 16u);
  auto rom = assets::Asset("data/apple2e_enhanced_aw.rom");
  ASSERT_TRUE(rom);
  assets::Bytes mine = *rom;
  for (auto [a, v] : plant) mine[static_cast<size_t>(a - 0xC000)] = static_cast<std::uint8_t>(v);
  const auto user = testing::TestHome() / "Documents/Ambrel/roms/apple2e_enhanced_aw.rom";
  testing::WriteHostFile(user, mine);
  AuditRig rig("apple2e-en.yaml");
  std::filesystem::remove(user);
  rig.Boot(dir / "apple2" / "a2audit" / "audit.dsk");
  ASSERT_TRUE(rig.RunUntilLine("PRESS 'Y', 'N', SPACE, OR ESC", 10 * kSecond)) << rig.Text();
  EXPECT_TRUE(rig.Saw("AUXMEM TESTS SUCCEEDED")) << rig.Text();
  for (const auto& e : rig.Errors()) EXPECT_EQ(e, "E000E") << rig.Text();
}

}  // namespace
}  // namespace ambrel::hardware
