// The base record of every language: the tables of statements, functions,
// extended commands and logical words, the numeric token codes, the settings
// (names, variable-name rules, array limits, statement cost and throttle,
// trace) and the word tests that tokenisers share. A concrete dialect
// derives from it and overrides what it does itself; every operation here
// has a neutral default.
//
// A dialect belongs to one interpreter and runs on that slot's machine task;
// it takes no locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/interfaces/command_tables.h"
#include "core/interfaces/commander.h"
#include "core/interfaces/dialecter.h"
#include "core/interfaces/functioner.h"
#include "core/interfaces/pacing.h"
#include "core/interfaces/program_store.h"

namespace ambrel::dialect {

class Dialect : public interfaces::Dialecter {
 public:
  Dialect();

  std::string CurrentNameSpace;
  types::NameList WatchVars;
  std::int64_t ArrayDimDefault = 10;
  std::int64_t MaxVariableLength = 0;
  std::int64_t IPS = 0;
  bool Trace = false;
  std::int64_t ArrayDimMax = 0xFFFF;
  std::shared_ptr<interfaces::Commander> ImpliedAssign;
  interfaces::FunctionList Functions;
  interfaces::NameSpaceFunctionList PlusFunctions;
  interfaces::FunctionList ShadowPlusFunctions;
  std::string Title;
  std::string VarSuffixes;
  bool ReverseCase = false;
  bool UpperOnly = false;
  float Throttle = 0;
  interfaces::CommandList Commands;
  std::int64_t DefaultCost = 0;
  std::shared_ptr<interfaces::Commander> PlusHandler;
  std::map<std::string, std::uint64_t> TokenMapping;
  std::map<std::uint64_t, std::string> MappingToken;
  std::map<std::string, int> Logicals;
  bool fSkipMemParse = false;
  std::string ShortName;
  std::string LongName;
  bool SilentDefines = false;

  // Registration: keys are stored in lower case.
  void AddCommand(const std::string& keyword, std::shared_ptr<interfaces::Commander> c);
  void AddFunction(const std::string& key, std::shared_ptr<interfaces::Functioner> f);
  // Codes 0x10000 + i for the sorted command keys, 0x10400 + i for the
  // functions, 0x10800 + i for the logical words.
  void GenerateNumericTokens();

  // Word tests.
  bool IsVariableName(std::string_view word) const;
  static bool IsPlusVariableName(std::string_view word);
  static bool IsLogic(std::string_view word);
  static bool IsType(std::string_view word);
  static bool IsBreakingCharacter(char32_t c);

  // Dialecter: identity and settings.
  std::string GetShortName() override { return ShortName; }
  std::string GetLongName() override { return LongName; }
  std::string GetTitle() override { return Title; }
  bool IsUpperOnly() override { return UpperOnly; }
  int GetArrayDimDefault() override { return static_cast<int>(ArrayDimDefault); }
  int GetArrayDimMax() override { return static_cast<int>(ArrayDimMax); }
  std::string GetLastCommand() override { return {}; }
  void Init() override {}
  void InitVDU(const interfaces::Startup&, bool) override {}
  void InitVarmap(const interfaces::VarHome&, std::shared_ptr<types::VarManager>) override {}
  void BeforeRun(const interfaces::ProgramImage&) override {}
  void SaveState() override {}
  void RestoreState() override {}
  // A throttle of zero would become a divisor: it is ignored.
  void SetThrottle(float v) override {
    if (v != 0) Throttle = v;
  }
  void SetTrace(bool on) override { Trace = on; }
  void SetSilentDefines(bool on) override { SilentDefines = on; }
  void SetSkipMemParse(bool on) override { fSkipMemParse = on; }

  // The default tokeniser: words broken at the breaking characters, quoted
  // strings kept whole, a keyword taken as soon as its letters are complete
  // (PRINTA is PRINT and A), and the rest of a statement after a keyword
  // whose command takes no tokens kept as one raw-text token.
  types::TokenList Tokenize(const runestring::RuneString& s) override;
  // The default classifier: appends the word's token; false right after a
  // keyword whose command takes no tokens.
  bool Evaluate(const std::string& word, types::TokenList& list);
  // The tokens' text forms joined by blanks, keywords and functions in
  // upper case.
  std::string TokenListAsString(const types::TokenList& tokens) const;
  // One statement's codes for the numeric program image: a string as 34,
  // its code points, 34; a keyword, function or logical word as its numeric
  // code; anything else as the code points of its text.
  std::vector<std::uint64_t> NTokenize(const types::TokenList& tokens) const;

  // Default line entry: a numbered line is stored (or deleted when only its
  // number was typed), anything else becomes line 999 of a fresh direct
  // program and runs.
  Error Parse(const std::optional<interfaces::LineEntry>& e, const std::string& text) override;
  Error SyntaxValid(const std::string&) override { return {}; }
  types::TokenListArray SplitOnToken(const types::TokenList& tokens,
                                     const types::Token& on) override;
  std::pair<int, types::TokenList> GetCompletions(interfaces::SlotWiring*,
                                                  const runestring::RuneString&, int) override {
    return {0, types::TokenList()};
  }

