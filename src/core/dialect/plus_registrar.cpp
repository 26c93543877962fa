#include "core/dialect/plus_registrar.h"

#include <atomic>

namespace ambrel::dialect {

namespace {

std::atomic<PlusRegistrar>& Installed() {
  static std::atomic<PlusRegistrar> r{nullptr};
  return r;
}

}  // namespace

void SetPlusRegistrar(PlusRegistrar r) { Installed().store(r, std::memory_order_release); }

void RegisterPlusFunctions(interfaces::Dialecter& d) {
  if (PlusRegistrar r = Installed().load(std::memory_order_acquire)) r(d);
}

}  // namespace ambrel::dialect
