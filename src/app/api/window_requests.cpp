/*
 * Passes window work from any thread to the render thread through a bounded deque under one mutex.
 * Put waits for room; Drain takes everything in one swap, wakes the waiting senders and then
 * carries the requests out. The hidden flag is atomic, so it is read without the mutex.
 */
#include "app/api/window_requests.h"

#include <utility>

namespace ambrel::controlapi {

bool WindowRequestQueue::Put(SyncWindowRequest r, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  if (!room_.wait_for(lock, timeout, [&] { return q_.size() < capacity_; })) return false;
  q_.push_back(std::move(r));
  return true;
}

void WindowRequestQueue::Drain(WindowActions& actions) {
  std::deque<SyncWindowRequest> taken;
  {
    std::lock_guard lock(mu_);
    if (q_.empty()) return;
    // Swapping lets the actions run unlocked: senders are not held up, and an action may itself
    // call Put, whose request waits for the next Drain.
    taken.swap(q_);
  }
  // Wakes all senders, since one swap frees every place.
  room_.notify_all();
  for (const SyncWindowRequest& r : taken) {
    if (r.Pos) actions.MoveAndResize(*r.Pos);
    if (r.KeyEvent) actions.Key(*r.KeyEvent);
    if (r.Move) actions.PointerMove(*r.Move);
    if (r.MouseButtonEvent) actions.PointerButton(*r.MouseButtonEvent);
    if (r.SnapShot) actions.Snapshot();
    if (r.State) {
      actions.Show(r.State->Visible);
      hidden_.store(!r.State->Visible, std::memory_order_relaxed);
    }
    if (r.Focus) actions.FocusSlot(*r.Focus);
    if (r.FullScreen) actions.SetFullScreen(*r.FullScreen);
  }
}

std::size_t WindowRequestQueue::Size() {
  std::lock_guard lock(mu_);
  return q_.size();
}

WindowRequestQueue& WindowRequests() {
  // Never deleted, so threads still running while the process exits find it alive.
  static WindowRequestQueue* q = new WindowRequestQueue();
  return *q;
}

}  // namespace ambrel::controlapi
