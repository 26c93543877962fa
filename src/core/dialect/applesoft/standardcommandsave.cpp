#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/applesoft/statement_support.h"
#include "files/autosave.h"
#include "files/files.h"
#include "files/filetypes.h"
#include "files/paths.h"

namespace ambrel::applesoft {

namespace {

// The file a SAVE or AUTOSAVE names: the dialect's extension added when
// the name has none, the working folder in front of a relative name, all
// in lower case. An empty result is no name.
Result<std::string> TargetName(const interfaces::Caller& e, const types::TokenList& tokens,
                               bool autosave) {
  auto& wiring = e.As<interfaces::SlotWiring>();
  if (tokens.Size() == 0) return std::string();
  auto name = FileNameArgument(e, tokens);
  if (!name.ok() || name->empty()) return name;
  std::string n = *name;
  if (files::GetExt(n).empty()) {
    const std::string title = wiring.GetDialect()->GetTitle();
    n += "." + files::GetPreferredExt(utils::ToLower(title.substr(0, 1)));
  }
  const std::string dir = wiring.GetWorkDir();
  if (autosave && dir == "/") {
    if (n[0] != '/') n = "/local/" + n;
  } else if (!dir.empty() && n[0] != '/') {
    n = dir + n;
  }
  return utils::ToLower(n);
}

}  // namespace

Error StandardCommandSAVE::Run(const StatementCall& c) {
  auto& store = c.caller.As<interfaces::ProgramStore>();
  auto name = TargetName(c.caller, c.tokens, false);
  if (!name.ok()) return name.error();
  if (name->empty()) return Error("SAVE needs a \"filename\"");
  if (store.GetCode().Size() == 0) return {};
  const auto text = c.caller.As<interfaces::SlotWiring>().GetDialect()->GetWorkspace(&store);
  const std::string folder = files::GetPath(*name), file = files::GetFilename(*name);
  if (Error err = files::Files().WriteBytesViaProvider(folder, file, text)) return err;
  // The file is read back: a save is reported only once it is there.
  auto back = files::Files().ReadBytesViaProvider(folder, file);
  if (back.error) return back.error;
  if (back.record.Content != text) return Error("I/O Error");
  for (char ch : "Ok: Saved \"" + *name + "\"\r\n")
    c.caller.As<interfaces::TextOutput>().RealPut(static_cast<unsigned char>(ch));
  return {};
}

Error StandardCommandAUTOSAVE::Run(const StatementCall& c) {
  auto name = TargetName(c.caller, c.tokens, true);
  if (!name.ok()) return name.error();
  if (name->empty()) return Error("AUTOSAVE needs a \"filename\"");
  const int slot = c.caller.As<interfaces::ProcessorHost>().GetMemIndex();
  if (slot < 0 || slot >= files::AutosaveTargets::kSlots) return Error("AUTOSAVE needs a slot");
  files::AutosaveTarget().Set(slot, *name);
  c.caller.As<interfaces::TextOutput>().PutStr("AUTOSAVE TO " + *name + "\r\n");
  return {};
}

}  // namespace ambrel::applesoft
