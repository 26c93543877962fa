// A tool held open on a running slot's own task, as a statement or a menu
// opens one (the monitor, the editor and the tools on it, the tracker),
// with the keyboard latch served from the key buffer, and stops sent from
// another thread while the tool waits for a key.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "core/hardware/apple2helpers/layers.h"
#include "core/interfaces/slot_roles.h"
#include "core/interpreter/between_steps.h"
#include "core/interpreter/interpreter_test.h"
#include "core/memory/input_view.h"
#include "testsupport/eventually.h"
#include "testsupport/memory.h"

namespace ambrel::interpreter::testing {

class ToolOnTask : public Slot {
 public:
  explicit ToolOnTask(int index = 2) : Slot(index), keyboard_(mm, index) {
    mm.BlockMapper(index).AddListener({memory::MA_ANY, 0xC000, 0xC010, "keyboard", &keyboard_});
    // Typed keys go to the slot's own queue, as its machine sets it up.
    memory::InputView(mm).KeyIndexWrite(index) = -1;
    E().SetState(EntityState::kStopped);
    vm->Start();
  }
  ~ToolOnTask() {
    // A tool still open (a check failed) leaves on a Return or on the
    // teardown; a line input with no teardown check of its own ends so too.
    E().ResumeTheWorld();
    Type("\r");
    vm->Stop();
    if (tool_.valid()) tool_.wait();
  }

  // Runs `tool` on the slot's task, between two of its loop's steps; true
  // once it has begun there.
  bool Open(std::function<void(const interfaces::SlotRoles&)> tool) {
    tool_ = std::async(std::launch::async, [this, tool = std::move(tool)] {
      return RunBetweenSteps(
          E(),
          [this, tool](const interfaces::SlotRoles& on) {
            begun_.store(true);
            tool(on);
            return Error();
          },
          std::chrono::minutes(2));
    });
    return testsupport::Eventually([&] { return begun_.load(); });
  }
  // True once the tool has returned.
  bool Closed() {
    return tool_.wait_for(testsupport::kPatience) == std::future_status::ready && !tool_.get();
  }

  // A stop from another thread (the window's pause key, a freeze capture);
  // true when it returned because the slot's task parked, not by its bound.
  bool StopFromAnotherThread() {
    std::thread([&] { E().StopTheWorld(); }).join();
    return E().ParkedForLastStop();
  }
  void Resume() { E().ResumeTheWorld(); }

  void Type(const std::string& keys) {
    for (unsigned char k : keys) memory::InputView(mm).KeyBufferAdd(vm->Index(), k);
  }
  std::size_t KeysWaiting() { return static_cast<std::size_t>(memory::InputView(mm).KeyBufferSize(vm->Index())); }
  // Every cell of a text layer (the selected one when none is named), as a
  // view of what a tool drew there.
  std::string Screen(const std::string& layer = "") {
    const types::TextBuffer& t = layer.empty() ? apple2helpers::TEXT(E()) : apple2helpers::TextOf(E(), layer);
    std::string out;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 80; ++x) out += std::to_string(t.GetValueXY(x, y)) + ",";
    return out + std::to_string(t.CX) + ":" + std::to_string(t.CY);
  }

  // The whole check, for a tool already open and waiting for a key: a stop
  // parks it; `keys` typed meanwhile stay in the buffer and leave `view` as
  // it was while a second stop finds the task still parked after them;
  // after the resume the tool takes them (and, ending on them, returns).
  void StopTypeAndResume(const std::string& keys, const std::function<std::string()>& view) {
    ASSERT_TRUE(StopFromAnotherThread()) << "the stop went on without the task parking";
    const std::string before = view();
    Type(keys);
    ASSERT_TRUE(StopFromAnotherThread()) << "the task left its park while stopped";
    EXPECT_EQ(KeysWaiting(), keys.size()) << "a key was taken while stopped";
    EXPECT_EQ(view(), before) << "the tool went on while stopped";
    Resume();
    EXPECT_TRUE(Closed()) << "the tool did not go on after the resume";
    EXPECT_EQ(KeysWaiting(), 0u);
  }

 private:
  testsupport::Keyboard keyboard_;
  std::future<Error> tool_;
  std::atomic<bool> begun_{false};
};

}  // namespace ambrel::interpreter::testing
