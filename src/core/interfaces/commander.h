// A statement keyword of a dialect. `Execute` runs it in one go; a
// state-based command (`IsStateBased`) instead runs over several steps
// through `StateInit`, `StateExec` and `StateDone`, keeping its state in a
// `CommandState`. Each run gives a number and an error. `BeforeRun`, once
// per program run, sees only the program store: it prepares what the
// stored program holds (labels, the data pointer). The others get the
// roles of the slot they run on as one set (`Caller`).
//
// Cost: called once per statement executed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/interfaces/role_set.h"
#include "core/types/algorithm.h"
#include "core/types/token_list.h"
#include "utils/error.h"

namespace ambrel::interfaces {

class Dialecter;
class Producable;
class ProgramStore;

using CommandOutcome = std::pair<int, Error>;

class Commander {
 public:
  virtual ~Commander() = default;

  virtual void BeforeRun(ProgramStore* caller) = 0;
  virtual CommandOutcome Execute(Producable* env, const Caller& caller,
                                 const types::TokenList& tokens, types::Algorithm& scope,
                                 const types::CodeRef& lpc) = 0;
  virtual std::int64_t GetCost() = 0;
  virtual bool HasNoTokens() = 0;
  // Only valid in direct mode.
  virtual bool ImmediateModeOnly() = 0;
  virtual bool IsStateBased() = 0;
  // The dialect the command belongs to.
  virtual void SetD(std::shared_ptr<Dialecter> d) = 0;
  virtual CommandOutcome StateDone(Producable* env, const Caller& caller,
                                   const types::TokenList& tokens, types::Algorithm& scope,
                                   const types::CodeRef& lpc) = 0;
  virtual CommandOutcome StateExec(Producable* env, const Caller& caller,
                                   const types::TokenList& tokens, types::Algorithm& scope,
                                   const types::CodeRef& lpc) = 0;
  virtual CommandOutcome StateInit(Producable* env, const Caller& caller,
                                   const types::TokenList& tokens, types::Algorithm& scope,
                                   const types::CodeRef& lpc) = 0;
  // The usage text.
  virtual std::string Syntax() = 0;
};

}  // namespace ambrel::interfaces
