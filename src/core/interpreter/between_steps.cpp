#include "core/interpreter/between_steps.h"

#include <any>

#include "core/interfaces/interpretable.h"
#include "core/interfaces/vm.h"

namespace ambrel::interpreter {

Error RunBetweenSteps(interfaces::Interpretable& I, const LoopWork& work,
                      std::chrono::milliseconds limit) {
  interfaces::VM* vm = I.VM();
  if (vm == nullptr || I.IsWaitingForWorld()) return work(I);
  auto [value, err] = vm->ExecuteRequestWithin("vm.plus.run", {std::any(work)}, limit);
  if (err) return err;
  if (const Error* failed = std::any_cast<Error>(&value)) return *failed;
  return {};
}

}  // namespace ambrel::interpreter
