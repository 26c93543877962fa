/*
 * Splits the statement at its commas and makes one variable per piece, in order, in the local
 * store. The last character of the name picks the kind, and the dialect evaluates the bracket
 * contents into dimensions. The first error ends the statement, and variables from earlier pieces
 * stay made.
 */
#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "core/dialect/appleinteger/statements.h"

namespace ambrel::appleinteger {

using types::NewToken;
using types::TokenList;
using types::TokenType;

// DIM A(20), B$(40): an integer array of elements 0 to 20 and a string of
// 40 characters' room; one dimension only.
Error StandardCommandKrvDIM::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  const TokenList& tokens = c.tokens;
  if (tokens.Size() == 0 ||
      !tokens.Content[0]->IsIn({TokenType::VARIABLE, TokenType::KEYWORD}))
    return Error("SYNTAX ERROR");
  auto d =
      std::dynamic_pointer_cast<DialectAppleInteger>(e.As<interfaces::SlotWiring>().GetDialect());
  auto store = e.As<interfaces::CallsAndVariables>().GetLocal();
  if (!d || !store) return Error("SYNTAX ERROR");
  for (const auto& piece :
       e.As<interfaces::ProgramStore>()
           .SplitOnTokenWithBrackets(tokens, *NewToken(TokenType::SEPARATOR, ","))
           .Content) {
    if (piece.Size() == 0 || !piece.Content[0]->IsIn({TokenType::VARIABLE, TokenType::KEYWORD}))
      return Error("DIM expects variable");
    const std::string name = utils::ToLower(piece.Content[0]->Content);
    // A name without brackets keeps this value, so DIM A asks for the same dimension as DIM A(10).
    std::vector<int> dims{10};
    const TokenList index = piece.SubList(1, piece.Size());
    if (index.Size() > 0) {
      if (index.Size() < 2 || index.Content.front()->Content != "(" ||
          index.Content.back()->Content != ")")
        return Error("Invalid indices for array");
      // The slice drops the outer brackets: of the three tokens ( 20 ) only 20 is evaluated.
      auto idx = d->EvalIndices(c.caller, index.SubList(1, index.Size() - 1));
      if (!idx.ok()) {
        if (idx.error().message() == "SYNTAX ERR") return Error("Invalid indices for array");
        return idx.error();
      }
      dims = *idx;
    }
    if (auto v = store->Get(name); v && v->Context == 1) return Error("DIM ERR");
    Error err;
    if (!name.empty() && name.back() == '$') {
      err = store->CreateIndexed(name, types::VariableType::STRING, dims, std::string());
    } else {
      const auto kind = !name.empty() && name.back() == '@' ? types::VariableType::BOOLEAN
                                                            : types::VariableType::INTEGER;
      auto made = types::NewVariablePA(*store, name, kind, "0", dims);
      // A missing variable counts as a failure even when no error came with it, so the loop never
      // goes on as if it had been made.
      err = made.variable ? made.error : (made.error ? made.error : Error("SYNTAX ERR"));
    }
    if (err) return err;
  }
  return {};
}

}  // namespace ambrel::appleinteger
