#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/applesoft/statement_support.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/control_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/diskpaths.h"

namespace ambrel::applesoft {

void ReturnToParent(interfaces::SlotWiring* e, const interfaces::SlotRoles& parent) {
  auto* wiring = parent.Get<interfaces::SlotWiring>();
  auto screen = parent.Take<interfaces::Startup>();
  if (wiring == nullptr || !screen) return;
  apple2helpers::TextRestoreScreen(*screen);
  if (auto pd = wiring->GetDialect()) pd->InitVDU(*screen, true);
  wiring->SetChild(nullptr);
  e->SetParent(nullptr);
}

void RestartFromDefaults(interfaces::ProcessorHost* e) {
  const int slot = e->GetMemIndex();
  if (slot < 0 || slot >= settings::kSlots) return;
  interpreter::LaunchPending[static_cast<std::size_t>(slot)] = false;
  interpreter::PendingFreezeFile[static_cast<std::size_t>(slot)].Set("");
  settings::Disk0Path[static_cast<std::size_t>(slot)].Set("");
  settings::Disk1Path[static_cast<std::size_t>(slot)].Set("");
  settings::SmartPortPath[static_cast<std::size_t>(slot)].Set("");
  if (auto* mm = e->GetMemoryMap()) memory::ControlView(*mm).IntSetSlotRestart(slot, 1);
}

// EXIT: back to the parent, whose text screen comes back, else the slot
// restarted from its defaults.
Error StandardCommandEXIT::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  auto& wiring = e.As<interfaces::SlotWiring>();
  if (const interfaces::SlotRoles parent = wiring.GetParent()) {
    ReturnToParent(&wiring, parent);
    auto& commands = wiring.GetDialect()->GetCommands().Content;
    if (auto text = commands.find("text"); text != commands.end() && text->second)
      (void)text->second->Execute(nullptr, e, c.tokens, c.scope, c.lpc);
    return {};
  }
  RestartFromDefaults(&e.As<interfaces::ProcessorHost>());
  return {};
}

}  // namespace ambrel::applesoft
