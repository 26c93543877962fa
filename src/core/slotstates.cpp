/*
 * Carries out the host's snapshot and presentation roles by passing each request to the freeze or
 * presentation code. States leave here as a shared pointer inside std::any and are unwrapped again
 * when the host hands them back, so copying the any shares one state. The class keeps nothing
 * between calls, and failures come back as error values.
 */
#include "core/slotstates.h"

#include <memory>

#include "core/interpreter/vm.h"
#include "files/files.h"
#include "files/userfolders.h"
#include "freeze/freezestate.h"
#include "presentation/presentation.h"
#include "presentation/slotstate/slotstate.h"

namespace ambrel::core {

namespace {

using Snapshot = std::shared_ptr<freeze::FreezeState>;
using State = std::shared_ptr<presentation::Presentation>;

// Gives null when the any is empty or holds another type, where the reference form of any_cast
// would throw. The type must match exactly, which is why the pointers are wrapped as `Snapshot` or
// `State`. The result points into `a` and is valid only while `a` lives.
template <class T>
const T* As(const std::any& a) {
  return std::any_cast<T>(&a);
}

}  // namespace

Result<std::any> SlotStates::Load(const std::vector<std::uint8_t>& bytes) {
  auto s = std::make_shared<freeze::FreezeState>();
  if (Error e = s->LoadFromBytes(bytes)) return e;
  return std::any(Snapshot(s));
}

Result<std::any> SlotStates::LoadFile(const std::string& path) {
  auto s = std::make_shared<freeze::FreezeState>();
  if (Error e = s->LoadFromFile(path)) return e;
  return std::any(Snapshot(s));
}

Error SlotStates::Restore(interpreter::VM& vm, const std::any& state) {
  const Snapshot* s = As<Snapshot>(state);
  // Two cases are refused: an any of the wrong type, and one of the right type whose pointer is
  // null.
  if (s == nullptr || !*s) return Error("expect a freeze state");
  if (vm.GetInterpreter() == nullptr) return Error("the machine has no interpreter");
  return (*s)->Apply(*vm.GetInterpreter());
}

Result<std::vector<std::uint8_t>> SlotStates::Save(interpreter::VM& vm) {
  if (vm.GetInterpreter() == nullptr) return Error("the machine has no interpreter");
  return freeze::NewFreezeState(*vm.GetInterpreter(), false).SaveToBytes();
}

Result<std::any> SlotStates::LoadDefault(interpreter::VM&) {
  return std::any(State(std::make_shared<presentation::Presentation>(
      files::LoadDefaultState(files::Files()))));
}

Result<std::any> SlotStates::OpenFromPak(const std::string& pakPath) {
  auto p = files::OpenPresentationStateSoft(files::Files(), pakPath);
  if (!p) return p.error();
  return std::any(State(std::make_shared<presentation::Presentation>(std::move(*p))));
}

std::string SlotStates::Folder(const std::any& state) {
  const State* s = As<State>(state);
  // A wrong or empty state is no error here, unlike in `Apply`; it gives an empty folder.
  return s != nullptr && *s ? (*s)->Filepath : std::string();
}

Error SlotStates::Apply(interpreter::VM& vm, const std::any& state, const std::string& keys) {
  const State* s = As<State>(state);
  if (s == nullptr || !*s) return Error("expect a presentation state");
  if (vm.GetInterpreter() == nullptr) return Error("the machine has no interpreter");
  // Carried out on the machine's loop: its tasks run at once.
  return slotstate::Apply(**s, keys, *vm.GetInterpreter(),
                          [&vm](const std::string& action, const std::vector<std::any>& args) {
                            // `vm` is captured by reference, so this callback must not be used
                            // after the machine is gone.
                            return vm.Perform(action, args);
                          });
}

}  // namespace ambrel::core
