/*
 * Keeps the conditions a program has set and, when asked, evaluates them in order until one is
 * true, then has the owner's interpreter call that entry's line. While InTrigger is set nothing is
 * tested, so a trigger's own code is not interrupted by another one.
 */
#include "core/interpreter/triggers.h"

#include "core/interfaces/producable.h"
#include "core/interpreter/interpreter.h"
#include "fmt/console.h"

namespace ambrel::interpreter {

// A condition that fails to evaluate or gives no value counts as false; so does 0, while any other
// integer, such as -1, is true.
bool Trigger::IsTrue(interfaces::ProgramStore& e) {
  if (Done) return false;
  auto r = e.ParseTokensForResult(Condition);
  if (!r.ok() || !*r || (*r)->AsInteger() == 0) return false;
  if (!Repeat) Done = true;
  return true;
}

void TriggerTable::Add(int slot, const types::TokenList& condition, std::int64_t line) {
  Trigger t;
  t.Slot = slot;
  t.Condition = condition;
  t.TargetLine.Line = line;
  list_.push_back(t);
  fmt::Printf("+++ Set-Trigger: [%d][%s] -> %d\n", slot, owner_.TokenListAsString(condition), line);
}

void TriggerTable::Clear(int level) {
  list_.clear();
  InTrigger = false;
  TriggerLevel = level;
}

bool TriggerTable::Test() {
  if (InTrigger) return false;
  interfaces::Producable* host = owner_.GetProducer();
  // Only the slots that have a machine are tested: asking the host for
  // another would start one, shown over the slot on screen.
  std::vector<interfaces::SlotRoles> present;
  if (host != nullptr && !list_.empty()) present = host->GetInterpreterList();
  for (std::size_t i = 0; i < list_.size(); ++i) {
    Trigger& t = list_[i];
    const int first = t.Slot < 0 ? 0 : t.Slot;
    const int last = t.Slot < 0 ? 7 : t.Slot;
    for (int s = first; s <= last; ++s) {
      interfaces::ProgramStore* e = nullptr;
      if (static_cast<std::size_t>(s) < present.size()) e = present[static_cast<std::size_t>(s)].Get<interfaces::ProgramStore>();
      // The owner's own slot is tested even when the host does not list it.
      if (e == nullptr && s == owner_.GetMemIndex()) e = &owner_;
      if (e == nullptr || !t.IsTrue(*e)) continue;
      // The depth is taken before the call, so it is that of the interrupted code.
      TriggerLevel = owner_.GetStack().Size();
      InTrigger = true;
      // Copied because the erase below removes the entry that t refers to.
      const types::CodeRef target = t.TargetLine;
      fmt::Printf("!!! Triggered: [%d][%s] -> %d\n", s, owner_.TokenListAsString(t.Condition),
                  target.Line);
      list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(i));
      owner_.CallTrigger(target, owner_.GetCode(), owner_.GetState(), false,
                         owner_.GetVarPrefix(), owner_.GetTokenStack(), owner_.GetDialect());
      return true;
    }
  }
  return false;
}

}  // namespace ambrel::interpreter
