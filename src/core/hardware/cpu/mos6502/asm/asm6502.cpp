// The assembler's driver: preprocessing, passes and output.
#include "core/hardware/cpu/mos6502/asm/asm6502.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/hardware/cpu/mos6502/asm/asm_internal.h"
#include "core/hardware/cpu/mos6502/asm/patterns.h"
#include "files/files.h"
#include "files/paths.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::assembler {

namespace {

constexpr std::string_view kLineEnd = " \t\r\n";
// Preprocessing repeats while it still brings in includes or macro calls;
// past this depth the source is taken to be recursive.
constexpr int kMaxRounds = 16;
// Bounds of the preprocessed source, checked as it grows. A program that
// fills all 64K of a 6502 takes some tens of thousands of lines; these stop
// a macro that calls itself with its arguments repeated (8x longer each
// round) or expands into millions of lines long before memory or time run
// out.
constexpr std::size_t kMaxLines = 100'000;
constexpr std::size_t kMaxSourceBytes = 8u << 20;
// Passes after the second run only while labels still move.
constexpr int kMaxPasses = 8;

std::string CutComment(std::string_view s) { return std::string(s.substr(0, s.find(';'))); }

// Cheap looks at a line that rule out a preprocessor pattern before its
// regex runs: in a long source nearly every line is an instruction or a
// macro call that none of them match. Each accepts every line its pattern
// can match.
char FoldedAt(std::string_view s, std::size_t i) {
  return i < s.size() ? static_cast<char>(s[i] | 0x20) : '\0';
}
std::size_t FirstNonBlank(std::string_view s) {
  const std::size_t i = s.find_first_not_of(" \t");
  return i == std::string_view::npos ? s.size() : i;
}
bool MayBeEqu(std::string_view s) {
  return s.find("EQU") != std::string_view::npos || s.find("equ") != std::string_view::npos;
}
bool MayBeOption(std::string_view s) {
  const char c = FoldedAt(s, FirstNonBlank(s));
  return c == 'l' || c == 't' || c == 'x' || c == 'd' || c == 'e' || c == 'f';
}
bool MayBeMacroStart(std::string_view s) {
  const std::size_t end = s.find_last_not_of(" \t");
  if (end == std::string_view::npos || end < 2) return false;
  return FoldedAt(s, end - 2) == 'm' && FoldedAt(s, end - 1) == 'a' && FoldedAt(s, end) == 'c';
}
bool MayBeInclude(std::string_view s) {
  std::size_t i = FirstNonBlank(s);
  if (i < s.size() && s[i] == '.') ++i;
  const char c = FoldedAt(s, i);
  return c == 'p' || c == 'i';
}

}  // namespace

std::optional<std::vector<std::string>> AsmMacro::Generate(std::span<const std::string> arguments,
                                                           std::size_t maxBytes) const {
  std::vector<std::string> out;
  out.reserve(lines.size());
  std::vector<std::string> args;
  for (const auto& a : arguments) args.push_back(Trim(a, " \t"));
  std::size_t total = 0;
  for (std::string line : lines) {
    for (std::size_t n = 1; n <= args.size(); ++n) {
      const std::string param = "]" + std::to_string(n);
      // The size after this replacement is known before it is built.
      std::size_t hits = 0;
      for (std::size_t pos = 0; (pos = line.find(param, pos)) != std::string::npos; pos += param.size())
        ++hits;
      if (hits == 0) continue;
      const std::size_t grows = args[n - 1].size() > param.size() ? args[n - 1].size() - param.size() : 0;
      if (grows > 0 && hits > (maxBytes - total - std::min(line.size(), maxBytes - total)) / grows)
        return std::nullopt;
      line = utils::ReplaceAll(std::move(line), param, args[n - 1]);
    }
    if (line.size() > maxBytes - total) return std::nullopt;
    total += line.size();
    out.push_back(std::move(line));
  }
  return out;
}

