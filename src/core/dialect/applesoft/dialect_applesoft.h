// The Applesoft BASIC dialect: its keyword and function tables, the scanner
// that cuts a typed line into tokens (keywords run together with what
// follows them, raw text after REM and DATA), the evaluator (operands, then
// operators by priority), line entry, statement execution with pacing and
// TRACE, and error reporting in the machine's own words ("?SYNTAX ERROR AT
// LINE 10"), taken instead by the program's ONERR trap when one is set.
//
// Programs are kept as token lists in the interpreter's program store; the
// variables live in emulated memory in the real layout (`VarManagerMSBIN`)
// behind the usual zero-page pointers. Numbers keep double precision between
// operations and the five-byte form's precision in variables; only printing
// rounds to nine digits.
//
// One object per interpreter, used on that slot's machine task.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/dialect/dialect.h"
#include "core/interfaces/slot_display.h"

namespace ambrel::applesoft {

// Deepest nesting of brackets, function arguments and user functions one
// evaluation may reach before "FORMULA TOO COMPLEX ERROR".
inline constexpr int kMaxEvalDepth = 64;
// Open FOR loops and pending GOSUBs a program may hold.
inline constexpr int kMaxLoops = 28;
inline constexpr int kMaxGosubDepth = 256;
// The longest string Applesoft holds.
inline constexpr int kMaxStringLength = 255;

class DialectApplesoft : public dialect::Dialect,
                         public std::enable_shared_from_this<DialectApplesoft> {
 public:
  std::int64_t lastLineNumber = 0;

  void Init() override;
  void InitVDU(const interfaces::Startup& e, bool silent) override;
  void InitVarmap(const interfaces::VarHome& e, std::shared_ptr<types::VarManager> vm) override;
  void BeforeRun(const interfaces::ProgramImage& e) override;
  int GetProgramStart(interfaces::SlotDisplay* e);

  // Scanner.
  types::TokenList Tokenize(const runestring::RuneString& s) override;
  types::TokenList TokenizeText(const std::string& s);
  bool Evaluate(const std::string& word, types::TokenList& list);

  // Evaluator.
  Result<types::TokenPtr> ParseTokensForResult(const interfaces::Caller& e,
                                               const types::TokenList& tokens) override;
  // The first operator of the highest priority, or -1.
  static int HPOpIndex(const std::vector<types::TokenPtr>& ops);

  // Line entry and execution.
  Error Parse(const std::optional<interfaces::LineEntry>& e, const std::string& text) override;
  Error ExecuteDirectCommand(const types::TokenList& tokens, const interfaces::Caller& e,
                             types::Algorithm& scope, const types::CodeRef& lpc) override;
  void HandleException(const interfaces::Fault& e, const Error& err) override;
  // The candidates for the word before the cursor, and how much of it they
  // share.
  std::pair<int, types::TokenList> GetCompletions(interfaces::SlotWiring* e,
                                                  const runestring::RuneString& line,
                                                  int index) override;
  // A disk command printed after CHR$(4); an unknown one is ignored.
  Error ProcessDynamicCommand(const interfaces::Caller& e, const std::string& command) override;
  // The program's lines as statements split at colons.
  types::Line ParseLine(const types::TokenList& tokens);
  // Speaker loops and runs of speaker reads become one tone of the
  // synthesiser ("@music.tone{"), when the dialect has that command.
  void CheckOptimize(std::int64_t line, const std::string& text,
                     types::Algorithm& optimizations) override;

  // Screen, through the system's text helpers.
  void PutStr(const interfaces::Console& e, const std::string& text) override;
  void RealPut(const interfaces::Console& e, std::int32_t ch) override;
  void Backspace(const interfaces::Display& e) override;
  void ClearToBottom(const interfaces::Display& e) override;
  int GetColumns(const interfaces::Display& e) override;
  int GetRows(const interfaces::Display& e) override;
  int GetCursorX(const interfaces::Display& e) override;

  std::vector<std::uint64_t> GetMemoryRepresentation(const types::Algorithm&) override {
    return {};
  }

 private:
  // The file and program-tool statements' rows of the command table.
  void AddFileCommands();
  Result<types::TokenPtr> Eval(const interfaces::Caller& e, const types::TokenList& tokens,
                               int depth);
  int evalDepth_ = 0;
  // The two bytes at $4E/$4F that the firmware's key loop keeps stirring
  // (programs seed from them): a xorshift step per statement, seeded once
  // from the process's random source, so a statement takes no lock for it.
  // Relaxed load and store: a statement run from another thread may repeat
  // a value, never race.
  std::atomic<std::uint64_t> stir_{0};
  std::uint64_t NextStir();

  // What a keyword statement resolves to, kept per statement: a program
  // runs the same statements again and again, and the lowered lookup in
  // the command table and the copy of the arguments cost more than a
  // simple statement itself. An entry holds the tokens it was made from,
  // so it serves while the statement still holds the same ones (and the
  // same keyword text); table nodes are never removed, so the entry's
  // pointer to one stays good.
  struct StatementMemo {
    std::vector<types::TokenPtr> tokens;
    std::string keyword;  // the first token's text as the entry saw it
    std::size_t tableSize = 0;  // a key added since may be the keyword's
    const decltype(interfaces::CommandList::Content)::value_type* command = nullptr;
    // The arguments: shared, as a statement may run a statement that
    // takes this entry over while the first still reads them.
    std::shared_ptr<types::TokenList> args;
  };
  std::array<StatementMemo, 64> memos_;
  const StatementMemo& MemoFor(const types::TokenList& tokens);

  // The command keys, for the scanner's test of every growing word: a word
  // of ASCII characters is matched in any case against the keys of its
  // first character and length, with no copy made; any other word is
  // lowered and looked up in the hashed keys. Keys are only ever added to
  // the command table, so the set is current while its count matches the
  // table's size.
  struct KeywordSet {
    std::unordered_set<std::string> Keys;
    // The ASCII keys by first character, and bit n of Lengths set when one
    // of them is n long (bit 31: 31 or longer).
    std::array<std::vector<std::string>, 128> ByFirst;
    std::array<std::uint32_t, 128> Lengths{};
    std::size_t Count = 0;
    void Add(const std::string& key);
    // Whether the word, lowered, is a key.
    bool Contains(std::string_view word) const;
  };
  std::shared_ptr<const KeywordSet> Keywords();
  bool Evaluate(const std::string& word, types::TokenList& list, const KeywordSet& keywords);
  std::mutex keywordsMu_;
  std::shared_ptr<const KeywordSet> keywords_;
};

std::shared_ptr<DialectApplesoft> NewDialectApplesoft();

// Splits a line into words for completion.
std::vector<std::string> Fields(const std::string& text);
// Whether the word is in the list, both compared in lower case.
bool in(const std::string& word, const std::vector<std::string>& list);

}  // namespace ambrel::applesoft
