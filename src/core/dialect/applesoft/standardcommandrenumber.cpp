/*
 * Rewrites the line numbers of the stored program for RENUMBER and REORGANIZE. Both read an
 * optional start and step through ReadRenumberArguments, pass the current code to the dialect, and
 * store the code it returns. Arguments are checked before the code is touched, so a refused
 * statement leaves the program as it was.
 */
#include <cstdlib>

#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Result<RenumberArguments> ReadRenumberArguments(const interfaces::Caller& e,
                                                const types::TokenList& tokensIn) {
  types::TokenList tokens = tokensIn;
  // RENUMBER 100 10 reads as RENUMBER 100,10.
  if (tokens.Size() == 2 && IsNumber(*tokens.Content[0]) && IsNumber(*tokens.Content[1])) {
    // This path drops signs: the tokens 100 and -10 become 100,10. Values written with a comma
    // skip it and meet the range check with their sign.
    auto a = std::llabs(tokens.Content[0]->AsInteger()), b = std::llabs(tokens.Content[1]->AsInteger());
    tokens = types::TokenList();
    tokens.Push(types::NewToken(types::TokenType::NUMBER, std::to_string(a)));
    tokens.Push(types::NewToken(types::TokenType::SEPARATOR, ","));
    tokens.Push(types::NewToken(types::TokenType::NUMBER, std::to_string(b)));
  }
  // Starts from the defaults of RenumberArguments, which stand for whatever the statement leaves
  // out.
  RenumberArguments args;
  std::vector<types::TokenPtr> values;
  if (tokens.Size()) {
    auto got = Values(e, tokens);
    if (!got.ok()) return got.error();
    values = std::move(*got);
  }
  // A value that is not a number is passed over rather than refused, so the default start or step
  // stays.
  if (!values.empty() && values[0] && IsNumber(*values[0])) args.start = values[0]->AsInteger();
  if (values.size() >= 2 && values[1] && IsNumber(*values[1])) args.step = values[1]->AsInteger();
  // A step below 1 would put every line under one number or turn the
  // program round, and a negative start gives lines no number can name.
  if (args.step < 1 || args.start < 0 || args.start > 63999) return Error("ILLEGAL QUANTITY ERROR");
  // A start of 0 with a step of 1 is the lowest pair that gets here; 63999 is the highest start,
  // as it is Applesoft's highest line number.
  return args;
}

Error StandardCommandRENUMBER::Run(const StatementCall& c) {
  auto& store = c.caller.As<interfaces::ProgramStore>();
  auto args = ReadRenumberArguments(c.caller, c.tokens);
  if (!args.ok()) return args.error();
  auto d = c.caller.As<interfaces::SlotWiring>().GetDialect();
  // Renumber returns the new program, and nothing changes in the store until SetCode puts it
  // there.
  store.SetCode(d->Renumber(store.GetCode(), args->start, args->step));
  return {};
}

// Differs from RENUMBER only in the dialect call, so the same arguments and limits apply.
Error StandardCommandREORGANIZE::Run(const StatementCall& c) {
  auto& store = c.caller.As<interfaces::ProgramStore>();
  auto args = ReadRenumberArguments(c.caller, c.tokens);
  if (!args.ok()) return args.error();
  auto d = c.caller.As<interfaces::SlotWiring>().GetDialect();
  // The last argument is true only when the dialect's title is exactly "Applesoft"; other dialects
  // pass false.
  store.SetCode(d->Decolon(store.GetCode(), args->start, args->step, d->GetTitle() == "Applesoft"));
  return {};
}

}  // namespace ambrel::applesoft
