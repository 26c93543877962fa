// A test slot whose machine can be torn down, for the editor's tools.
#pragma once

#include <atomic>

#include "core/hardware/apple2helpers/slot_test.h"
#include "core/interfaces/vm.h"

namespace ambrel::editor::testing {

class FakeVM : public interfaces::VM {
 public:
  std::atomic<bool> dying{false};
  bool IsDying() override { return dying.load(); }
  void ExecutePendingTasks() override {}
};

struct DyingSlot : apple2helpers::testing::TestSlot {
  FakeVM vm;
  interfaces::VM* VM() override { return &vm; }
};

}  // namespace ambrel::editor::testing
