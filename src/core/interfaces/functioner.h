// A built-in function of a dialect. `FunctionExecute` runs it on its
// argument tokens and leaves the result on its stack (`GetStack`).
//
// Cost: called once per function evaluation.
#pragma once

#include <string>
#include <vector>

#include "core/interfaces/slot_roles.h"
#include "core/types/token_list.h"
#include "utils/error.h"

namespace ambrel::interfaces {

class Functioner {
 public:
  virtual ~Functioner() = default;

  virtual Error FunctionExecute(types::TokenList* params) = 0;
  // The parameter types, in order.
  virtual std::vector<types::TokenType> FunctionParams() = 0;
  // Whether it takes arguments at all (FunctionParams is not empty), asked
  // on every call without copying the list.
  virtual bool TakesArguments() { return !FunctionParams().empty(); }
  virtual int GetMaxParams() = 0;
  virtual std::string GetName() = 0;
  virtual bool GetRaw() = 0;
  // The list that holds the result.
  virtual types::TokenList* GetStack() = 0;
  virtual bool IsHidden() = 0;
  virtual bool IsQuery() = 0;
  virtual void SetAllowMoreParams(bool b) = 0;
  // The slot the function acts for: every role it plays. Set per call, so
  // the caller hands over roles it keeps (a copy of pointers).
  virtual void SetEntity(const SlotRoles& e) = 0;
  virtual void SetHidden(bool b) = 0;
  virtual void SetQuery(bool b) = 0;
  // The usage text.
  virtual std::string Syntax() = 0;
};

}  // namespace ambrel::interfaces