  // Default statement execution: dispatch on the first token, then pace.
  Error ExecuteDirectCommand(const types::TokenList& tokens, const interfaces::Caller& e,
                             types::Algorithm& scope, const types::CodeRef& lpc) override;
  // Default evaluator: values and operators gathered left to right, then the
  // operator of highest priority applied until one value is left. Errors:
  // "Syntax Error", "DIVIDE BY ZERO ERROR", "O_o" for a "(" never closed.
  Result<types::TokenPtr> ParseTokensForResult(const interfaces::Caller& e,
                                               const types::TokenList& tokens) override;
  // The leftmost operator of the highest priority, or -1.
  static int HPOpIndex(const std::vector<types::TokenPtr>& ops);
  void QueueCommand(const std::string&) override {}
  Error ProcessDynamicCommand(const interfaces::Caller&, const std::string&) override {
    return {};
  }
  // A running program diverts to its error trap or halts; nothing is shown.
  void HandleException(const interfaces::Fault& e, const Error& err) override;
  // A Ctrl-C or the break key waits in the slot's key buffer (not taken).
  bool HasCBreak(interfaces::ProcessorHost* e) override;
  // 0 when the statement's brackets balance: ( [ { weigh 1, 2 and 4, a
  // function token counts as its "(", an extended-command call as its "{".
  static int NetBracketCount(const types::TokenList& tokens);
  // The first "=" outside brackets, or -1.
  static int FindAssignmentSymbol(const types::TokenList& tokens);
  // Waits the command's cost (or `DefaultCost`) times 100 / `Throttle`.
  void Pace(interfaces::Pacing* e, interfaces::Commander& c) const;
  // A statement's error: the report's roles are gathered here, off the
  // statement's own path.
  template <class Slot>
  [[gnu::cold, gnu::noinline]] void ReportFault(Slot& e, const Error& err) {
    HandleException(e, err);
  }
  void CheckOptimize(std::int64_t, const std::string&, types::Algorithm&) override {}

  interfaces::CommandList& GetCommands() override { return Commands; }
  void AddPlusFunction(const std::string& ns, const std::string& name,
                       std::shared_ptr<interfaces::Functioner> f) override;
  void AddHiddenPlusFunction(const std::string& ns, const std::string& name,
                             std::shared_ptr<interfaces::Functioner> f) override;
  std::shared_ptr<interfaces::Commander> GetImpliedAssign() override { return ImpliedAssign; }
  std::vector<std::string> GetDynamicCommands() override { return {}; }
  std::vector<std::string> GetDynamicCommandDef(const std::string&) override { return {}; }
  std::vector<std::string> GetDynamicFunctionDef(const std::string&) override { return {}; }
  types::NameList& GetWatchVars() override { return WatchVars; }

  // New line numbers start, start + step, ...; GOTO and GOSUB targets and
  // the number after THEN follow when they name an existing line. A step
  // below 1 would put lines on top of one another: it counts as 1.
  types::Algorithm Renumber(const types::Algorithm& a, std::int64_t start,
                            std::int64_t step) override;
  // One statement per line; with `ifGovernsRest` the statements after an IF
  // on its line move into a block the IF calls, so the program behaves as
  // before.
  types::Algorithm Decolon(const types::Algorithm& a, std::int64_t start, std::int64_t step,
                           bool ifGovernsRest) override;
  // The numeric program image: per line its number, the index of the next
  // record, the statements' codes with 58 between statements, and 0.
  std::vector<std::uint64_t> GetMemoryRepresentation(const types::Algorithm& a) override;
  // The slot's program as text: "N  statements" lines joined with CR LF.
  std::vector<std::uint8_t> GetWorkspace(interfaces::ProgramStore* e) override;
  std::vector<std::string> GetWorkspaceBody(bool, const std::string&) override { return {}; }

  void PutStr(const interfaces::Console&, const std::string&) override {}
  void RealPut(const interfaces::Console&, std::int32_t) override {}
  void Backspace(const interfaces::Display&) override {}
  void ClearToBottom(const interfaces::Display&) override {}
  int GetColumns(const interfaces::Display&) override { return 40; }
  int GetRows(const interfaces::Display&) override { return 24; }
  int GetCursorX(const interfaces::Display&) override { return 0; }
  // The slot's text layer through the system's text helpers; a slot
  // without one fails with the helpers' "Expected layer id TEXT not found".
  std::pair<int, int> GetRealCursorPos(const interfaces::Display& e) override;
  void SetRealCursorPos(const interfaces::Display& e, int x, int y) override;
  std::array<int, 6> GetRealWindow(const interfaces::Display& e) override;
};

// Runs the program now loaded from its lowest line (-1 when it has none),
// statement 0: how CHAIN goes on after its load.
void ContinueAtFirstLine(interfaces::ProgramStore* e);

}  // namespace ambrel::dialect
