// Reading a full-screen editor's screen from a test's other thread without
// racing the editor: the read is handed to the editor's own thread.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "core/interfaces/role_set.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/control_view.h"
#include "core/memory/memorymap.h"

namespace ambrel::editor::testing {

// Runs `read` on the thread of the editor open on the slot, from its wait for
// a key, where nothing else draws: a menu request on the slot runs the menu
// hook there. Returns false when no editor took it within `limit`; `read` then
// never runs.
inline bool OnEditorThread(memory::MemoryMap& mm, int slot, std::function<void(const interfaces::FullScreen&)> read,
                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  // Shared with the hook, which the editor may still hold after a wait
  // that gave up; `read` runs and is dropped under the lock.
  struct Call {
    std::mutex mu;
    std::function<void(const interfaces::FullScreen&)> read;
    std::promise<void> ran;
  };
  auto call = std::make_shared<Call>();
  call->read = std::move(read);
  auto ran = call->ran.get_future();
  interpreter::MenuHook.Set([call](const interfaces::FullScreen& e) {
    std::lock_guard l(call->mu);
    if (!call->read) return;
    call->read(e);
    call->read = nullptr;
    call->ran.set_value();
  });
  memory::ControlView(mm).IntSetSlotMenu(slot, 1);
  bool answered = ran.wait_for(limit) == std::future_status::ready;
  interpreter::MenuHook.Set(nullptr);
  if (!answered) {
    std::lock_guard l(call->mu);
    answered = !call->read;  // it ran while the lock was awaited
    call->read = nullptr;
  }
  return answered;
}

}  // namespace ambrel::editor::testing