Asm6502::Asm6502(const mos6502::OpTable& c) : c_(c) {}
Asm6502::~Asm6502() = default;

std::unique_ptr<Asm6502> Asm6502::Owning(mos6502::OpTable table) {
  auto owned = std::make_unique<const mos6502::OpTable>(std::move(table));
  auto a = std::make_unique<Asm6502>(*owned);
  a->owned_ = std::move(owned);
  return a;
}

std::unique_ptr<Asm6502> NewAsm6502() { return Asm6502::Owning(mos6502::NmosTable()); }
std::unique_ptr<Asm6502> NewAsm65C02() { return Asm6502::Owning(mos6502::CmosTable()); }

void Asm6502::RebuildMacroCall() {
  std::vector<std::string> names;
  for (const auto& [name, macro] : Macros) {
    // A nameless macro cannot be called: an empty alternative would make
    // every line a call.
    if (!name.empty()) names.push_back(name);
  }
  if (names.empty()) {
    re_macro_call_.reset();
    return;
  }
  // Longer names first, so that a name that is a prefix of another does
  // not take its calls.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string alternatives;
  for (const auto& n : names) alternatives += (alternatives.empty() ? "" : "|") + re2::RE2::QuoteMeta(n);
  re_macro_call_ = std::make_unique<re2::RE2>(
      "(?i)^([:_A-Za-z0-9]+)?[ \\t]*(" + alternatives + ")[ \\t]*(.+)$", ByteText());
}

Error Asm6502::Include(const SourceLine& line, std::string name, std::vector<SourceLine>& out) {
  namespace fs = std::filesystem;
  name = Trim(CutComment(name), kLineEnd);
  if (SearchPath.empty()) return Error("Unable to load file " + name + ": no include folder is set");
  std::error_code ec;
  fs::path base = fs::weakly_canonical(fs::path(SearchPath), ec);
  if (ec) return Error("Unable to load file " + name);
  if (base.filename().empty()) base = base.parent_path();

  std::vector<std::string> files;
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    // A quoted name is the file's whole name, as other 6502 assemblers read it.
    name = name.substr(1, name.size() - 2);
    files.push_back(name);
  } else if (name.ends_with(".s")) {
    files.push_back(name);
  } else {
    for (const char* ext : {".s", ".asm", ".a65"}) files.push_back(name + ext);
  }
  bool found = false;
  bool outside = false;
  for (const auto& f : files) {
    fs::path full = fs::weakly_canonical(base / fs::path(f), ec);
    if (ec) continue;
    auto [b, p] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
    if (b != base.end() || fs::path(f).is_absolute()) {
      outside = true;
      continue;
    }
    if (!fs::is_regular_file(full, ec)) continue;
    const std::string key = full.string();
    if (line.files && std::find(line.files->begin(), line.files->end(), key) != line.files->end()) {
      return Error("Recursive include of file " + name);
    }
    auto read = utils::ReadTextFile(key);
    if (read.error) continue;
    auto chain = std::make_shared<std::vector<std::string>>();
    if (line.files) *chain = *line.files;
    chain->push_back(key);
    for (auto& l : read.lines) out.push_back({std::move(l), chain});
    found = true;
  }
  if (!found && outside) return Error("Unable to load file " + name + ": outside the include folder");
  if (!found) return Error("Unable to load file " + name);
  return {};
}

