// The driver's construction, its clock and control queue, and the reader:
// lexer matches into tokens, brackets folded into nested lists, lines cut
// into statements.
#include "core/dialect/logo/driver.h"

#include <thread>

#include "core/dialect/logo/dialect_logo.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::NewToken;
using types::Token;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

// A steady clock never runs backwards when the system time is changed, so differences between two
// readings can be used as durations. Its values are not times of day.
std::chrono::steady_clock::time_point LogoClock::Now() { return std::chrono::steady_clock::now(); }
void LogoClock::Sleep(std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }

std::shared_ptr<LogoClock> RealClock() {
  // Made on the first call and shared by every later caller; the language makes this
  // initialisation safe across threads.
  static auto clock = std::make_shared<LogoClock>();
  return clock;
}

// Holds at most three words and drops the oldest to make room: after a, b, c and d, the queue is
// b, c, d. A push therefore never waits for a reader.
void ControlQueue::Push(const std::string& word) {
  std::lock_guard lock(m_);
  if (q_.size() >= 3) q_.pop_front();
  q_.push_back(word);
}

// Takes the oldest word, or returns nullopt at once when there is none, so it can be polled. The
// test and the removal share one lock, so two readers cannot take the same word.
std::optional<std::string> ControlQueue::TryPop() {
  std::lock_guard lock(m_);
  if (q_.empty()) return std::nullopt;
  std::string w = std::move(q_.front());
  q_.pop_front();
  return w;
}

// The dialect must not be null: the reader looks names up through d without checking it.
LogoDriver::LogoDriver(DialectLogo* dialect) : d(dialect) {
  S = std::make_shared<LogoScope>();
  S->ProcRef = nullptr;
  // The lambda holds this driver's address, so a copied or moved driver would still ask the old
  // one.
  BreakFunc = [this] { return HasCBreak(); };
}

// Takes over the parent's definitions and shared services. S and BreakFunc are not touched, so
// this driver keeps the scope and the break check its constructor gave it.
void LogoDriver::Inherit(const LogoDriver& parent) {
  Procs = parent.Procs;
  Globals = parent.Globals;
  Coroutines = parent.Coroutines;
  ChannelTable = parent.ChannelTable;
  OutputLock = parent.OutputLock;
  Clock = parent.Clock;
  ent = parent.ent;
}

// --- Reader.

Result<TokenList> LogoDriver::Parse(const parcel::Lexer& lexer, const std::string& text) const {
  auto r = lexer.Tokenize(text);
  if (r.error) return r.error;
  return MatchesToTokenList(r.matches);
}

namespace {

// Tells whether a value can end at this token, which makes a "-" right after it a subtraction.
// Brackets are not folded yet at this stage, so a closing one stands for its whole group: "(2)-3"
// subtracts.
bool IsOperand(const Token& t) {
  return t.IsIn({TokenType::NUMBER, TokenType::VARIABLE, TokenType::WORD}) ||
         (t.Type == kCloseBracket && (t.Content == ")" || t.Content == "]"));
}

}  // namespace

// Turns matches into a flat token list in one pass, then lets CrunchLists nest it. Names are
// classified by what is defined at the time of reading.
Result<TokenList> LogoDriver::MatchesToTokenList(const std::vector<parcel::MatchPtr>& matches) const {
  TokenList flat;
  int depth = 0;
  bool afterBlank = true;  // the start of a line counts as a blank
  for (const auto& m : matches) {
    const std::string& label = m->Token->Label;
    const std::string& text = m->Content;
    // The flag is read for this match and then cleared, so it only ever describes the match
    // directly before.
    const bool blankBefore = afterBlank;
    afterBlank = false;
    if (label == "whitespace") {
      // Blanks make no token; their text is kept on the token before them. Blanks at the start of
      // the line have no such token and are dropped.
      if (!flat.Content.empty()) flat.Content.back()->WSSuffix += text;
      afterBlank = true;
      continue;
    }
    if (label == "int" || label == "float") {
      // A minus sign straight after an operand subtracts: 5-3 is 5 - 3,
      // while 5 -3 and [0 -50] keep their negative numbers.
      if (text.size() > 1 && text[0] == '-' && !blankBefore && !flat.Content.empty() &&
          IsOperand(*flat.Content.back())) {
        // The lexer delivers "5-3" as "5" and "-3"; the second is split here into the operator "-"
        // and the number "3".
        flat.Push(NewToken(TokenType::OPERATOR, "-"));
        flat.Push(NewToken(TokenType::NUMBER, text.substr(1)));
        continue;
      }
      flat.Push(NewToken(TokenType::NUMBER, text));
    } else if (label == "string") {
      // A backslash keeps the character after it in the word (a blank or a
      // "-" in a file's name).
      std::string word;
      // Starts at 1 to leave out the string's opening character. For "a\-b" the backslash is
      // skipped and "a-b" remains; a backslash at the very end has nothing to protect and is kept.
      for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        word += text[i];
      }
      flat.Push(NewToken(TokenType::WORD, word));
    } else if (label == "escapedchar") {
      flat.Push(NewToken(TokenType::WORD, text));
    } else if (label == "varref") {
      flat.Push(NewToken(TokenType::VARIABLE, text));
    } else if (label == "muldiv" || label == "addsub") {
      flat.Push(NewToken(TokenType::OPERATOR, text));
    } else if (label == "assign") {
      flat.Push(NewToken(TokenType::ASSIGNMENT, text));
    } else if (label == "comparison") {
      flat.Push(NewToken(TokenType::COMPARITOR, text));
    } else if (label == "blockbeg" || label == "listbeg") {
      // Folding recurses once per level: bound it as the scope stack is.
      if (++depth > kMaxScopes) return Error("stack exceeded");
      flat.Push(NewToken(kOpenBracket, text));
    } else if (label == "blockend" || label == "listend") {
      // A closer without an opener leaves the count at zero; a negative count would give later
      // openers extra room under the limit.
      if (depth > 0) --depth;
      flat.Push(NewToken(kCloseBracket, text));
    } else if (label == "identifier" || label == "symbols") {
      const std::string lower = utils::ToLower(text);
      TokenType kind = kUnresolved;
      // The first match wins, so a user's function or procedure hides a built-in command or
      // function of the same name. Lookup uses the lowered name, while the token keeps the text as
      // typed.
      if (HasFunc(lower)) {
        kind = TokenType::DYNAMICFUNCTION;
      } else if (HasProc(lower)) {
        kind = TokenType::DYNAMICKEYWORD;
      } else if (d->Commands.ContainsKey(lower)) {
        kind = TokenType::KEYWORD;
      } else if (d->Functions.ContainsKey(lower)) {
        kind = TokenType::FUNCTION;
      }
      flat.Push(NewToken(kind, text));
    }
    // Anything else ("hex" among them) is dropped.
  }
  return CrunchLists(flat);
}

