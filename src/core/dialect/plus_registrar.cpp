/*
 * Keeps three process-wide function pointers, each in an atomic that starts out null. A setter
 * stores with release order and the matching caller loads with acquire order, so what was written
 * before the installation is visible to the function called.
 */
#include "core/dialect/plus_registrar.h"

#include <atomic>

namespace ambrel::dialect {

namespace {

// A function's static is made on first use, so a setter also works while other files' globals are
// still being initialised.
std::atomic<PlusRegistrar>& Installed() {
  static std::atomic<PlusRegistrar> r{nullptr};
  return r;
}
std::atomic<PlusRegistrar>& ShellInstalled() {
  static std::atomic<PlusRegistrar> r{nullptr};
  return r;
}
std::atomic<PlusFactory>& Factory() {
  static std::atomic<PlusFactory> f{nullptr};
  return f;
}

}  // namespace

void SetPlusRegistrar(PlusRegistrar r) { Installed().store(r, std::memory_order_release); }

void RegisterPlusFunctions(interfaces::Dialecter& d) {
  // The pointer is loaded once and then tested and called, so a change from another thread cannot
  // turn it null in between.
  if (PlusRegistrar r = Installed().load(std::memory_order_acquire)) r(d);
}

void SetShellPlusRegistrar(PlusRegistrar r) { ShellInstalled().store(r, std::memory_order_release); }

void RegisterShellPlusFunctions(interfaces::Dialecter& d) {
  if (PlusRegistrar r = ShellInstalled().load(std::memory_order_acquire)) r(d);
}

void SetPlusFactory(PlusFactory f) { Factory().store(f, std::memory_order_release); }

std::shared_ptr<interfaces::Functioner> NewPlusCommand(std::string_view type) {
  PlusFactory f = Factory().load(std::memory_order_acquire);
  return f ? f(type) : nullptr;
}

}  // namespace ambrel::dialect
