#include "core/interpreter/tasks.h"

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <thread>

namespace ambrel::interpreter {
namespace {

// An inbox nobody serves until the test takes from it.
struct Inbox : TaskPerformer {
  using TaskPerformer::Reply;
  using TaskPerformer::TryTakeTask;
  using TaskPerformer::WaitForTask;
};

TEST(TaskInbox, ARequestThatTimedOutIsNotCarriedOutLater) {
  Inbox inbox;
  auto [value, err] = inbox.ExecuteRequestWithin("vm.pak.make", {}, std::chrono::milliseconds(20));
  EXPECT_EQ(err.message(), "the machine did not answer in time");
  // A request sent after it is the next the loop takes, and answered.
  std::pair<std::any, Error> second;
  std::thread sender([&] { second = inbox.ExecuteRequestWithin("vm.next", {}, std::chrono::seconds(10)); });
  TaskPtr t = inbox.WaitForTask(std::chrono::seconds(10));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Action, "vm.next");
  Inbox::Reply(*t, std::any(7), Error());
  sender.join();
  EXPECT_FALSE(second.second);
  EXPECT_EQ(std::any_cast<int>(second.first), 7);
  EXPECT_EQ(inbox.TryTakeTask(), nullptr);
}

}  // namespace
}  // namespace ambrel::interpreter
