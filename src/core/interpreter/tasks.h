// The task inbox of a machine: every thread other than the machine's own
// loop asks it to act by sending a `Task` (a dotted action name and a list
// of dynamically typed arguments) and waits for its `TaskResponse`.
//
// Argument types are tested exactly: an int is `std::int64_t`, a uint8
// `std::uint8_t`, a float32 `float`, a float64 `double`, and each
// enumeration is its own type below, so that an int is never taken where
// a float or an enumeration is expected.
//
// Once the machine's loop has ended, its inbox is closed: a request then
// gets an error reply at once instead of waiting for ever, and requests
// still queued at that moment are answered with the same error.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tethra/queue.h"
#include "utils/error.h"

namespace ambrel::interpreter {

enum class VideoModeValue : int {};
enum class VideoPaletteTintValue : int {};
enum class VoxelDepthValue : int {};
enum class MouseModeValue : int {};
enum class LayerSubFormatValue : int {};

struct TaskResponse {
  Error Err;
  std::any Value;
};

struct Task {
  std::string Action;
  std::vector<std::any> Arguments;
  std::shared_ptr<tethra::BoundedQueue<TaskResponse>> Response;
};

using TaskPtr = std::shared_ptr<Task>;

inline constexpr std::size_t kInboxCapacity = 128;
inline constexpr std::size_t kReplyCapacity = 16;

class TaskPerformer {
 public:
  virtual ~TaskPerformer() = default;
  // Sends the action to the machine's loop and waits for the reply.
  std::pair<std::any, Error> ExecuteRequest(const std::string& action,
                                            const std::vector<std::any>& args);
  // The same, answering "the machine did not answer in time" once the
  // limit has passed without a reply; a task not yet taken by then is
  // dropped from the inbox, not carried out later.
  std::pair<std::any, Error> ExecuteRequestWithin(const std::string& action,
                                                  const std::vector<std::any>& args,
                                                  std::chrono::milliseconds limit);

 protected:
  // The next waiting task, or none; never waits.
  TaskPtr TryTakeTask();
  // The next task to arrive within the time, or none: an idle loop sleeps
  // here, so that a task wakes it at once.
  TaskPtr WaitForTask(std::chrono::microseconds d);
  // Replies to a task taken from the inbox.
  static void Reply(const Task& t, std::any value, Error err);
  // The loop has ended: refuse new tasks and answer the queued ones.
  void CloseInbox(const std::string& why);

 private:
  std::shared_ptr<tethra::BoundedQueue<TaskPtr>> Inbox();

  std::once_flag inboxOnce_;
  std::shared_ptr<tethra::BoundedQueue<TaskPtr>> inbox_;
  // Tasks pushed and not yet taken, counted before the push: the loop's
  // check between two steps reads it instead of locking the queue.
  std::atomic<std::size_t> queued_{0};
  std::mutex closeMu_;
  std::string closed_;  // why the inbox was closed, empty while open
};

}  // namespace ambrel::interpreter
