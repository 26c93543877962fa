// The command shell: a "$" prompt, one-line commands and stored numbered
// lines. Its words are Applesoft statement objects put under shell names
// by `CommandWrapper`; its functions are Applesoft function objects under
// shell names. Variables are written "$name" and live in slot memory in
// the Applesoft layout, strings growing down from $8000.
//
// One object per interpreter, used on that slot's machine task.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/dialect/command.h"
#include "core/dialect/dialect.h"

namespace re2 {
class RE2;
class SlotWiring;
}

namespace ambrel::shell {

// A statement object under another name. Fixed tokens, when there are
// any, replace the typed arguments; a fixed token of kind 26 holding n
// brings back the n-th typed argument (0: all of them). The wrapper's own fields answer cost, no-tokens,
// immediate mode and state questions, never the wrapped object's.
class CommandWrapper : public dialect::Command {
 public:
  CommandWrapper(std::string name, std::shared_ptr<interfaces::Commander> wrapped,
                 types::TokenList fixed = {});
  interfaces::CommandOutcome Execute(interfaces::Producable* env, const interfaces::Caller& caller,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return WrappedName; }

  std::string WrappedName;
  std::shared_ptr<interfaces::Commander> Wrapped;
  types::TokenList WrappedParam;
};

// An argument pattern of a wrapped extended command: when the typed
// arguments, joined, match `RegExp`, each template "$n:default" gives one
// parameter, the n-th group or else the default ("${cwd}": the working
// folder, "${slot}": the slot, another "${name}": "undef").
struct PlusRegMatcher {
  std::shared_ptr<re2::RE2> RegExp;
  types::TokenList RegToToken;
};

// An extended command under a shell name. Its own failures are its own to
// print: the wrapper answers no error whatever the command did.
class PlusWrapper : public dialect::Command {
 public:
  PlusWrapper(std::string name, std::shared_ptr<interfaces::Functioner> wrapped,
              std::vector<PlusRegMatcher> matchers = {});
  interfaces::CommandOutcome Execute(interfaces::Producable* env, const interfaces::Caller& caller,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return WrappedName; }
  // The parameters the command is given for the typed tokens.
  types::TokenList Arguments(interfaces::SlotWiring* e, const types::TokenList& tokens) const;

  std::string WrappedName;
  std::shared_ptr<interfaces::Functioner> Wrapped;
  types::TokenList WrappedParam;
  std::vector<PlusRegMatcher> Matchers;
};

// The words fp, int, logo and lang: a child interpreter on the same slot in
// the named language, over the shell's saved screen, which `exit` brings
// back. No name is "SYNTAX ERROR"; a name no language answers to leaves the
// child in the shell's own dialect.
class StandardCommandDIALECT : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, const interfaces::Caller& caller,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "DIALECT"; }
};

class DialectShell : public dialect::Dialect {
 public:
  void Init() override;
  void InitVDU(const interfaces::Startup& e, bool keep) override;
  void InitVarmap(const interfaces::VarHome& e, std::shared_ptr<types::VarManager> vm) override;
  void HandleException(const interfaces::Fault& e, const Error& err) override;

  types::TokenList Tokenize(const runestring::RuneString& s) override;
  // The word classifier: appends the word's token or folds it into the
  // last one; false only after a word whose command takes no tokens.
  bool Evaluate(const std::string& word, types::TokenList& list);
  static bool IsBreakingCharacter(char32_t c, const std::string& suffixes);
  Error ExecuteDirectCommand(const types::TokenList& tokens, const interfaces::Caller& e,
                             types::Algorithm& scope, const types::CodeRef& lpc) override;

  Result<types::TokenPtr> ParseTokensForResult(const interfaces::Caller& e,
                                               const types::TokenList& tokens) override;
  // The operator of highest priority, leftmost of equals; -1 for none.
  static int HPOpIndex(const std::vector<types::TokenPtr>& ops);

  Error ProcessDynamicCommand(const interfaces::Caller& e, const std::string& command) override;
  // The host file a data-file name stands for in the machine's work
  // folder; none for a name that climbs out of it.
  static std::optional<std::string> DataFilePath(interfaces::SlotWiring* e,
                                                 const std::string& name);

  // Starts the program file a word names, in its own language, with the
  // rest of the line as its run parameters; "Unrecognised command" if none.
  void Launch(const interfaces::Caller& e, const std::string& word, const types::TokenList& params);

  void PutStr(const interfaces::Console& e, const std::string& text) override;
  void RealPut(const interfaces::Console& e, std::int32_t ch) override;
  void Backspace(const interfaces::Display& e) override;
  void ClearToBottom(const interfaces::Display& e) override;
  int GetColumns(const interfaces::Display& e) override;
  int GetRows(const interfaces::Display& e) override;
  int GetCursorX(const interfaces::Display& e) override;

 private:
  // The data file WRITE or APPEND made the output channel ("" for none).
  std::string hostOut_;
};

std::shared_ptr<DialectShell> NewDialectShell();

// Makes the shell attachable by name ("shell": LANG SHELL, a launched
// shell file). The program's start-up calls it once.
void RegisterShell();

}  // namespace ambrel::shell
