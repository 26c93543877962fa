#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "core/dialect/appleinteger/statements.h"
#include "core/interpreter/dialects.h"
#include "files/files.h"
#include "files/paths.h"
#include "host/clipboard.h"
#include "utils/text.h"

namespace ambrel::appleinteger {

using types::NewToken;
using types::TokenList;
using types::TokenType;

namespace {

bool ProgramLine(const std::string& line) {
  const std::string t = utils::TrimLeft(line);
  return !t.empty() && ((t[0] >= '0' && t[0] <= '9') || t[0] == ':');
}

}  // namespace

// LOAD name (a file, found with any program extension), LOAD "@" (the
// clipboard) or LOAD "!" (the feed buffer). A file of another language
// switches the slot, and that language then loads it in its own way. A line
// of the file that is neither numbered nor a continuation would run as a
// command: it is skipped and named.
Error StandardCommandLOAD::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  auto& wiring = e.As<interfaces::SlotWiring>();
  auto& run = e.As<interfaces::ExecutionControl>();
  if (c.tokens.Size() == 0) return Error("LOAD needs a \"filename\"");
  auto arg = applesoft::FileNameArgument(e, c.tokens);
  if (!arg.ok()) return arg.error();
  std::string name = *arg;
  if (name.empty()) return Error("LOAD needs a \"filename\"");

  std::string text, folder;
  std::map<std::string, std::string> record;
  if (name == "@") {
    text = host::ReadClipboard();
  } else if (name == "!") {
    text = e.As<interfaces::TextInput>().GetFeedBuffer();
  } else {
    if (name.find('/') == std::string::npos) name = wiring.GetWorkDir() + name;
    // Only the name is matched in lower case: a host folder keeps its case.
    folder = files::GetPath(name);
    const auto found =
        applesoft::FindProgramFile(folder, utils::ToLower(files::GetFilename(name)));
    if (!found) return Error("FILE NOT FOUND");
    const std::string title = applesoft::TitleOf(found->dialect);
    if (!title.empty() && wiring.GetDialect() && wiring.GetDialect()->GetTitle() != title) {
      if (!interpreter::NewDialect(found->dialect)) return Error("LANGUAGE NOT AVAILABLE");
      (void)run.Bootstrap(found->dialect, true);
      auto d = wiring.GetDialect();
      if (!d) return Error("LANGUAGE NOT AVAILABLE");
      auto& commands = d->GetCommands().Content;
      auto load = commands.find("load");
      if (load == commands.end() || !load->second) return Error("FILE NOT FOUND");
      TokenList path;
      path.Push(NewToken(TokenType::STRING, folder + "/" + found->name));
      return load->second->Execute(nullptr, e, path, c.scope, c.lpc).second;
    }
    auto content = files::Files().ReadBytesViaProvider(folder, found->name);
    if (content.error) return content.error;
    text.assign(content.record.Content.begin(), content.record.Content.end());
    record = {{"FilePath", folder}, {"FileName", found->name}};
  }
  auto d = std::dynamic_pointer_cast<DialectAppleInteger>(wiring.GetDialect());
  if (!d) return Error("FILE NOT FOUND");
  e.As<interfaces::SlotFiles>().SetFileRecord(record);
  run.Clear();
  d->SetSkipMemParse(true);
  std::vector<std::string> skipped;
  for (const auto& raw : utils::Split(utils::ReplaceAll(text, "\r", "\n"), '\n')) {
    if (raw.empty()) continue;
    const std::string line = utils::Unescape(raw);
    if (!ProgramLine(line)) {
      skipped.push_back(line);
      continue;
    }
    (void)d->Parse(e, line);
  }
  d->SetSkipMemParse(false);
  d->fixMemoryPtrs(e);
  if (!folder.empty()) {
    wiring.SetWorkDir(folder + "/");
    wiring.SetProgramDir(folder + "/");
  }
  if (!run.IsRunning())
    for (int a = 0x300; a <= 0x3FF; ++a) e.As<interfaces::SlotDisplay>().SetMemory(a, 0);
  for (const auto& s : skipped)
    e.As<interfaces::TextOutput>().PutStr("SKIPPED LINE WITHOUT NUMBER: " + s + "\r\n");
  return {};
}

}  // namespace ambrel::appleinteger
