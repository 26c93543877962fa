// The Applesoft benchmarks' slot: a real interpreter at its prompt in slot
// 3, unpaced, that takes typed lines key by key as its loop takes them.
#pragma once

#include <memory>
#include <string>

#include "core/dialect/applesoft/applesoft_slot_driver_test.h"
#include "core/dialect/applesoft/registration.h"
#include "core/memory/memorymap.h"

namespace ambrel::bench {

struct ApplesoftPromptSlot {
  static constexpr int kSlot = 3;
  ApplesoftPromptSlot() {
    applesoft::RegisterApplesoft();
    vm = applesoft::testing::MakeApplesoftSlot(mm, kSlot);
    (void)E().Bootstrap("fp", false);
    E().GetDialect()->SetThrottle(1e9f);
  }
  ~ApplesoftPromptSlot() { vm.reset(); }
  ApplesoftPromptSlot(const ApplesoftPromptSlot&) = delete;
  ApplesoftPromptSlot& operator=(const ApplesoftPromptSlot&) = delete;
  interpreter::Interpreter& E() { return vm->Root(); }
  void Type(const std::string& line) { applesoft::testing::TypeIntoSlot(mm, E(), kSlot, line + "\r"); }

  memory::MemoryMap mm;
  std::unique_ptr<interpreter::VM> vm;
};

}  // namespace ambrel::bench
