// The Logo dialect as a slot's interpreter sees it: its primitive tables,
// the grammar lexer its reader uses, and the driver that runs its code. A
// typed line is compiled into a one-line procedure and run to completion
// inside `Parse`; between TO and END the typed lines are collected instead.
// Errors are shown in upper case with the procedure they happened in
// ("NO SUCH VARIABLE :X IN T1 (0)").
//
// One dialect per Logo slot, and one private dialect per logo-routine.
// Everything runs on the owning task except `QueueCommand` and
// `GetLastCommand`, which other slots call.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/dialect/dialect.h"
#include "core/dialect/logo/driver.h"
#include "core/dialect/parcel/lexer.h"

namespace ambrel::logo {

// The grammar the reader lexes Logo with.
extern const char* const kLogoGrammar;

class DialectLogo : public dialect::Dialect {
 public:
  DialectLogo();
  // A slot's dialect stops the slot's routines as it goes; a routine's
  // private dialect leaves the others running.
  ~DialectLogo() override;

  std::unique_ptr<LogoDriver> Driver;
  // The grammar lexer: loaded once and only read, so every Logo dialect
  // of the process shares it.
  std::shared_ptr<const parcel::Lexer> Lexer;
  bool SuppressError = false;
  std::string OldPrompt;

  void Init() override;
  void InitVDU(const interfaces::Startup& e, bool keep) override;
  Error Parse(const std::optional<interfaces::LineEntry>& e, const std::string& line) override;
  void HandleException(const interfaces::Fault& e, const Error& err) override;
  Result<types::TokenPtr> ParseTokensForResult(const interfaces::Caller& e,
                                               const types::TokenList& tokens) override;
  // The same for a primitive, whose slot may be none.
  Result<types::TokenPtr> EvaluateFor(const interfaces::Caller& e, const types::TokenList& tokens);
  void QueueCommand(const std::string& command) override;
  void SaveState() override;
  void RestoreState() override;
  Error SyntaxValid(const std::string& line) override;
  std::string GetLastCommand() override;
  std::vector<std::string> GetWorkspaceBody(bool vars, const std::string& name) override;
  std::vector<std::uint64_t> GetMemoryRepresentation(const types::Algorithm& a) override;
  void InitVarmap(const interfaces::VarHome&, std::shared_ptr<types::VarManager>) override {}
  Error ExecuteDirectCommand(const types::TokenList& tokens, const interfaces::Caller& e,
                             types::Algorithm& scope, const types::CodeRef& lpc) override;
  bool HasCBreak(interfaces::ProcessorHost* e) override;
  std::vector<std::string> GetDynamicCommands() override;
  std::vector<std::string> GetDynamicCommandDef(const std::string& name) override;
  std::vector<std::string> GetDynamicFunctionDef(const std::string& name) override;
  // Disk commands printed after Ctrl-D, the speaker-loop rewrite, and
  // completion of the word before the cursor (logo_dos.cpp, logo_completions.cpp).
  Error ProcessDynamicCommand(const interfaces::Caller& e, const std::string& command) override;
  void CheckOptimize(std::int64_t line, const std::string& text, types::Algorithm& optimizations) override;
  std::pair<int, types::TokenList> GetCompletions(interfaces::SlotWiring* e,
                                                  const runestring::RuneString& line, int cursor) override;

  // The word tokeniser (readlist, completions, extended commands).
  types::TokenList Tokenize(const runestring::RuneString& s) override;
  bool Evaluate(const std::string& word, types::TokenList& list);
  static bool IsBreakingCharacter(char32_t c);

  // Console.
  void PutStr(const interfaces::Console& e, const std::string& text) override;
  void RealPut(const interfaces::Console& e, std::int32_t ch) override;
  void Backspace(const interfaces::Display& e) override;
  void ClearToBottom(const interfaces::Display& e) override;
  int GetColumns(const interfaces::Display& e) override;
  int GetRows(const interfaces::Display& e) override;
  int GetCursorX(const interfaces::Display& e) override;

 private:
  std::mutex lastM_;
  std::string lastCommand_;
};

std::shared_ptr<DialectLogo> NewDialectLogo();

// Fields of a text for completions: a blank ends a field, ":", "=", "+"
// and "*" are fields of their own.
std::vector<std::string> Fields(const std::string& text);
bool in(const std::string& word, const std::vector<std::string>& list);

}  // namespace ambrel::logo
