#include <memory>

#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/applesoft/statement_support.h"
#include "core/editor/help.h"
#include "core/hardware/control/catalog.h"
#include "core/interpreter/runtime_cells.h"
#include "files/filetypes.h"

namespace ambrel::applesoft {

StandardCommandCAT::StandardCommandCAT() = default;
StandardCommandCAT::~StandardCommandCAT() = default;

// CAT and CATALOG: the file catalogue of the work folder, every known kind
// of file or those the argument's pattern matches. The catalogue made by
// the first run is kept, and later runs reopen it where the user left it.
Error StandardCommandCAT::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  e.As<interfaces::TextInput>().SetBuffer(runestring::RuneString());
  std::string filter;
  control::FileCatalogSettings s;
  for (const auto& [ext, meta] : files::FileTypes()) {
    filter += (filter.empty() ? "" : "|") + ext;
    if (meta.Bootable) s.DiskExtensions.push_back(ext);
  }
  filter = "*.(" + filter + ")";
  std::string dir = e.As<interfaces::SlotWiring>().GetWorkDir();
  while (dir.size() >= 2 && dir.compare(dir.size() - 2, 2, "//") == 0) dir = utils::ReplaceAll(dir, "//", "/");
  if (c.tokens.Size() > 0) {
    auto v = Values(c.caller, c.tokens);
    if (!v.ok()) return v.error();
    if (!v->empty() && (*v)[0]) filter = (*v)[0]->Content;
  }
  auto full = e.Roles().Take<interfaces::FullScreen>();
  if (!full) return Error("NO FULL SCREEN");
  if (!filepanel_) {
    s.Pattern = filter;
    s.Title = "lumoFile File Manager";
    s.Path = dir;
    s.HidePaths = {"system", "FILECACHE"};
    filepanel_ = std::make_unique<control::FileCatalog>(*full, s);
  }
  filepanel_->Int = *full;
  filepanel_->Roles = e.Roles();
  const int slot = e.As<interfaces::ProcessorHost>().GetMemIndex();
  const bool owned = slot >= 0 && slot < settings::kSlots;
  if (owned) interpreter::DisableMetaMode[static_cast<std::size_t>(slot)] = true;
  lastindex_ = filepanel_->Do(lastindex_).first;
  if (owned) interpreter::DisableMetaMode[static_cast<std::size_t>(slot)] = false;
  return {};
}

// HELP [topic]: the dialect's help page, or the topic's page below it, in
// the help viewer until the user leaves it.
Error StandardCommandHELP::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  auto d = e.As<interfaces::SlotWiring>().GetDialect();
  std::string page = "dialect/" + d->GetShortName();
  if (c.tokens.Size() > 0)
    page += "/" + e.As<interfaces::ProgramStore>().TokenListAsString(c.tokens);
  editor::HelpController help(d->GetLongName() + " Help", "", editor::HelpFolder(), page);
  auto full = e.Roles().Take<interfaces::FullScreen>();
  if (!full) return Error("NO FULL SCREEN");
  help.Do(*full);
  return {};
}

}  // namespace ambrel::applesoft
