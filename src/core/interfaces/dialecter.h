// A language dialect plugged into an interpreter: Applesoft, Integer BASIC,
// Logo or the command shell. It reads source into tokens, runs statements
// through its command and function tables, renders program text, and
// writes to the slot's screen in its own manner.
//
// Cost: `ParseTokensForResult` and `ExecuteDirectCommand` run per
// statement; the rest per line or per session.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/interfaces/role_set.h"
#include "core/types/algorithm.h"
#include "core/types/loop_state.h"
#include "core/types/token_list.h"
#include "core/types/var_manager.h"
#include "runestring/runestring.h"
#include "utils/error.h"

namespace ambrel::interfaces {

class CallsAndVariables;
class Commander;
class CommandList;
class Functioner;
class ProgramStore;
class SlotWiring;

// The slot's memory and its variable table: where a dialect sets up its
// variable store.
using VarHome = RoleSet<ProcessorHost, SlotDisplay, CallsAndVariables>;
// The stored program besides: its image is written into emulated memory
// before a run.
using ProgramImage = RoleSet<ProcessorHost, SlotDisplay, CallsAndVariables, ProgramStore>;
// The screen a dialect opens with, and the variable store it starts.
using Startup = RoleSet<ProcessorHost, SlotDisplay, TextOutput, TextInput, SlotFiles,
                        ExecutionControl, Pacing, CallsAndVariables>;
// What an error report reads besides the console: the line that failed.
using Fault = RoleSet<ProcessorHost, SlotDisplay, TextOutput, TextInput, SlotFiles,
                      ExecutionControl, Pacing, ProgramStore>;
// A typed line: stored in the program or run at once, its image and
// variables kept in step, its error reported.
using LineEntry = RoleSet<ProcessorHost, SlotDisplay, TextOutput, TextInput, SlotFiles,
                          ExecutionControl, Pacing, ProgramStore, CallsAndVariables>;

class Dialecter {
 public:
  virtual ~Dialecter() = default;

  // Identity.
  virtual std::string GetShortName() = 0;
  virtual std::string GetLongName() = 0;
  virtual std::string GetTitle() = 0;
  virtual bool IsUpperOnly() = 0;
  virtual int GetArrayDimDefault() = 0;
  virtual int GetArrayDimMax() = 0;
  virtual std::string GetLastCommand() = 0;

  // Life cycle.
  virtual void Init() = 0;
  virtual void InitVDU(const Startup& e, bool silent) = 0;
  // Sets up the variable store the dialect uses.
  virtual void InitVarmap(const VarHome& e, std::shared_ptr<types::VarManager> vm) = 0;
  virtual void BeforeRun(const ProgramImage& e) = 0;
  virtual void SaveState() = 0;
  virtual void RestoreState() = 0;
  virtual void SetThrottle(float v) = 0;
  virtual void SetTrace(bool on) = 0;
  virtual void SetSilentDefines(bool on) = 0;
  virtual void SetSkipMemParse(bool on) = 0;

  // Reading source.
  virtual types::TokenList Tokenize(const runestring::RuneString& s) = 0;
  // Logo also reads lines without a slot (none).
  virtual Error Parse(const std::optional<LineEntry>& e, const std::string& text) = 0;
  virtual Error SyntaxValid(const std::string& text) = 0;
  virtual types::TokenListArray SplitOnToken(const types::TokenList& tokens,
                                             const types::Token& on) = 0;
  // Completions for the text at the position: the start of the completed
  // word and the candidates. File names are looked up in the slot's working
  // folder; Logo is asked without a slot (null).
  virtual std::pair<int, types::TokenList> GetCompletions(SlotWiring* e,
                                                          const runestring::RuneString& line,
                                                          int index) = 0;

  // Executing. A statement, an expression and a disk command take the
  // statement's set; the interpreter builds it once.
  virtual Error ExecuteDirectCommand(const types::TokenList& tokens, const Caller& e,
                                     types::Algorithm& scope, const types::CodeRef& lpc) = 0;
  virtual Result<types::TokenPtr> ParseTokensForResult(const Caller& e,
                                                       const types::TokenList& tokens) = 0;
  virtual void QueueCommand(const std::string& command) = 0;
  virtual Error ProcessDynamicCommand(const Caller& e, const std::string& command) = 0;
  virtual void HandleException(const Fault& e, const Error& err) = 0;
  // Asked per statement: reads only the slot's key buffer.
  virtual bool HasCBreak(ProcessorHost* e) = 0;
  virtual void CheckOptimize(std::int64_t line, const std::string& text,
                             types::Algorithm& optimizations) = 0;

  // Tables.
  virtual CommandList& GetCommands() = 0;
  virtual void AddPlusFunction(const std::string& ns, const std::string& name,
                               std::shared_ptr<Functioner> f) = 0;
  virtual void AddHiddenPlusFunction(const std::string& ns, const std::string& name,
                                     std::shared_ptr<Functioner> f) = 0;
  // The command a statement that starts with a variable runs.
  virtual std::shared_ptr<Commander> GetImpliedAssign() = 0;
  virtual std::vector<std::string> GetDynamicCommands() = 0;
  virtual std::vector<std::string> GetDynamicCommandDef(const std::string& name) = 0;
  virtual std::vector<std::string> GetDynamicFunctionDef(const std::string& name) = 0;
  virtual types::NameList& GetWatchVars() = 0;

  // Program text.
  virtual types::Algorithm Renumber(const types::Algorithm& a, std::int64_t start,
                                    std::int64_t step) = 0;
  // One statement per line.
  virtual types::Algorithm Decolon(const types::Algorithm& a, std::int64_t start,
                                   std::int64_t step, bool flag) = 0;
  // The program's image for emulated memory.
  virtual std::vector<std::uint64_t> GetMemoryRepresentation(const types::Algorithm& a) = 0;
  virtual std::vector<std::uint8_t> GetWorkspace(ProgramStore* e) = 0;
  virtual std::vector<std::string> GetWorkspaceBody(bool flag, const std::string& name) = 0;

  // Screen: the slot's screen through the role sets its helpers take.
  virtual void PutStr(const Console& e, const std::string& text) = 0;
  virtual void RealPut(const Console& e, std::int32_t ch) = 0;
  virtual void Backspace(const Display& e) = 0;
  virtual void ClearToBottom(const Display& e) = 0;
  virtual int GetColumns(const Display& e) = 0;
  virtual int GetRows(const Display& e) = 0;
  virtual int GetCursorX(const Display& e) = 0;
  // Column and row.
  virtual std::pair<int, int> GetRealCursorPos(const Display& e) = 0;
  virtual void SetRealCursorPos(const Display& e, int x, int y) = 0;
  virtual std::array<int, 6> GetRealWindow(const Display& e) = 0;
};

}  // namespace ambrel::interfaces
