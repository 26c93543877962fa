// The disk commands a program prints after CHR$(4): binaries (BLOAD, BRUN,
// BSAVE, VERIFY), programs (RUN, CHAIN) and text files (OPEN, WRITE, READ,
// APPEND, CLOSE), and PR#. A command is known by its first letters in
// upper case; anything else (CATALOG among them) is ignored as the machine
// without a disk would. Files live in the virtual file system only, under
// the interpreter's working folder; text files carry ".dat".
#include <optional>
#include <vector>

#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/dialect.h"
#include "core/dialect/applesoft/statement_support.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interfaces/role_of.h"
#include "core/memory/memorymap.h"
#include "files/buffer.h"
#include "files/files.h"
#include "files/filetypes.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "core/types/variable.h"
#include "utils/numbers.h"

namespace ambrel::applesoft {

namespace {

constexpr int kDefaultAddress = 0x4000;
constexpr std::int64_t kTop = 0x10000;  // first address past the 6502's space

// A command's name and options: field 0 as typed, every further field an
// upper-case letter and its value. A value in no readable form is -1; an
// empty field, or one beginning with a blank, names no option.
struct DOSParams {
  std::string name;
  std::map<char, std::int64_t> options;

  std::optional<std::int64_t> Get(char letter) const {
    auto it = options.find(letter);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
};

DOSParams ParseParams(const std::string& text) {
  DOSParams p;
  const auto fields = utils::Split(utils::Trim(text), ',');
  if (fields.empty()) return p;
  p.name = fields[0];
  for (std::size_t i = 1; i < fields.size(); ++i) {
    const std::string f = utils::ToUpper(fields[i]);
    if (f.empty() || f[0] < 'A' || f[0] > 'Z') continue;
    const std::string value = f.substr(1);
    std::int64_t v = -1;
    const bool readable = !value.empty() &&
                          (value[0] == '$' || (value[0] >= '0' && value[0] <= '9')) &&
                          value.find("0X") == std::string::npos;
    if (readable) {
      auto r = utils::SuperStrToInt(value);
      if (!r.error && r.value >= 0) v = r.value;
    }
    p.options[f[0]] = v;
  }
  return p;
}

// The working folder as the file layer names folders ("local", not
// "local/").
std::string Folder(interfaces::SlotWiring* e) {
  std::string dir = e->GetWorkDir();
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string TextFilePath(interfaces::SlotWiring* e, const std::string& name) {
  return Folder(e) + "/" + utils::ToLower(name) + ".dat";
}

// The binary a name names: itself, else with the first extension of the
// types that exists.
Result<std::string> FindBinary(const std::string& folder, const std::string& name,
                               const files::FileMetas& types) {
  const std::string n = utils::ToLower(name);
  fmt::Printf("Checking for %s\n", n);
  if (!n.empty() && files::Files().ExistsViaProvider(folder, n)) return n;
  for (const auto& t : types) {
    fmt::Printf("Checking for %s.%s\n", n, t.Ext);
    if (files::Files().ExistsViaProvider(folder, n + "." + t.Ext)) return n + "." + t.Ext;
  }
  return Error("FILE NOT FOUND");
}

// A range of the 6502's memory: within $0000-$FFFF or refused.
bool InMemory(std::int64_t address, std::int64_t length) {
  return address >= 0 && length >= 0 && address + length <= kTop;
}

Error LoadBinary(const interfaces::Caller& e, const DOSParams& p, bool run, const DOSDialect& how) {
  auto& host = e.As<interfaces::ProcessorHost>();
  const auto a = p.Get('A'), l = p.Get('L'), b = p.Get('B');
  if ((a && *a < 0) || (l && *l < 0) || (b && *b < 0)) return Error(how.rangeError);
  const std::string folder = Folder(&e.As<interfaces::SlotWiring>());
  auto found = FindBinary(folder, p.name, files::GetTypeBin());
  if (!found.ok()) return found.error();
  fmt::Printf("Reading %s...\n", *found);
  auto content = files::Files().ReadBytesViaProvider(folder, *found);
  if (content.error) return content.error;
  files::Bytes bytes = std::move(content.record.Content);
  const std::int64_t skip = b.value_or(0);
  if (skip > 0 && static_cast<std::int64_t>(bytes.size()) >= skip)
    bytes.erase(bytes.begin(), bytes.begin() + skip);
  if (l && *l <= static_cast<std::int64_t>(bytes.size())) bytes.resize(static_cast<std::size_t>(*l));
  std::int64_t address = kDefaultAddress;
  if (a) {
    address = *a;
  } else if (content.record.Address != 0) {
    address = content.record.Address;
  }
  if (!InMemory(address, static_cast<std::int64_t>(bytes.size()))) return Error(how.rangeError);
  std::vector<memory::Word> words(bytes.begin(), bytes.end());
  if (auto* mm = host.GetMemoryMap()) {
    if (run) {
      mm->BlockWritePr(host.GetMemIndex(), static_cast<int>(address), words);
    } else {
      mm->BlockWrite(host.GetMemIndex(), static_cast<int>(address), words);
    }
  } else {
    for (std::size_t i = 0; i < words.size(); ++i)
      e.As<interfaces::SlotDisplay>().SetMemory(static_cast<int>(address) + static_cast<int>(i),
                                                words[i]);
  }
  if (run) {
    if (auto* cpu = apple2helpers::GetCPU(e)) cpu->BasicMode = false;
    (void)apple2helpers::DoCall(address, e, true);
  }
  return {};
}

Error SaveBinary(const interfaces::Caller& e, const DOSParams& p, const DOSDialect& how) {
  const auto a = p.Get('A'), l = p.Get('L');
  std::string name = utils::ToLower(p.name);
  if (!name.ends_with(".bin")) name += ".bin";
  if (!l) return {};
  const std::int64_t address = a.value_or(kDefaultAddress);
  if (!InMemory(address, *l)) return Error(how.rangeError);
  files::Bytes bytes;
  bytes.reserve(static_cast<std::size_t>(*l));
  for (std::int64_t i = 0; i < *l; ++i) {
    const auto word = e.As<interfaces::SlotDisplay>().GetMemory(static_cast<int>(address + i));
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
  }
  return files::Files().WriteBytesViaProvider(Folder(&e.As<interfaces::SlotWiring>()), name, bytes);
}

// The record a WRITE or READ names: R counts from 1.
Result<int> Record(const DOSParams& p, const DOSDialect& how) {
  const auto r = p.Get('R');
  if (!r) return 0;
  if (*r < 1 || *r > 0x7FFFFFFF) return Error(how.rangeError);
  return static_cast<int>(*r - 1);
}

Error LoadThroughDialect(const interfaces::Caller& e, const std::string& path) {
  auto& store = e.As<interfaces::ProgramStore>();
  auto d = e.As<interfaces::SlotWiring>().GetDialect();
  auto& commands = d->GetCommands().Content;
  auto load = commands.find("load");
  if (load == commands.end() || !load->second) return Error("SYNTAX ERROR");
  types::TokenList arg;
  arg.Push(types::NewToken(types::TokenType::STRING, path));
  return load->second->Execute(nullptr, e, arg, store.GetCode(), store.GetLPC()).second;
}

// RUN and CHAIN: the program file through the dialect's LOAD (CHAIN keeps
// the variables and open files where the dialect says so), then RUN starts
// it afresh while CHAIN goes on at its first line.
Error RunOrChain(const interfaces::Caller& e, const std::string& name, bool chain,
                 const DOSDialect& how) {
  const std::string path =
      Folder(&e.As<interfaces::SlotWiring>()) + "/" + utils::ToLower(utils::Trim(name));
  if (chain) {
    if (Error err = how.chainKeepsVariables ? LoadProgramFile(e, path, true)
                                            : LoadThroughDialect(e, path))
      return err;
    dialect::ContinueAtFirstLine(&e.As<interfaces::ProgramStore>());
    return {};
  }
  if (Error err = LoadThroughDialect(e, path)) return err;
  e.As<interfaces::ExecutionControl>().Run(false);
  return {};
}

void ResetChannels(interfaces::TextInput* e, bool input) {
  interfaces::RoleOf<interfaces::TextOutput>(*e)->SetOutChannel("");
  e->SetFeedBuffer("");
  if (input) e->SetInChannel("");
}

}  // namespace

Error DialectApplesoft::ProcessDynamicCommand(const interfaces::Caller& e,
                                              const std::string& command) {
  return RunDOSCommand(e, command, DOSDialect{});
}

Error RunDOSCommand(const interfaces::Caller& e, const std::string& command,
                    const DOSDialect& how) {
  auto& wiring = e.As<interfaces::SlotWiring>();
  auto& input = e.As<interfaces::TextInput>();
  auto& output = e.As<interfaces::TextOutput>();
  auto is = [&](const char* word) { return utils::HasPrefix(command, word); };
  auto rest = [&](std::size_t n) { return command.substr(n); };
  auto& dos = files::DOSFiles();
  if (is("BRUN")) {
    fmt::Printf("%s\n", command);
    return LoadBinary(e, ParseParams(rest(4)), true, how);
  }
  if (is("BLOAD")) return LoadBinary(e, ParseParams(rest(5)), false, how);
  if (is("VERIFY")) {
    const std::string folder = Folder(&wiring);
    auto found = FindBinary(folder, ParseParams(rest(6)).name, files::GetTypeAll());
    if (!found.ok()) return found.error();
    return files::Files().ReadBytesViaProvider(folder, *found).error;
  }
  if (is("BSAVE")) return SaveBinary(e, ParseParams(rest(5)), how);
  if (is("RUN")) return RunOrChain(e, rest(3), false, how);
  if (is("CHAIN")) return RunOrChain(e, rest(5), true, how);
  if (is("WRITE") || is("READ")) {
    const bool write = is("WRITE");
    const DOSParams p = ParseParams(rest(write ? 5 : 4));
    auto record = Record(p, how);
    if (!record.ok()) return record.error();
    const std::string path = TextFilePath(&wiring, p.name);
    const std::string folder = files::GetPath(path), file = files::GetFilename(path);
    if (write) {
      if (Error err = dos.DOSWRITE(folder, file, *record)) return err;
      output.SetOutChannel(path);
    } else {
      if (Error err = dos.DOSREAD(folder, file, *record)) return err;
      input.SetInChannel(path);
    }
    return {};
  }
  if (is("APPEND")) {
    const std::string path = TextFilePath(&wiring, utils::Trim(rest(6)));
    Error err = dos.DOSAPPEND(files::GetPath(path), files::GetFilename(path));
    if (!err) output.SetOutChannel(path);
    return err;
  }
  if (is("CLOSE")) {
    Error err;
    if (command == "CLOSE") {
      err = dos.DOSCLOSEALL();
    } else {
      const std::string path = TextFilePath(&wiring, utils::Trim(rest(5)));
      err = dos.DOSCLOSE(files::GetPath(path), files::GetFilename(path));
    }
    ResetChannels(&input, true);
    return err;
  }
  if (is("OPEN")) {
    const DOSParams p = ParseParams(rest(4));
    const auto l = p.Get('L');
    Error err;
    if (l && (*l < 0 || *l > 0x7FFF)) {
      err = Error(how.rangeError);
    } else {
      const std::string path = TextFilePath(&wiring, p.name);
      err = dos.DOSOPEN(files::GetPath(path), files::GetFilename(path), static_cast<int>(l.value_or(0)));
    }
    ResetChannels(&input, false);
    return err;
  }
  if (is("PR#")) {
    apple2helpers::SelectOutput(e, types::ParseIntegerText(utils::Trim(rest(3))));
    return {};
  }
  return {};
}

}  // namespace ambrel::applesoft
