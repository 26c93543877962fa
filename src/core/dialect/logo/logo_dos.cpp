// What Logo adds to the interpreter's side of a language: the disk commands
// a Logo program prints after Ctrl-D, the speaker-loop rewrite, and the
// procedure listings other slots read.
//
// Disk commands: memory images are name.s, data files name.d in the work
// folder through the DOS file table; option values read "0x" as hex, a
// leading 0 as octal and anything else that is not a number as 0. BRUN,
// VERIFY and other text do nothing.
//
// The rewrite looks for the speaker loops of BASIC line text ("for i = 1 to
// 20 : s = PEEK( - 16336 ) : next i") in the interpreter's program and
// direct stores. Logo runs its lines through its own driver and never puts
// any there, so in this system the rewrite finds nothing to change.
#include <re2/re2.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "core/dialect/logo/dialect_logo.h"
#include "core/interfaces/role_set.h"
#include "core/interfaces/role_of.h"
#include "core/memory/memorymap.h"
#include "files/buffer.h"
#include "files/files.h"
#include "files/paths.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::NewToken;
using types::TokenList;
using types::TokenType;

namespace {

constexpr std::int64_t kDefaultAddress = 16384;

// An option's value as a 32-bit integer: "0x" hexadecimal, a leading 0
// octal, decimal otherwise; anything else is 0.
std::int64_t OptionValue(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (end == nullptr || *end != '\0') return 0;
  return static_cast<std::int32_t>(v);
}

// A name and its options: fields after the first are a capital letter and
// a value (upper-cased first); an empty field says nothing.
struct Params {
  std::string name;
  std::map<char, std::int64_t> options;
  std::optional<std::int64_t> Get(char letter) const {
    auto it = options.find(letter);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
};

Params ParseParams(const std::string& args) {
  Params p;
  const auto fields = utils::Split(args, ',');
  p.name = utils::ToLower(fields.empty() ? "" : fields[0]);
  for (std::size_t i = 1; i < fields.size(); ++i) {
    const std::string f = utils::ToUpper(fields[i]);
    if (f.empty()) continue;
    p.options[f[0]] = OptionValue(f.substr(1));
  }
  return p;
}

std::string Folder(interfaces::SlotWiring* e) {
  std::string dir = e->GetWorkDir();
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string ImageName(const std::string& name) { return name.ends_with(".s") ? name : name + ".s"; }

// The data file a whole argument names, as folder and file for the table.
struct DataFile {
  std::string folder, file;
};
DataFile DataFileOf(interfaces::SlotWiring* e, const std::string& args) {
  const std::string path = Folder(e) + "/" + utils::ToLower(utils::Trim(args, " ")) + ".d";
  return {files::GetPath(path), files::GetFilename(path)};
}

void ResetChannels(interfaces::TextInput* e) {
  interfaces::RoleOf<interfaces::TextOutput>(*e)->SetOutChannel("");
  e->SetInChannel("");
  e->SetFeedBuffer("");
}

// RUN and CHAIN: the file through Logo's own LOAD.
Error LoadWithLogo(const interfaces::Caller& e, const std::string& args) {
  auto& wiring = e.As<interfaces::SlotWiring>();
  auto& store = e.As<interfaces::ProgramStore>();
  auto d = wiring.GetDialect();
  auto& commands = d->GetCommands().Content;
  auto load = commands.find("load");
  if (load == commands.end() || !load->second) return Error("SYNTAX ERROR");
  TokenList arg;
  arg.Push(
      NewToken(TokenType::STRING, Folder(&wiring) + "/" + utils::ToLower(utils::Trim(args, " "))));
  return load->second->Execute(nullptr, e, arg, store.GetCode(), store.GetLPC()).second;
}

struct Patterns {
  RE2 loop{
      "(.* )?for ([A-Za-z]+) = ([0-9]+) to ([0-9]+) : ([A-Za-z]+) = PEEK[(] - 16336 [)] : "
      "next( [A-Za-z]+)?( :.*)?"};
  RE2 sum{"(.* : )?([A-Za-z]+) = (PEEK[(] - 16336 [)])( [+-] PEEK[(] - 16336 [)])*( :.*)?"};
};

// Compiled once, shared read-only by every Logo slot.
const Patterns& ThePatterns() {
  static const Patterns p;
  return p;
}

// A loop bound: base prefixes honoured, unreadable as 0, capped at 2^31-1.
std::int64_t Bound(const std::string& digits) {
  char* end = nullptr;
  const long long v = std::strtoll(digits.c_str(), &end, 0);
  if (end == nullptr || *end != '\0') return 0;
  return v > 2147483647LL ? 2147483647LL : v;
}

}  // namespace

Error DialectLogo::ProcessDynamicCommand(const interfaces::Caller& e, const std::string& command) {
  auto& host = e.As<interfaces::ProcessorHost>();
  auto& wiring = e.As<interfaces::SlotWiring>();
  auto& run = e.As<interfaces::ExecutionControl>();
  auto& store = e.As<interfaces::ProgramStore>();
  auto& input = e.As<interfaces::TextInput>();
  auto& output = e.As<interfaces::TextOutput>();
  auto is = [&](const char* word) { return command.starts_with(word); };
  auto rest = [&](std::size_t n) { return utils::Trim(command.substr(n), " "); };
  auto& dos = files::DOSFiles();
  if (is("BLOAD")) {
    const Params p = ParseParams(rest(5));
    const std::string folder = Folder(&wiring), name = ImageName(p.name);
    if (!files::Files().ExistsViaProvider(folder, name)) return Error("FILE NOT FOUND");
    auto got = files::Files().ReadBytesViaProvider(folder, name);
    if (got.error) return got.error;
    std::vector<memory::Word> words(got.record.Content.begin(), got.record.Content.end());
    if (auto l = p.Get('L'); l && *l >= 0 && static_cast<std::size_t>(*l) <= words.size())
      words.resize(static_cast<std::size_t>(*l));
    // An address outside memory, or a load running past its top, wraps.
    const std::int64_t a = p.Get('A').value_or(kDefaultAddress);
    const int at = static_cast<int>(((a % 65536) + 65536) % 65536);
    auto* mm = host.GetMemoryMap();
    if (mm == nullptr) return {};
    const std::size_t first = std::min<std::size_t>(words.size(), static_cast<std::size_t>(65536 - at));
    mm->BlockWritePr(host.GetMemIndex(), at, {words.begin(), words.begin() + static_cast<std::ptrdiff_t>(first)});
    if (first < words.size())
      mm->BlockWritePr(host.GetMemIndex(), 0, {words.begin() + static_cast<std::ptrdiff_t>(first), words.end()});
    return {};
  }
  if (is("BSAVE")) {
    const Params p = ParseParams(rest(5));
    const auto l = p.Get('L');
    if (!l || *l < 0) return {};
    const std::int64_t a = p.Get('A').value_or(kDefaultAddress);
    files::Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(*l));
    for (std::int64_t i = 0; i < *l; ++i) {
      const auto word = e.As<interfaces::SlotDisplay>().GetMemory(static_cast<int>((a + i) & 0xFFFF));
      bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
    }
    return files::Files().WriteBytesViaProvider(Folder(&wiring), ImageName(p.name), bytes);
  }
  if (is("RUN") || is("CHAIN")) {
    const bool chain = is("CHAIN");
    if (Error err = LoadWithLogo(e, rest(chain ? 5 : 3))) return err;
    if (!chain) {
      run.Run(false);
      return {};
    }
    types::Algorithm& code = store.GetCode();
    types::CodeRef pc = store.GetPC();
    pc.Line = code.Size() ? code.GetLowIndex() : -1;
    pc.Statement = 0;
    pc.Token = 0;
    store.SetPC(pc);
    run.SetState(types::EntityState(1));
    return {};
  }
  if (is("WRITE") || is("READ")) {
    const bool write = is("WRITE");
    const std::string args = rest(write ? 5 : 4);
    const DataFile f = DataFileOf(&wiring, args);
    const std::string path = f.folder + "/" + f.file;
    if (write) {
      if (Error err = dos.DOSWRITE(f.folder, f.file, 0)) return err;
      output.SetOutChannel(path);
    } else {
      if (Error err = dos.DOSREAD(f.folder, f.file, 0)) return err;
      input.SetInChannel(path);
    }
    return {};
  }
  if (is("APPEND")) {
    const DataFile f = DataFileOf(&wiring, rest(6));
    const std::string key = f.folder + "/" + f.file;
    Error err;
    dos.With([&](std::map<std::string, files::DOSOpenFile>& open, std::string&) {
      auto it = open.find(key);
      if (it == open.end()) {
        err = Error("FILE NOT OPEN");
        return;
      }
      auto& r = it->second.record;
      if (r.RecordSize != 0) {
        err = Error("FILE NOT SEQUENTIAL");
        return;
      }
      r.Locked = true;
      r.PositionRead = -1;
      r.PositionWrite = static_cast<std::int64_t>(r.Content.size());
    });
    if (!err) output.SetOutChannel(key);
    return err;
  }
  if (is("CLOSE")) {
    Error err;
    if (command == "CLOSE") {
      err = dos.DOSCLOSEALL();
    } else {
      const DataFile f = DataFileOf(&wiring, rest(5));
      err = dos.DOSCLOSE(f.folder, f.file);
    }
    ResetChannels(&input);
    return err;
  }
  if (is("OPEN")) {
    const DataFile f = DataFileOf(&wiring, rest(4));
    Error err = dos.DOSOPEN(f.folder, f.file, 0);
    output.SetOutChannel("");
    input.SetFeedBuffer("");
    return err;
  }
  return {};
}

void DialectLogo::CheckOptimize(std::int64_t line, const std::string& text,
                                types::Algorithm& optimizations) {
  const Patterns& p = ThePatterns();
  const types::Token colon = *NewToken(TokenType::SEPARATOR, ":");
  types::Line replacement;
  auto pieces = [&](const std::string& part) { return SplitOnToken(Tokenize(runestring::Cast(part)), colon); };
  auto push = [&](TokenList s) {
    s.Open = false;
    replacement.Push(std::move(s));
  };
  std::string before, from, to, after;
  if (RE2::PartialMatch(text, p.loop, &before, static_cast<void*>(nullptr), &from, &to,
                        static_cast<void*>(nullptr), static_cast<void*>(nullptr), &after)) {
    const std::int64_t duration = 6 * (Bound(to) - Bound(from)) + 6;
    TokenList tone = Tokenize(runestring::Cast("audio.tone{86," + std::to_string(duration) + "}"));
    bool joined = false;
    if (!before.empty()) {
      const TokenList all = Tokenize(runestring::Cast(before));
      const bool then = all.Size() && all.Content.back()->Type == TokenType::KEYWORD &&
                        utils::ToLower(all.Content.back()->Content) == "then";
      auto parts = SplitOnToken(all, colon);
      for (std::size_t i = 0; i < parts.Content.size(); ++i) {
        auto& s = parts.Content[i];
        if (s.Size() == 0) continue;
        // IF X THEN FOR ... keeps the tone inside the IF.
        if (then && i + 1 == parts.Content.size()) {
          for (const auto& t : tone.Content) s.Push(t);
          joined = true;
        }
        push(s);
      }
    }
    if (!joined) push(tone);
    if (after.size() > 3)
      for (auto& s : pieces(after.substr(3)).Content) push(s);
  } else if (RE2::PartialMatch(text, p.sum, &before, static_cast<void*>(nullptr),
                               static_cast<void*>(nullptr), static_cast<void*>(nullptr), &after)) {
    int count = 0;
    const std::string read = "PEEK( - 16336 )";
    for (auto at = text.find(read); at != std::string::npos; at = text.find(read, at + read.size()))
      ++count;
    if (before.size() >= 3)
      for (auto& s : pieces(before.substr(0, before.size() - 3)).Content) push(s);
    push(Tokenize(runestring::Cast("audio.tone{66," + std::to_string(8 * count) + "}")));
    if (after.size() > 3)
      for (auto& s : pieces(after.substr(3)).Content) push(s);
  } else {
    return;
  }
  optimizations.Put(line, replacement);
}

std::vector<std::string> DialectLogo::GetDynamicCommands() { return Driver->Procs->Keys(); }

std::vector<std::string> DialectLogo::GetDynamicCommandDef(const std::string& name) {
  if (auto p = Driver->Procs->Get(utils::ToLower(name))) return p->GetCode();
  return {"TO " + name, "", "END"};
}

std::vector<std::string> DialectLogo::GetDynamicFunctionDef(const std::string& name) {
  return {"to " + name, "", "end"};
}

}  // namespace ambrel::logo
