#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/applesoft/statement_support.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/memorymap.h"
#include "core/settings/diskpaths.h"

namespace ambrel::applesoft {

// EXIT: a child interpreter hands the screen back to its parent as it was;
// the slot's own interpreter forgets the media the slot started with and
// has the slot rebuilt from its defaults.
Error StandardCommandEXIT::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  if (interfaces::Interpretable* parent = e->GetParent()) {
    apple2helpers::TextRestoreScreen(*parent);
    if (auto pd = parent->GetDialect()) pd->InitVDU(parent, true);
    parent->SetChild(nullptr);
    e->SetParent(nullptr);
    auto& commands = e->GetDialect()->GetCommands().Content;
    if (auto text = commands.find("text"); text != commands.end() && text->second)
      (void)text->second->Execute(nullptr, e, c.tokens, c.scope, c.lpc);
    return {};
  }
  const int slot = e->GetMemIndex();
  if (slot < 0 || slot >= settings::kSlots) return {};
  interpreter::LaunchPending[static_cast<std::size_t>(slot)] = false;
  interpreter::PendingFreezeFile[static_cast<std::size_t>(slot)].Set("");
  settings::Disk0Path[static_cast<std::size_t>(slot)].Set("");
  settings::Disk1Path[static_cast<std::size_t>(slot)].Set("");
  settings::SmartPortPath[static_cast<std::size_t>(slot)].Set("");
  if (auto* mm = e->GetMemoryMap()) mm->IntSetSlotRestart(slot, 1);
  return {};
}

}  // namespace ambrel::applesoft
