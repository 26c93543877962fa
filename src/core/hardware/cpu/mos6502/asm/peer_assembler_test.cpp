// Compares the assembler's bytes with those of an independent assembler,
// Debian's acme (installed by scripts/setup.sh): one source line for every
// documented instruction and addressing mode of the processor's NMOS and
// 65C02 tables.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/hardware/cpu/mos6502/asm/asm6502.h"
#include "core/hardware/cpu/mos6502/opcodes.h"

namespace ambrel::assembler {
namespace {

namespace fs = std::filesystem;
using mos6502::MODEENUM;

struct PeerLine {
  std::string ours;
  std::string peer;
};

// The operand that each mode's description shows, in a value that leaves no
// doubt between the zero-page and the absolute form.
std::string Operand(MODEENUM mode) {
  switch (mode) {
    case MODEENUM::kImm: return "#$12";
    case MODEENUM::kRel: return "*+$12";
    case MODEENUM::kAbs:
    case MODEENUM::kAbsX:
    case MODEENUM::kAbsY:
    case MODEENUM::kInd:
    case MODEENUM::kIndNmos:
    case MODEENUM::kIndX: return "$1234";
    default: return "$12";
  }
}

// Documented entries are the ones whose description is in capitals; the
// bit instructions (four-letter mnemonics) cannot be written, and the 65C02
// table's ARR is not one of that chip's instructions.
std::vector<PeerLine> DocumentedLines(const mos6502::OpTable& table) {
  std::vector<PeerLine> lines;
  for (const auto& op : table) {
    const std::string& d = op.Description;
    if (!op.Defined() || d.empty() || !std::isupper(static_cast<unsigned char>(d[0]))) continue;
    const std::string mnemonic = d.substr(0, d.find(' '));
    if (mnemonic.size() != 3 || mnemonic == "ARR") continue;
    std::string text = d;
    if (op.FetchMode == MODEENUM::kImp) {
      text = mnemonic;  // the accumulator forms are written without operand
    } else {
      auto pos = text.find(op.FetchMode == MODEENUM::kImm ? "#oper" : "oper");
      text.replace(pos, op.FetchMode == MODEENUM::kImm ? 5 : 4, Operand(op.FetchMode));
    }
    // The peer spells the 65C02's increment and decrement of A as INC and DEC.
    std::string peer = mnemonic == "INA" ? "INC" : mnemonic == "DEA" ? "DEC" : text;
    lines.push_back({" " + text, " " + peer});
  }
  return lines;
}

// Runs the peer on the lines; gives its bytes, or fails the test.
std::vector<std::uint8_t> PeerBytes(const std::vector<PeerLine>& lines, const std::string& cpu,
                                    const fs::path& dir) {
  const fs::path src = dir / "peer.a", out = dir / "peer.bin";
  {
    std::ofstream f(src);
    f << "!cpu " << cpu << "\n*=$1000\n";
    for (const auto& l : lines) f << l.peer << "\n";
  }
  pid_t pid = fork();
  if (pid == 0) {
    execlp("acme", "acme", "-f", "plain", "-o", out.c_str(), src.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "acme failed (exit " << WEXITSTATUS(status) << "); scripts/setup.sh installs it";
  std::ifstream f(out, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void CompareWithPeer(const mos6502::OpTable& table, const std::string& cpu) {
  const fs::path dir = fs::temp_directory_path() / ("asm_peer_" + cpu + "_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const auto lines = DocumentedLines(table);
  ASSERT_GT(lines.size(), 100u);
  const auto peer = PeerBytes(lines, cpu, dir);
  fs::remove_all(dir);

  Asm6502 a{table};
  std::int64_t pc = 0x1000;
  std::size_t at = 0;
  for (const auto& l : lines) {
    std::vector<std::string> one{l.ours};
    auto r = a.AssembleMultipass(one, pc);
    ASSERT_FALSE(r.error) << l.ours << ": " << r.error.message();
    const auto& ours = r.blocks[pc];
    ASSERT_LE(at + ours.size(), peer.size()) << l.ours;
    std::vector<std::uint8_t> theirs(peer.begin() + static_cast<std::ptrdiff_t>(at),
                                     peer.begin() + static_cast<std::ptrdiff_t>(at + ours.size()));
    EXPECT_EQ(ours, theirs) << l.ours;
    at += ours.size();
    pc += static_cast<std::int64_t>(ours.size());
  }
  EXPECT_EQ(at, peer.size());
}

TEST(ConformancePeerAssembler, NmosDocumentedInstructions) { CompareWithPeer(mos6502::NmosTable(), "6502"); }
TEST(ConformancePeerAssembler, Cmos65C02Instructions) { CompareWithPeer(mos6502::CmosTable(), "65c02"); }

}  // namespace
}  // namespace ambrel::assembler
