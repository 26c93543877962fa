// Subroutine calls, loops and variables of a slot.
// - `Call` saves the context as a `StackEntry` (resuming at the statement
//   after the current one) and continues at the target with a fresh data
//   map and created-token list; registers are copied unless shared is set;
// - `Return` restores the last entry ("Attempt to return when not in
//   subroutine/function" when there is none), dropping loops entered since
//   the call when asked;
// - `GetStack` and `GetLoopStack` give the live stacks, changed in place.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/interfaces/call_stack.h"
#include "core/types/algorithm.h"
#include "core/types/entity_state.h"
#include "core/types/loop_state.h"
#include "core/types/token_list.h"
#include "core/types/var_manager.h"
#include "core/types/variable.h"
#include "utils/error.h"

namespace ambrel::interfaces {

class Dialecter;

class CallsAndVariables {
 public:
  virtual ~CallsAndVariables() = default;

  virtual void Call(const types::CodeRef& target, const types::Algorithm& code,
                    types::EntityState state, bool shareRegisters, const std::string& varPrefix,
                    types::TokenListPtr tokenStack, std::shared_ptr<Dialecter> dialect);
  virtual Error Return(bool dropLoops);
  virtual StackEntryPtr Pop(bool dropLoops);
  virtual CallStack& GetStack();
  virtual void SetStack(const CallStack& s);
  virtual types::LoopStack& GetLoopStack();
  virtual int GetLoopBase();
  virtual int IndexOfLoop(const std::string& name);
  virtual int IndexOfLoopFromBase(const std::string& name);
  virtual std::string GetLoopVariable();
  virtual void SetLoopVariable(const std::string& name);
  virtual void SetLoopStep(float step);
  virtual std::shared_ptr<types::VarManager> GetLocal();
  virtual void SetLocal(std::shared_ptr<types::VarManager> v);
  virtual std::optional<types::Variable> GetVar(const std::string& name);
  virtual std::optional<types::Variable> GetVarLower(const std::string& name);
  virtual bool ExistsVar(const std::string& name);
  virtual bool ExistsVarLower(const std::string& name);
  virtual Error CreateVarLower(const std::string& name, const types::Variable& v);
  virtual std::string GetVarPrefix();
  virtual void PurgeOwnedVariables();
};

}  // namespace ambrel::interfaces
