// Word completion on the Applesoft command line: statement keywords where a
// statement begins, functions inside an expression, extended commands
// everywhere, and the work folder's files and folders after LOAD, SAVE, RUN
// and EDIT.
#include "core/dialect/applesoft/dialect_applesoft.h"
#include "core/dialect/applesoft/file_statements.h"
#include "core/interfaces/functioner.h"
#include "core/interfaces/role_set.h"
#include "files/files.h"
#include "fmt/console.h"

namespace ambrel::applesoft {

namespace {

// GetCompletions offers file names after one of these when it opens the statement, even inside an
// open quote.
const std::vector<std::string> kFileCommands = {"load", "save", "run", "edit"};
// The file commands stand here too for when they do not open the statement: in IF A THEN RUN the
// last keyword is RUN, so nothing is offered after it.
const std::vector<std::string> kNoCompletion = {"load", "save", "run", "next", "for", "help", "edit"};

// Where the text ends: inside a string, inside an open bracket.
struct Ending {
  bool quoted = false;
  int depth = 0;
};
// Brackets count just outside quotes, so PRINT "(" ends with depth 0 and PRINT LEFT$( with depth
// 1. A surplus closing bracket makes the depth negative, which GetCompletions treats like 0.
Ending EndOf(const std::string& text) {
  Ending end;
  for (char ch : text) {
    if (ch == '"') end.quoted = !end.quoted;
    if (end.quoted) continue;
    if (ch == '(' || ch == '[' || ch == '{') ++end.depth;
    if (ch == ')' || ch == ']' || ch == '}') --end.depth;
  }
  return end;
}

}  // namespace

// The number returned is how many typed characters the names replace. Quotes are dropped before
// counting, so "ga gives 2.
std::pair<int, types::TokenList> FileCompletions(interfaces::SlotWiring* e, const std::string& word) {
  // Without a slot there is no working folder to complete names in.
  if (e == nullptr) return {0, types::TokenList()};
  std::string p;
  for (char ch : word)
    if (ch != '"') p += ch;
  std::string dir = e->GetWorkDir();
  // The folder becomes /games/ whether it is kept as games or /games. The closing slash stops the
  // prefix test in name from matching a neighbour such as /games2, and it is cut off together with
  // the folder.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (!dir.empty() && dir[0] != '/') dir = "/" + dir;
  const bool absolute = !p.empty() && p[0] == '/';
  const std::string search = absolute ? p : dir + p;
  fmt::Printf("I will try autocomplete for files based on a path of [%s]\n", search);
  const auto found = files::Files().GetCompletions(search);
  auto name = [&](std::string n) {
    if (!absolute && utils::HasPrefix(n, dir)) n = n.substr(dir.size());
    return n;
  };
  // A name is empty here when the match is the work folder itself; one equal to the typed text
  // would complete nothing.
  auto skip = [&](const std::string& n) {
    return n.empty() || n == "/" || n.ends_with("..") || n == p;
  };
  types::TokenList out;
  for (const auto& f : found.folders) {
    const std::string n = name(f);
    if (skip(n)) continue;
    fmt::Printf("dir: %s\n", n);
    out.Push(types::NewToken(types::TokenType::STRING, n + "/"));
  }
  for (const auto& f : found.files) {
    const std::string n = name(f);
    if (skip(n)) continue;
    fmt::Printf("file: %s\n", n);
    out.Push(types::NewToken(types::TokenType::STRING, n));
  }
  return {static_cast<int>(p.size()), out};
}

// Works from the text left of the cursor. Its last word is the prefix to complete, and the tokens
// before it in the same statement decide what may stand there. The number returned is the prefix's
// length.
std::pair<int, types::TokenList> DialectApplesoft::GetCompletions(interfaces::SlotWiring* e,
                                                                  const runestring::RuneString& line,
                                                                  int index) {
  const std::pair<int, types::TokenList> none{0, types::TokenList()};
  if (index < 0 || index > line.Length()) return none;
  runestring::RuneString head;
  head.Runes.assign(line.Runes.begin(), line.Runes.begin() + index);
  const std::string text = head.String();
  if (text.empty() || text.back() == ' ') return none;
  const Ending end = EndOf(text);
  if (end.depth >= 1) return none;
  const auto words = Fields(text);
  if (words.empty()) return none;
  const std::string w = utils::ToLower(words.back());

  types::TokenList statement;
  // The text does not end in a space, so the last word is exactly its tail and can be cut off by
  // length: PRINT CH leaves "PRINT " to tokenise.
  const auto before = TokenizeText(text.substr(0, text.size() - words.back().size()));
  for (const auto& t : before.Content) {
    if (t->Type == types::TokenType::SEPARATOR && t->Content == ":") {
      statement = types::TokenList();
    } else {
      statement.Push(t);
    }
  }

  // A file name is typed inside its quotes; any other string has nothing
  // to complete.
  const bool fileCommand = statement.Size() && statement.Content.front()->Type == types::TokenType::KEYWORD &&
                           in(statement.Content.front()->Content, kFileCommands);
  if (end.quoted && !fileCommand) return none;

  enum class Context { Statement, Expression } context = Context::Statement;
  if (statement.Size()) {
    const auto& first = *statement.Content.front();
    const auto& last = *statement.Content.back();
    using types::TokenType;
    // After a variable or a number the context stays Statement, so IF A TH can complete to THEN,
    // which is in the command table.
    if (last.IsIn({TokenType::KEYWORD, TokenType::FUNCTION, TokenType::PLUSFUNCTION,
                   TokenType::ASSIGNMENT, TokenType::COMPARITOR}))
      context = Context::Expression;
    if (fileCommand) return FileCompletions(e, w);
    if (last.Type == TokenType::KEYWORD) {
      const std::string k = utils::ToLower(last.Content);
      // FN, which follows DEF, is in the command table and not among the functions.
      if (k == "then" || k == "def") context = Context::Statement;
      if (in(k, kNoCompletion)) return none;
    } else if (in(first.Content, kNoCompletion)) {
      return none;
    }
  }

  types::TokenList out;
  auto offer = [&](const std::string& candidate, types::TokenType type) {
    if (utils::HasPrefix(candidate, w)) out.Push(types::NewToken(type, candidate));
  };
  if (context == Context::Statement)
    for (const auto& [key, c] : Commands.Content) offer(key, types::TokenType::KEYWORD);
  if (context == Context::Expression)
    for (const auto& [key, f] : Functions.Content) offer(key, types::TokenType::FUNCTION);
  for (const auto& [ns, list] : PlusFunctions.Content)
    for (const auto& [name, f] : list.Content)
      if (f && !f->IsHidden()) offer(ns + "." + name, types::TokenType::PLUSFUNCTION);
  return {static_cast<int>(w.size()), out};
}

}  // namespace ambrel::applesoft
