// Work another thread hands a slot's machine: it runs on the machine's own
// loop, between two of its steps, so nothing the machine does itself (a
// statement, its start-up, a line typed in) falls in the middle of it.
#pragma once

#include <chrono>
#include <functional>

#include "utils/error.h"

namespace ambrel::interfaces {
class Interpretable;
}

namespace ambrel::interpreter {

using LoopWork = std::function<Error(interfaces::Interpretable&)>;

// Runs `work` against the slot's innermost interpreter on its loop and
// waits at most `limit` for it; the work's error is returned, or the
// loop's ("the machine did not answer in time"). A paused slot's loop
// serves no tasks and steps nothing, so there, as for an interpreter with
// no machine, the work runs on the calling thread. Work the limit gave up
// on may still run later: it must own what it uses. Never call it from
// the slot's own loop.
Error RunBetweenSteps(interfaces::Interpretable& I, const LoopWork& work,
                      std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace ambrel::interpreter