// Folds the outermost groups and calls itself on the contents of each. Only brackets of the
// opener's own kind are counted: in "[a [b] c]" depth goes 1, 2, 1 and the last "]" closes the
// group. The flat list is left as it was.
TokenList LogoDriver::CrunchLists(const TokenList& flat) {
  TokenList out;
  TokenList collector;
  int depth = 0;
  std::string opener, closer;
  for (const auto& t : flat.Content) {
    if (t->Type == kOpenBracket) {
      if (depth == 0) {
        opener = t->Content;
        closer = opener == "(" ? ")" : "]";
        collector = TokenList();
        depth = 1;
        continue;
      }
      // Inner openers of either kind are collected for the recursive call, but only one of the
      // same kind delays the close.
      collector.Push(t);
      if (t->Content == opener) ++depth;
      continue;
    }
    if (t->Type == kCloseBracket) {
      // A closer outside any group is dropped.
      if (depth == 0) continue;
      if (t->Content != closer) {
        // A closer of the other kind goes along with the contents. The recursive call pairs it
        // with its opener or, finding none, drops it.
        collector.Push(t);
        continue;
      }
      if (depth > 1) {
        collector.Push(t);
        --depth;
        continue;
      }
      TokenList inner = CrunchLists(collector);
      TokenPtr group;
      if (opener == "(") {
        const TokenPtr first = inner.Get(0);
        // A round group starting with a command or procedure is a statement, as in "(print 1 2)";
        // anything else, the empty "()" included, is an expression. The contents are already
        // folded, so a nested group in first place does not count as a command.
        const bool statement =
            first && first->IsIn({TokenType::KEYWORD, TokenType::DYNAMICKEYWORD});
        group = NewToken(statement ? kParenStatement : kParenExpression, "");
      } else {
        group = NewToken(TokenType::LIST, "");
      }
      group->List = std::make_shared<TokenList>(std::move(inner));
      out.Push(group);
      depth = 0;
      continue;
    }
    if (depth == 0) {
      out.Push(t);
    } else {
      collector.Push(t);
    }
  }
  return out;
}

// Cuts before each token of the given kinds, so that token starts the next piece: "print 1 print
// 2" gives "print 1" and "print 2". Tokens ahead of the first cut form a piece of their own.
// Nested lists are not searched, so commands inside "[ ]" stay with their statement.
std::vector<TokenList> LogoDriver::SplitOnTokenTypeList(const TokenList& line,
                                                        const std::vector<TokenType>& kinds) {
  std::vector<TokenList> out;
  TokenList current;
  for (const auto& t : line.Content) {
    bool cut = false;
    for (TokenType k : kinds) cut = cut || t->Type == k;
    // Without the emptiness test, a line starting with a command would give an empty first piece.
    if (cut && !current.Content.empty()) {
      current.Open = line.Open;
      out.push_back(std::move(current));
      // The list was just moved from, so it is replaced with a fresh one before it is filled
      // again.
      current = TokenList();
    }
    current.Push(t);
  }
  if (!current.Content.empty()) {
    current.Open = line.Open;
    out.push_back(std::move(current));
  }
  return out;
}

std::vector<TokenList> LogoDriver::SplitMulti(const TokenList& line) {
  // Needed before front(), which must not be called on an empty list.
  if (line.Content.empty()) return {};
  // The statements share the line's tokens: running them changes none.
  const TokenPtr& first = line.Content.front();
  // A "to" line stays whole: a word in it that names a command would otherwise start a new
  // statement.
  if (first->Type == TokenType::KEYWORD && utils::ToLower(first->Content) == "to") return {line};
  return SplitOnTokenTypeList(line, {TokenType::KEYWORD, TokenType::DYNAMICKEYWORD, kParenStatement});
}

// A lexer or nesting error is passed on in place of statements; text that yields no tokens gives
// an empty vector, not an error.
Result<std::vector<TokenList>> LogoDriver::ParseMulti(const parcel::Lexer& lexer,
                                                      const std::string& text) const {
  auto line = Parse(lexer, text);
  if (!line) return line.error();
  return SplitMulti(*line);
}

}  // namespace ambrel::logo
