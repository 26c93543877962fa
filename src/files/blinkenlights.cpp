/*
 * Stores callbacks as shared constant entries. Switching the light copies the pointers under the
 * lock and calls them after releasing it, so a callback replaced meanwhile stays alive and may
 * itself call Set.
 */
#include "files/blinkenlights.h"

namespace ambrel::files {

void LED0Table::Set(int slot, LEDCallback callback) {
  if (slot < 0 || slot >= kSlots) return;
  auto entry = std::make_shared<const LEDCallback>(std::move(callback));
  std::lock_guard lock(mu_);
  entries_[slot] = std::move(entry);
}

void LED0Table::SetLED0(bool on) const {
  std::array<std::shared_ptr<const LEDCallback>, kSlots> copy;
  {
    std::lock_guard lock(mu_);
    copy = entries_;
  }
  for (const auto& cb : copy)
    if (cb && *cb) (*cb)(on);
}

LED0Table& LED0Callbacks() {
  static LED0Table table;
  return table;
}

void SetLED0(bool on) { LED0Callbacks().SetLED0(on); }

}  // namespace ambrel::files
