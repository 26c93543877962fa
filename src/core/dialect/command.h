// The base of every statement object: the flags that tell a dialect how to
// tokenise, store, pace and drive the statement, and `Expect`, which
// evaluates a statement's arguments and refuses surplus values. A statement
// class supplies `Execute` and `Syntax` (and the three state steps when it
// is state-based).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/interfaces/commander.h"
#include "core/interfaces/role_set.h"

namespace ambrel::dialect {

class Command : public interfaces::Commander {
 public:
  std::string Keyword;
  bool NoTokens = false;
  bool ImmediateMode = false;
  std::int64_t Cost = 0;
  bool UseStates = false;
  std::shared_ptr<interfaces::Dialecter> D;

  void BeforeRun(interfaces::ProgramStore*) override {}
  std::int64_t GetCost() override { return Cost; }
  bool HasNoTokens() override { return NoTokens; }
  bool ImmediateModeOnly() override { return ImmediateMode; }
  bool IsStateBased() override { return UseStates; }
  void SetD(std::shared_ptr<interfaces::Dialecter> d) override { D = std::move(d); }
  interfaces::CommandOutcome StateDone(interfaces::Producable*, const interfaces::Caller&,
                                       const types::TokenList&, types::Algorithm&,
                                       const types::CodeRef&) override {
    return {0, Error()};
  }
  interfaces::CommandOutcome StateExec(interfaces::Producable*, const interfaces::Caller&,
                                       const types::TokenList&, types::Algorithm&,
                                       const types::CodeRef&) override {
    return {0, Error()};
  }
  interfaces::CommandOutcome StateInit(interfaces::Producable*, const interfaces::Caller&,
                                       const types::TokenList&, types::Algorithm&,
                                       const types::CodeRef&) override {
    return {0, Error()};
  }
  std::string Syntax() override { return Keyword; }
};

// The statement's values through the interpreter's dialect: a LIST result
// gives its members. More than `count` values fail with "I DON'T KNOW WHAT
// TO DO WITH " and the first surplus value.
struct Expected {
  types::TokenList values;
  Error error;
};
Expected Expect(const interfaces::Caller& e, const types::TokenList& tokens, int count);

}  // namespace ambrel::dialect
