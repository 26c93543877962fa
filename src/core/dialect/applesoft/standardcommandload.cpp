#include <functional>
#include <optional>
#include <vector>

#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/applesoft/statement_support.h"
#include "core/interpreter/dialects.h"
#include "core/types/kept_variables.h"
#include "core/types/variable.h"
#include "files/files.h"
#include "files/filetypes.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "host/clipboard.h"

namespace ambrel::applesoft {

using types::NewToken;
using types::TokenList;
using types::TokenType;

// The file a program name names: as given when it has an extension of the
// file-type table, else the name with the first program extension that
// exists (three-letter extensions first).
std::optional<ProgramFile> FindProgramFile(const std::string& folder, const std::string& file) {
  auto resolve = [&](const std::string& name) {
    auto r = files::Files().ResolveFileViaProvider(folder, name);
    return r.ok() && !r->empty() ? (*r)[0] : std::string();
  };
  const std::string ext = files::GetExt(file);
  if (!ext.empty()) {
    if (std::string f = resolve(file); !f.empty()) {
      const files::FileMeta* meta = files::FileTypeOf(ext);
      if (!meta) return std::nullopt;
      return ProgramFile{f, meta->Dialect};
    }
  }
  for (const auto& type : files::GetTypeCode()) {
    fmt::Printf("Trying type %s\n", type.Ext);
    if (std::string f = resolve(file + "." + type.Ext); !f.empty()) return ProgramFile{f, type.Dialect};
  }
  return std::nullopt;
}

// The title of the dialect a file's type runs in, for the codes that
// switch languages.
std::string TitleOf(const std::string& code) {
  if (code == "fp") return "Applesoft";
  if (code == "int") return "INTEGER";
  if (code == "shell") return "Shell";
  return {};
}

namespace {

bool InBootFiles(const std::string& folder) {
  const std::string f = utils::TrimLeft(utils::ToLower(folder), "/");
  return f == "boot" || utils::HasPrefix(f, "boot/");
}

bool NumberedLine(const std::string& line) {
  const std::string t = utils::TrimLeft(line);
  return !t.empty() && t[0] >= '0' && t[0] <= '9';
}

}  // namespace

void resetState(const interfaces::StatementRoles& e) {
  auto& wiring = e.As<interfaces::SlotWiring>();
  (void)wiring.LoadSpec(wiring.GetSpec());
  e.As<interfaces::SlotDisplay>().SetMemory(103, 1);
  e.As<interfaces::SlotDisplay>().SetMemory(104, 8);
  if (auto d = wiring.GetDialect()) d->InitVarmap(e, nullptr);
  e.As<interfaces::ExecutionControl>().Zero(false);
}

Result<std::string> FileNameArgument(const interfaces::Caller& e, const TokenList& tokensIn) {
  TokenList tokens = tokensIn;
  if (e.As<interfaces::ExecutionControl>().IsRunningDirect()) {
    std::string joined;
    for (const auto& t : tokens.Content) joined += t->Content;
    tokens = TokenList();
    tokens.Push(NewToken(TokenType::STRING, joined));
  }
  auto d = e.As<interfaces::SlotWiring>().GetDialect();
  if (!d) return Error("SYNTAX ERROR");
  auto v = d->ParseTokensForResult(interfaces::Caller(e), tokens);
  if (!v.ok()) return v.error();
  std::string name;
  for (unsigned char ch : (*v)->Content) name += static_cast<char>(ch & 0x7F);
  return name;
}

Error LoadProgramFile(const interfaces::StatementRoles& e, const std::string& nameIn,
                      bool keepState) {
  auto& wiring = e.As<interfaces::SlotWiring>();
  auto& calls = e.As<interfaces::CallsAndVariables>();
  if (!wiring.GetDialect()) return Error("FILE NOT FOUND");
  std::string name;
  for (unsigned char ch : nameIn) name += static_cast<char>(ch & 0x7F);
  if (name.empty()) return Error("LOAD needs a \"filename\"");

  // Everything is read before anything changes: a failed load leaves the
  // program, the language and the folders as they were.
  std::string text, folder;
  std::map<std::string, std::string> record;
  std::string switchTo;
  if (name == "@") {
    text = host::ReadClipboard();
  } else if (name == "!") {
    text = e.As<interfaces::TextInput>().GetFeedBuffer();
  } else {
    if (name.find('/') == std::string::npos) name = wiring.GetWorkDir() + name;
    name = utils::ToLower(name);
    folder = files::GetPath(name);
    fmt::Printf("Looking for %s\n", name);
    const auto found = FindProgramFile(folder, files::GetFilename(name));
    if (!found) {
      fmt::Printf("Not found...\n");
      return Error("FILE NOT FOUND");
    }
    fmt::Printf("*** Found as %s, dialect %s\n", found->name, found->dialect);
    auto content = files::Files().ReadBytesViaProvider(folder, found->name);
    if (content.error) return content.error;
    text.assign(content.record.Content.begin(), content.record.Content.end());
    record = {{"FilePath", folder}, {"FileName", found->name}};
    const std::string title = TitleOf(found->dialect);
    if (!title.empty() && wiring.GetDialect()->GetTitle() != title) {
      if (!interpreter::NewDialect(found->dialect)) return Error("LANGUAGE NOT AVAILABLE");
      switchTo = found->dialect;
    }
  }

  // Resetting the machine's profile and switching languages reset the
  // working folder too.
  const std::string workDir = wiring.GetWorkDir();
  std::optional<types::KeptVariables> kept;
  if (keepState) kept.emplace(calls.GetLocal().get());
  if (!switchTo.empty()) (void)e.As<interfaces::ExecutionControl>().Bootstrap(switchTo, true);
  auto d = wiring.GetDialect();
  e.As<interfaces::SlotFiles>().SetFileRecord(record);
  if (!keepState) resetState(e);
  fmt::Printf("Parsing in dialect %s\n", d->GetTitle());

  e.As<interfaces::ExecutionControl>().Clear();
  d->SetSkipMemParse(true);
  const bool shell = d->GetTitle() == "Shell";
  std::vector<std::string> skipped;
  int n = 0;
  std::string line;
  auto enter = [&] {
    if (line.empty()) return;
    std::string entry = utils::Unescape(line);
    line.clear();
    ++n;
    if (shell) {
      entry = std::to_string(n) + "  " + entry;
    } else if (!NumberedLine(entry)) {
      // A line without a number would run as a command: it is no part of
      // a program and is never run.
      skipped.push_back(entry);
      return;
    }
    (void)d->Parse(e, entry);
  };
  for (char ch : text) {
    if (ch == '\r' || ch == '\n') {
      enter();
    } else {
      line += ch;
    }
  }
  enter();
  d->SetSkipMemParse(false);
  FixMemoryPtrs(e, *d);
  if (kept) kept->Restore(calls.GetLocal().get());
  // The working folder follows the program, where SAVE and the disk
  // commands then write; the built-in boot files (the start-up program
  // among them) take no writes, so loading one leaves the folder as it was.
  if (!folder.empty() && !InBootFiles(folder)) {
    fmt::Printf("Working dir is %s\n", folder + "/");
    wiring.SetWorkDir(folder + "/");
    wiring.SetProgramDir(folder + "/");
  } else {
    wiring.SetWorkDir(workDir);
  }
  for (const auto& s : skipped) e.As<interfaces::TextOutput>().PutStr("SKIPPED LINE WITHOUT NUMBER: " + s + "\r\n");
  return {};
}

Error StandardCommandLOAD::Run(const StatementCall& c) {
  if (c.tokens.Size() == 0) return Error("LOAD needs a \"filename\"");
  auto name = FileNameArgument(c.caller, c.tokens);
  if (!name.ok()) return name.error();
  if (name->empty()) return Error("LOAD needs a \"filename\"");
  return LoadProgramFile(c.caller, *name);
}

}  // namespace ambrel::applesoft