Result<std::vector<Asm6502::SourceLine>> Asm6502::PreProcessRound(std::vector<SourceLine> lines,
                                                                  bool& expanded) {
  const Patterns& p = Pat();
  expanded = false;
  std::vector<SourceLine> out;
  out.reserve(lines.size());
  std::size_t bytes = 0;  // of the lines in out
  auto grown = [&](std::size_t from) {
    for (std::size_t i = from; i < out.size(); ++i) bytes += out[i].text.size();
    return out.size() > kMaxLines || bytes > kMaxSourceBytes;
  };
  std::optional<std::string> defining;
  for (auto& line : lines) {
    const std::string& text = line.text;
    // A macro's body is kept as written up to its end line: definitions,
    // options and calls in it take effect where the macro is called, not
    // where it is defined.
    if (defining && Trim(text, kLineEnd) != "<<<") {
      Macros[*defining].lines.push_back(text);
      continue;
    }
    if (MayBeEqu(text) && Match(p.equ, text)) {
      const std::string cut = CutComment(text);
      auto m = Match(p.equ, cut);
      preprocessing_ = true;
      auto v = Evaluate(m ? Trim(m->g[3], " \t\r\n") : std::string());
      preprocessing_ = false;
      if (!v) return v.error();
      Symbols[AsciiLower(m->g[1])] = *v;
      continue;
    }
    if (MayBeOption(text) && Match(p.option, text)) {
      const std::string cut = CutComment(text);
      auto m = Match(p.option, cut);
      if (!m) continue;
      const std::string name = AsciiUpper(m->g[1].empty() ? m->g[3] : m->g[1]);
      const std::string arg = AsciiUpper(Trim(m->g[1].empty() ? m->g[4] : m->g[2], kLineEnd));
      if (name == "XC") OptXC = arg == "ON";
      if (name == "LST") OptLST = arg == "ON";
      if (name == "DSK") OptOUTPUT = arg;
      if (name == "TYP") {
        preprocessing_ = true;
        if (auto v = Evaluate(arg)) OptFileType = *v;
        preprocessing_ = false;
      }
      continue;
    }
    // "NAME MAC" starts a definition even when NAME is already a macro;
    // read as a call it would expand the old macro with the argument MAC.
    const bool macroStart = MayBeMacroStart(text) && Match(p.mac, text);
    if (re_macro_call_ && !macroStart) {
      if (auto m = Match(*re_macro_call_, text)) {
        if (auto it = Macros.find((*m)[2]); it != Macros.end()) {
          const std::size_t from = out.size();
          if (!m->g[1].empty()) out.push_back({(*m)[1], line.files});
          auto body = it->second.Generate(Split(m->g[3], ';'), kMaxSourceBytes - bytes);
          if (!body) return Error("Source too long after expanding macros");
          for (auto& l : *body) {
            out.push_back({std::move(l), line.files});
            if (out.size() > kMaxLines) break;
          }
          expanded = true;
          if (grown(from)) return Error("Source too long after expanding macros");
          continue;
        }
      }
    }
    if (Trim(text, kLineEnd) == "<<<") {
      defining.reset();
      RebuildMacroCall();
      continue;
    }
    if (auto m = macroStart ? Match(p.mac, text) : std::nullopt) {
      defining = (*m)[1];
      Macros[*defining] = AsmMacro{};
      continue;
    }
    if (auto m = MayBeInclude(text) ? Match(p.include, text) : std::nullopt) {
      const std::size_t from = out.size();
      if (auto err = Include(line, (*m)[2], out)) return err;
      expanded = true;
      if (grown(from)) return Error("Source too long after reading includes");
      continue;
    }
    out.push_back(std::move(line));
    if (grown(out.size() - 1)) return Error("Source too long");
  }
  // Without its end line a macro would swallow the rest of the source.
  if (defining) return Error("Macro without end (<<<): " + *defining);
  return out;
}

Result<std::vector<std::string>> Asm6502::PreProcess(std::span<const std::string> lines) {
  std::vector<SourceLine> in;
  in.reserve(lines.size());
  for (const auto& l : lines) in.push_back({l, nullptr});
  bool expanded = false;
  auto r = PreProcessRound(std::move(in), expanded);
  if (!r) return r.error();
  std::vector<std::string> out;
  out.reserve(r->size());
  for (auto& l : *r) out.push_back(std::move(l.text));
  return out;
}

