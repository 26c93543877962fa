// The base of every callable word that gives a value: built-in functions and
// extended commands. Its `FunctionExecute` is the preamble every derived
// class runs first: the arguments go onto the function's own stack and
// their count is checked against `MinParams`/`MaxParams` (-1 means one). The
// derived class then pops its arguments (last first) and pushes its result,
// which the caller takes off the top of the stack.
//
// One object serves every call under its key; the stack holds the latest
// call's state. Runs on the calling slot's task.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/interfaces/functioner.h"
#include "core/interfaces/role_set.h"

namespace ambrel::dialect {

class CoreFunction : public interfaces::Functioner {
 public:
  CoreFunction() : Stack(std::make_shared<types::TokenList>()) {}

  // The slot the call acts for (after a redirect, its target) and the slot
  // that made it: every role each plays, asked of with `Get<Role>()`.
  interfaces::SlotRoles Interpreter;
  interfaces::SlotRoles Origin;
  std::string Name = "unknown";
  bool Raw = false;
  bool Hidden = false;
  types::TokenListPtr Stack;
  std::int64_t MinParams = -1;
  std::int64_t MaxParams = -1;
  bool Query = false;
  bool AllowMoreParams = false;
  // Named parameters (`Raw`): the declared names in order (lower case), a
  // default per name, and the values of the latest call, one per name.
  std::vector<std::string> NamedParams;
  std::vector<types::TokenPtr> NamedDefaults;
  std::vector<types::TokenPtr> NamedValues;
  // The latest raw call's name=value pairs whose name is not declared, in
  // the order given, the names in lower case.
  std::vector<std::pair<std::string, types::TokenPtr>> OtherNamedValues;
  // In query mode, the parameter whose value the command is asked for.
  std::string QueryVar;
  // name=WORD is evaluated instead of kept as the word.
  bool EvalSingleParam = false;
  // The slot redirect (word 700115) is never applied.
  bool NoRedirect = false;
  // A raw call also puts its values into the argument list it was given;
  // off for a function that never reads that list, which then stays the
  // caller's (each value handed back costs two atomic counts).
  bool HandsBackValues = true;

  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::NOP}; }
  int GetMaxParams() override { return static_cast<int>(MaxParams); }
  std::string GetName() override { return Name; }
  bool GetRaw() override { return Raw; }
  types::TokenList* GetStack() override { return Stack.get(); }
  bool IsHidden() override { return Hidden; }
  bool IsQuery() override { return Query; }
  void SetAllowMoreParams(bool b) override { AllowMoreParams = b; }
  void SetEntity(const interfaces::SlotRoles& e) override { Interpreter = e; }
  void SetHidden(bool b) override { Hidden = b; }
  void SetQuery(bool b) override { Query = b; }
  std::string Syntax() override { return {}; }

  // The roles of another slot (0-9) of the host of `from`. A slot
  // without a machine is given one here and kept hidden: only the commands
  // that show a slot show it. None without a host.
  static interfaces::SlotRoles SlotInterpreter(interfaces::SlotWiring* from, int slot);

  // The argument-count check of ordinary functions.
  Error ValidateParams();
  // The values of a raw call into `NamedValues`: name=value and positional
  // arguments, each declared name without one taking its default. A value
  // is a token of its own, never one of the caller's.
  void ParseParams(const types::TokenList& tokens);
  // The latest call's value of a declared name; none for another name.
  types::TokenPtr NamedValue(std::string_view name) const;
  // The same token, not shared: for reading it within the call.
  types::Token* NamedToken(std::string_view name) const;

 protected:
  // Takes the top of the stack; an empty token when there is none.
  types::TokenPtr PopArg();
  void PushResult(types::TokenPtr t) { Stack->Push(std::move(t)); }

 private:
  // Which declared names the latest raw call gave a value.
  std::vector<char> namedGiven_;
};

}  // namespace ambrel::dialect
