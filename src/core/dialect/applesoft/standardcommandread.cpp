#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

namespace {

using types::NewToken;
using types::TokenType;

bool IsDataKeyword(const types::Token& t) {
  return t.Type == TokenType::KEYWORD && utils::ToLower(t.Content) == "data";
}

// Moves the pointer onto the text of the next DATA statement; false when
// the program holds no further one.
bool NextDataText(interfaces::ProgramStore* e, types::CodeRef& ref) {
  ref = e->NextTokenInstance(ref, TokenType::KEYWORD, "data");
  if (ref.Line == -1) return false;
  (void)e->GetNextToken(ref);
  ref.SubIndex = 0;
  return ref.Line != -1;
}

// One item of the text from the pointer's offset on: leading blanks go,
// a quoted item keeps commas and blanks, and text after its closing quote
// is a syntax error.
Result<std::string> ReadItem(interfaces::ProgramStore* e, types::CodeRef& ref,
                             const std::string& text) {
  std::string item;
  bool inQuotes = false, quoted = false, closed = false;
  while (true) {
    if (ref.SubIndex >= static_cast<std::int64_t>(text.size())) {
      (void)NextDataText(e, ref);
      return item;
    }
    const char ch = text[static_cast<std::size_t>(ref.SubIndex)];
    if (ch == ' ') {
      if (inQuotes || (!item.empty() && !quoted)) item += ch;
    } else if (ch == '"') {
      if (item.empty()) {
        inQuotes = !inQuotes;
        quoted = true;
      } else if (quoted) {
        inQuotes = !inQuotes;
        closed = true;
      } else {
        item += ch;
      }
    } else if (ch == ',' && !inQuotes) {
      ++ref.SubIndex;
      return item;
    } else if (ch == ',') {
      item += ch;
    } else {
      if (closed) return Error("SYNTAX ERROR");
      item += ch;
    }
    ++ref.SubIndex;
  }
}

}  // namespace

Error StandardCommandREAD::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  auto& store = e.As<interfaces::ProgramStore>();
  if (e.As<interfaces::ProcessorHost>().GetState().value != 1) return Error("NOT DIRECT COMMAND");
  if (c.tokens.Size() == 0 || c.tokens.Content[0]->Type != TokenType::VARIABLE)
    return Error("SYNTAX ERROR");
  auto d = e.As<interfaces::SlotWiring>().GetDialect();
  types::CodeRef& ref = store.GetDataRef();
  for (const auto& part :
       store.SplitOnTokenWithBrackets(c.tokens, *NewToken(TokenType::SEPARATOR, ",")).Content) {
    if (ref.Line == -1) return Error("OUT OF DATA ERROR");
    auto t = store.GetTokenAtCodeRef(ref);
    if (IsDataKeyword(*t)) t = store.GetNextToken(ref);
    std::string text = t->Content;
    if (text.empty() || (ref.SubIndex >= static_cast<std::int64_t>(text.size()) && text.back() != ',')) {
      if (!NextDataText(&store, ref)) return Error("OUT OF DATA ERROR");
      text = store.GetTokenAtCodeRef(ref)->Content;
    }
    auto item = ReadItem(&store, ref, text);
    if (!item.ok()) return item.error();
    const bool isString = part.Size() > 0 && part.Content[0]->Content.ends_with("$");
    // An item that is no number ends the READ, as on the machine.
    if (!isString && !ReadsAsNumber(*item)) return Error("SYNTAX ERROR");
    types::TokenList assign = part;
    assign.Push(NewToken(TokenType::ASSIGNMENT, "="));
    assign.Push(isString ? NewToken(TokenType::STRING, *item)
                         : NewToken(TokenType::NUMBER, item->empty() ? "0" : *item));
    // A failed assignment (a bad subscript, a string too long) is the
    // READ's error.
    auto assignment = d->GetImpliedAssign();
    if (!assignment) return Error("SYNTAX ERROR");
    if (Error err = assignment->Execute(nullptr, e, assign, c.scope, c.lpc).second) return err;
  }
  return Error();
}

}  // namespace ambrel::applesoft
