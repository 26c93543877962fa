// The Integer BASIC dialect: whole-number expressions (worked in doubles,
// each result truncated toward zero and narrowed to 16 bits where a
// variable keeps it), its own tokeniser with run-together keywords, line
// entry with ":" continuation lines, its own FOR, NEXT, IF, POP, RETURN,
// assignment, DIM, LOAD and ASC over the Applesoft statements it borrows,
// and errors in the machine's form ("*** SYNTAX ERR at line 10").
//
// The program runs from the interpreter's program store; a copy of it, one
// memory word per character or token code, sits just below $9600, and the
// variables live in slot memory in Integer BASIC's layout
// (`VarManagerKRV`) behind the zero-page vectors at $4A, $4C, $CA, $CC.
//
// One object per interpreter, used on that slot's machine task.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/dialect/dialect.h"

namespace ambrel::types {
class VarManager;
class VarManagerKRV;
}  // namespace ambrel::types

namespace ambrel::appleinteger {

// Open FOR loops and pending GOSUBs a program may hold, as on the machine.
inline constexpr int kMaxLoops = 16;
inline constexpr int kMaxGosubs = 16;
// Brackets and function calls nested inside one expression.
inline constexpr int kMaxEvalDepth = 32;
// The longest string a variable holds.
inline constexpr int kMaxString = 255;
// Line numbers run from 0 to 32767.
inline constexpr std::int64_t kMaxLineNumber = 32767;
// The image ends at $95FF; its first word is at kImageTop - n.
inline constexpr int kImageTop = 38400;

// An expression's value: a token, or a whole number worked out on the way
// and kept as a double until a token is asked for (then exactly the token
// of that kind holding its digits).
class EvalValue {
 public:
  EvalValue(types::TokenPtr t) : t_(std::move(t)) {}  // NOLINT: a token is a value
  // Numbers of 9e15 and more are held as their token from the start.
  static EvalValue Whole(double v, types::TokenType kind = types::TokenType::NUMBER);
  // A number held without a token.
  bool IsWhole() const { return !t_; }
  bool IsNumeric() const;
  double Num() const;
  std::int64_t Integer() const;
  // The token, made on the first request of a whole number.
  const types::TokenPtr& Token();
  // The token when there is one, else null.
  const types::TokenPtr& Held() const { return t_; }

 private:
  types::TokenPtr t_;
  double n_ = 0;
  types::TokenType kind_ = types::TokenType::NUMBER;
};

// The slot's store when it is Integer BASIC's own table, else null.
types::VarManagerKRV* IntegerStore(types::VarManager* store);

class DialectAppleInteger : public dialect::Dialect,
                            public std::enable_shared_from_this<DialectAppleInteger> {
 public:
  std::int64_t lastLineNumber = 0;

  void Init() override;
  void InitVDU(const interfaces::Startup& e, bool silent) override;
  void InitVarmap(const interfaces::VarHome& e, std::shared_ptr<types::VarManager> vm) override;
  void BeforeRun(const interfaces::ProgramImage& e) override;
  void HandleException(const interfaces::Fault& e, const Error& err) override;

  // Tokeniser and classifier.
  types::TokenList Tokenize(const runestring::RuneString& s) override;
  types::TokenList TokenizeText(const std::string& s) { return Tokenize(runestring::Cast(s)); }
  bool Evaluate(const std::string& word, types::TokenList& list);
  static bool IsBreakingCharacter(char32_t c, const std::string& pending);
  static bool IsOperator(const std::string& word);

  // Evaluator.
  Result<types::TokenPtr> ParseTokensForResult(const interfaces::Caller& e,
                                               const types::TokenList& tokens) override;
  static int HPOpIndex(const std::vector<types::TokenPtr>& ops);
  // A comma-separated index list, each value truncated; "SYNTAX ERR" for
  // none or a text, the evaluator's error for one that fails.
  Result<std::vector<int>> EvalIndices(const interfaces::Caller& e, const types::TokenList& tokens,
                                       int depth = 0);
  Result<std::vector<int>> EvalIndices(const interfaces::Caller& e,
                                       std::span<const types::TokenPtr> tokens, int depth = 0);
  // The statements' evaluation of tokens [from, to), without copying them:
  // the value ParseTokensForResult gives, a whole number kept unwritten.
  Result<EvalValue> EvalRange(const interfaces::Caller& e, const types::TokenList& tokens,
                              int from, int to);

  // Line entry and statements.
  Error Parse(const std::optional<interfaces::LineEntry>& e, const std::string& text) override;
  Error ExecuteDirectCommand(const types::TokenList& tokens, const interfaces::Caller& e,
                             types::Algorithm& scope, const types::CodeRef& lpc) override;
  // Writes the program image below $9600 and the word 38399 before it.
  void WriteImage(const interfaces::ProgramImage& e);
  // The image written and the variables started afresh.
  void fixMemoryPtrs(const interfaces::ProgramImage& e);

  // A disk command printed after Ctrl-D; an unknown one is ignored.
  Error ProcessDynamicCommand(const interfaces::Caller& e, const std::string& command) override;
  // Speaker-clicking loops become one tone of "@music.tone{".
  void CheckOptimize(std::int64_t line, const std::string& text,
                     types::Algorithm& optimizations) override;
  std::pair<int, types::TokenList> GetCompletions(interfaces::SlotWiring* e,
                                                  const runestring::RuneString& line,
                                                  int index) override;

  // Screen, through the system's text helpers.
  void PutStr(const interfaces::Console& e, const std::string& text) override;
  void RealPut(const interfaces::Console& e, std::int32_t ch) override;
  void Backspace(const interfaces::Display& e) override;
  void ClearToBottom(const interfaces::Display& e) override;
  int GetColumns(const interfaces::Display& e) override;
  int GetRows(const interfaces::Display& e) override;
  int GetCursorX(const interfaces::Display& e) override;

  // Numbers the commands from the dialect's full keyword list, so that a
  // program image keeps its codes whichever statements are bound.
  void NumberKeywords();

 private:
  Result<EvalValue> Eval(const interfaces::Caller& e, std::span<const types::TokenPtr> tokens,
                         int depth);
  // The command table's entry for a keyword as written, or null: looked up
  // in lower case once per spelling. Keys are only ever added to the table,
  // never removed, so an entry found stays in it while the table (this
  // object's own, of the size remembered) is unchanged, and its command is
  // read from it at each use.
  using CommandEntry = std::pair<const std::string, std::shared_ptr<interfaces::Commander>>;
  const CommandEntry* EntryOf(const std::string& keyword);
  std::unordered_map<std::string, const CommandEntry*> entries_;
  const void* entriesTable_ = nullptr;
  std::size_t entriesSize_ = 0;
};

std::shared_ptr<DialectAppleInteger> NewDialectAppleInteger();

}  // namespace ambrel::appleinteger
