// The window request queue: control routes and MCP tools never touch the
// window themselves; they queue requests (position and size, keys, pointer
// moves and buttons, screenshots, show and hide) that the render thread
// carries out at the start of its next frame.
//
// One queue per process, made on first use and never closed, so requests
// may be queued before the window or any server exists. Any thread puts;
// a sender facing a full queue waits at most its time-out and is told so.
// Only the render thread takes, and taking never waits: `Drain` hands the
// waiting requests, oldest first, to the render thread's `WindowActions`.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace ambrel::controlapi {

struct SetWindowRequest {
  std::int64_t X = 0, Y = 0, W = 0, H = 0;
};
struct KeyRequest {
  std::int64_t Key = 0, ScanCode = 0, Action = 0, Modifiers = 0;
};
struct MouseEventData {
  int Button = 0, Action = 0;
};
struct MouseMove {
  double X = 0, Y = 0;  // window pixels
};
struct WindowState {
  bool Visible = false;
};

// One unit of work for the render thread; normally one member is set.
// Members are applied in declaration order.
struct SyncWindowRequest {
  std::optional<SetWindowRequest> Pos;
  std::optional<KeyRequest> KeyEvent;
  std::optional<MouseMove> Move;
  std::optional<MouseEventData> MouseButtonEvent;
  bool SnapShot = false;
  std::optional<WindowState> State;
  // The keyboard, cameras and sound follow this slot (a slot chosen by a
  // control route; the window's input state belongs to the render thread).
  std::optional<int> Focus;
  // Fullscreen (taking the input focus) or windowed (a settings change).
  std::optional<bool> FullScreen;
};

// What the render thread does with a request's members.
class WindowActions {
 public:
  virtual ~WindowActions() = default;
  virtual void MoveAndResize(const SetWindowRequest& r) = 0;
  // Hands the key to the key handler's own queue (it types one per frame
  // while the slot's key buffer is empty), so the frame never waits.
  virtual void Key(const KeyRequest& r) = 0;
  virtual void PointerMove(const MouseMove& m) = 0;
  virtual void PointerButton(const MouseEventData& b) = 0;
  virtual void Snapshot() = 0;
  virtual void Show(bool visible) = 0;
  virtual void FocusSlot(int slot) = 0;
  virtual void SetFullScreen(bool on) = 0;
};

class WindowRequestQueue {
 public:
  static constexpr std::size_t kCapacity = 1024;
  static constexpr std::chrono::milliseconds kPutTimeout{5000};

  explicit WindowRequestQueue(std::size_t capacity = kCapacity) : capacity_(capacity) {}

  // Any thread: false when the queue stayed full for the whole time-out.
  bool Put(SyncWindowRequest r, std::chrono::milliseconds timeout = kPutTimeout);
  // Render thread: carries out every request waiting now, oldest first.
  // Never waits for a sender or for a machine.
  void Drain(WindowActions& actions);
  std::size_t Size();

  // Set by a hide, cleared by a show (the heartbeat route reads it).
  bool HiddenByControl() const { return hidden_.load(std::memory_order_relaxed); }

 private:
  std::mutex mu_;
  std::condition_variable room_;
  std::deque<SyncWindowRequest> q_;
  std::size_t capacity_;
  std::atomic<bool> hidden_{false};  // the render thread writes it
};

// The process's one queue (the control server and the MCP tools share it).
WindowRequestQueue& WindowRequests();

}  // namespace ambrel::controlapi
