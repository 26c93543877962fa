#include <gtest/gtest.h>

#include "core/interfaces/countable.h"
#include "core/interfaces/interpretable.h"
#include "core/interfaces/vm.h"

namespace ambrel::interfaces {
namespace {

// The processor core drives a device and a machine only through these
// calls; a fake shows they can be implemented and reached as it does.
class FakeCountable final : public Countable {
 public:
  void Increment(std::int64_t cycles) override { total += cycles; }
  void AdjustClock(std::int64_t hz) override { clock = hz; }
  std::string ImA() override { return "fake"; }
  std::int64_t total = 0, clock = 0;
};

class FakeVM final : public VM {
 public:
  void ExecutePendingTasks() override { ++tasks; }
  bool IsDying() override { return dying; }
  int tasks = 0;
  bool dying = false;
};

TEST(ProcessorContractsTest, DeviceAndMachineReachable) {
  FakeCountable dev;
  Countable& c = dev;
  c.Increment(1);
  c.Increment(7);
  c.AdjustClock(1020484);
  EXPECT_EQ(dev.total, 8);
  EXPECT_EQ(dev.clock, 1020484);
  EXPECT_EQ(c.ImA(), "fake");

  FakeVM vm;
  VM& m = vm;
  m.ExecutePendingTasks();
  vm.dying = true;
  EXPECT_TRUE(m.IsDying());
  EXPECT_EQ(vm.tasks, 1);
}

}  // namespace
}  // namespace ambrel::interfaces