AssemblyResult Asm6502::RunPass(std::span<const std::string> lines, std::int64_t origin,
                                std::vector<std::int64_t>* definitions) {
  ++PassCount;
  Unresolved = false;
  AssemblyResult result;
  PassState st{result.blocks, origin, origin, definitions};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Symbols["*"] = st.pc;
    std::string text;
    if (auto err = AssembleLine(lines[i], st, text)) {
      result.line = static_cast<int>(i);
      result.text = std::move(text);
      result.error = std::move(err);
      return result;
    }
  }
  return result;
}

AssemblyResult Asm6502::Assemble(std::span<const std::string> lines, std::int64_t origin) {
  return RunPass(lines, origin, nullptr);
}

AssemblyResult Asm6502::AssembleMultipass(std::span<const std::string> lines, std::int64_t origin) {
  std::vector<SourceLine> src;
  src.reserve(lines.size());
  for (const auto& l : lines) src.push_back({l, nullptr});
  for (int round = 1;; ++round) {
    bool expanded = false;
    auto r = PreProcessRound(std::move(src), expanded);
    if (!r) {
      AssemblyResult failed;
      failed.error = r.error();
      return failed;
    }
    src = std::move(*r);
    if (round >= 2 && !expanded) break;
    if (round == kMaxRounds) {
      AssemblyResult failed;
      failed.error = Error(fmt::Sprintf("Includes or macros nested more than %d deep", kMaxRounds - 1));
      return failed;
    }
  }
  std::vector<std::string> text;
  text.reserve(src.size());
  for (auto& l : src) text.push_back(std::move(l.text));

  PassCount = 0;
  std::vector<std::int64_t> before, after;
  AssemblyResult r = RunPass(text, origin, &before);
  if (r.error || !Unresolved) return r;
  // A forward reference read as a placeholder in the first pass can give an
  // instruction another size in the next, which moves the labels after it;
  // assemble again until every label keeps its address.
  for (int pass = 2;; ++pass) {
    after.clear();
    r = RunPass(text, origin, &after);
    if (r.error || after == before) return r;
    if (pass == kMaxPasses) {
      AssemblyResult failed;
      failed.error = Error(fmt::Sprintf("Labels still move after %d passes", kMaxPasses));
      return failed;
    }
    before.swap(after);
  }
}

void Asm6502::DumpSyms(AssemblyTarget& interpreter) const {
  std::string out;
  for (const auto& [name, value] : Symbols) out += fmt::Sprintf("%s=$%X, ", AsciiUpper(name), value);
  interpreter.PutStr(out + "\r\n");
}

void Asm6502::DumpFilesRAM(const OutputTable& blocks, AssemblyTarget& interpreter) const {
  for (const auto& [origin, bytes] : blocks) {
    interpreter.PutStr(fmt::Sprintf("Writing block to RAM at %s...\r\n", fmt::Sprintf("$%.4x", origin)));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      interpreter.SetMemory(static_cast<std::uint64_t>(origin) + i, bytes[i]);
    }
  }
}

Error Asm6502::DumpFilesNFS(std::string_view prefix, const OutputTable& blocks, AssemblyTarget& interpreter,
                            FileWriter& files) const {
  for (const auto& [origin, bytes] : blocks) {
    const std::string name = fmt::Sprintf("%s%.4xh.s", prefix, origin);
    interpreter.PutStr(fmt::Sprintf("Writing %s...\r\n", name));
    if (auto err = files.WriteBytesViaProvider(files::GetPath(name), files::GetFilename(name), bytes)) return err;
  }
  return {};
}

Error Asm6502::DumpFilesNFS(std::string_view prefix, const OutputTable& blocks,
                            AssemblyTarget& interpreter) const {
  FileSystemWriter writer(files::Files());
  return DumpFilesNFS(prefix, blocks, interpreter, writer);
}

Error FileSystemWriter::WriteBytesViaProvider(std::string_view folder, std::string_view name,
                                              std::span<const std::uint8_t> bytes) {
  return fs_.WriteBytesViaProvider(std::string(folder), std::string(name),
                                   filerecord::Bytes(bytes.begin(), bytes.end()));
}

}  // namespace ambrel::assembler
