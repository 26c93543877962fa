/*
 * Finds the assignment sign, evaluates what stands right of it, then tries the destinations in a
 * fixed order: the integer record, an existing variable, and last a new one. The record attempts
 * fall through when the store refuses the name, so the later branches handle strings, indexed
 * targets and whatever else a record cannot take.
 */
#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "core/dialect/appleinteger/statements.h"
#include "core/types/varmanager_krv.h"
#include "utils/text.h"

namespace ambrel::appleinteger {

using types::TokenList;
using types::TokenType;
using types::VariableType;

namespace {

// The first "=" from `from` on outside brackets and calls.
int AssignmentAt(const TokenList& tokens, int from) {
  // A function token counts as an opening bracket because its closing one arrives as CLOSEPAREN;
  // otherwise the depth would go negative and the sign would be missed. In A(I=1)=5 the first sign
  // sits at depth 1 and is passed over.
  int depth = 0;
  for (int i = from; i < tokens.Size(); ++i) {
    const auto& t = *tokens.Content[static_cast<std::size_t>(i)];
    if (t.Type == TokenType::FUNCTION || t.Type == TokenType::OPENPAREN ||
        t.Type == TokenType::PLUSFUNCTION)
      ++depth;
    else if (t.Type == TokenType::CLOSEPAREN)
      --depth;
    else if (t.Type == TokenType::ASSIGNMENT && depth == 0)
      return i;
  }
  return -1;
}

VariableType KindOf(const std::string& name) {
  if (!name.empty() && name.back() == '$') return VariableType::STRING;
  if (!name.empty() && name.back() == '@') return VariableType::BOOLEAN;
  return VariableType::INTEGER;
}

// Clears bit 7 of each character, so a digit held as 0xB5 becomes 0x35, the ASCII 5 that number
// parsing expects.
std::string LowSeven(const std::string& s) {
  std::string out;
  for (unsigned char ch : s) out += static_cast<char>(ch & 0x7F);
  return out;
}

}  // namespace

// The expression is the dialect's own, so a failure (A=5/0) is reported and
// nothing is stored.
Error StandardCommandKrvIMPLIEDASSIGN::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  auto& wiring = e.As<interfaces::SlotWiring>();
  auto& run = e.As<interfaces::ExecutionControl>();
  auto& vars = e.As<interfaces::CallsAndVariables>();
  const TokenList& tokens = c.tokens;
  if (tokens.Size() < 3 || tokens.Content[0]->Type != TokenType::VARIABLE)
    return Error("Syntax Error");
  const int eq = AssignmentAt(tokens, 1);
  if (eq < 0) return Error("Syntax Error");
  auto d = std::dynamic_pointer_cast<DialectAppleInteger>(wiring.GetDialect());
  auto store = vars.GetLocal();
  if (!d || !store) return Error("Syntax Error");
  auto result = d->EvalRange(c.caller, tokens, eq + 1, tokens.Size());
  if (!result.ok()) return result.error();
  const std::string name = utils::ToLower(tokens.Content[0]->Content);
  // A plain integer is stored straight into its record, a whole number
  // without being written out first.
  auto* krv = IntegerStore(store.get());
  // With eq at 1 nothing stands between name and sign, so there is no index. The mask keeps the
  // low 16 bits: -1 is passed as 65535.
  if (eq == 1 && krv && result->IsWhole() &&
      krv->SetIntegerScalar(name, static_cast<int>(static_cast<std::int64_t>(result->Num()) & 0xFFFF))) {
    Watch(&wiring, name, c);
    return {};
  }
  const types::TokenPtr& token = result->Token();
  std::string value = token->Content;
  if (token->Type != TokenType::STRING && value.empty()) value = "0";
  if (eq == 1 && krv && token->Type != TokenType::STRING &&
      krv->SetIntegerScalar(name, static_cast<int>(types::ParseIntegerText(LowSeven(value)) & 0xFFFF))) {
    Watch(&wiring, name, c);
    return {};
  }
  std::vector<int> indices;
  // Tokens between name and sign, brackets included. A SYNTAX ERR from evaluating them leaves
  // indices empty and the assignment goes on without an index; other errors end it.
  const TokenList index = tokens.SubList(1, eq);
  if (index.Size() >= 2 && index.Content.front()->Content == "(" &&
      index.Content.back()->Content == ")") {
    auto idx = d->EvalIndices(c.caller, index.SubList(1, index.Size() - 1));
    if (!idx.ok()) {
      const std::string m = idx.error().message();
      if (m != "SYNTAX ERR") return idx.error();
    } else {
      indices = *idx;
    }
  }
  if (auto v = store->Get(name)) {
    if (v->Kind == VariableType::STRING) {
      Watch(&wiring, name, c);
      if (indices.size() > 1) return Error("SYNTAX ERROR");
      std::string text = value;
      if (indices.size() == 1) {
        const int at = indices[0];
        // The lower bound also protects the resize below, where at - 1 would turn into a huge size
        // for 0.
        if (at < 1 || at > kMaxString) return Error("RANGE ERR");
        auto old = v->GetContentScalar();
        std::string s = old.ok() ? *old : std::string();
        // Keeps the text before the position, padded with blanks if short, and drops the rest.
        // With HELLO in A$, A$(4)="XY" gives HELXY; with H it gives H, two blanks and XY.
        s.resize(static_cast<std::size_t>(at - 1), ' ');
        text = s + value;
      }
      return v->SetContentScalar(text);
    }
    value = LowSeven(value);
    Error err;
    if (!indices.empty()) {
      err = v->SetContentByIndex(indices, value);
    } else if (v->Context == 1) {
      // An array named without an index takes the value in element 0.
      err = v->SetContentByIndex({0}, value);
    } else {
      err = v->SetContentScalar(value);
    }
    if (err) return err;
    Watch(&wiring, name, c);
    return {};
  }
  const VariableType kind = KindOf(name);
  if (kind == VariableType::INTEGER) value = LowSeven(value);
  if (!indices.empty()) {
    auto made = types::NewVariablePA(*store, name, kind, value, {10});
    if (!made.variable) return made.error;
    if (made.error) return made.error;
    made.variable->Owner = wiring.GetName();
    (void)vars.CreateVarLower(name, *made.variable);
    return {};
  }
  auto made = types::NewVariableP(*store, name, kind, value);
  if (!made.variable) return made.error;
  if (made.error) return made.error;
  if (Error err = made.variable->SetContentScalar(value)) return err;
  made.variable->Owner = wiring.GetName();
  (void)vars.CreateVarLower(name, *made.variable);
  // Only a newly made variable without an index gets this echo, and only when neither a program
  // nor a direct command is running.
  if (!run.IsRunning() && !run.IsRunningDirect())
    e.As<interfaces::TextOutput>().PutStr("Ok: " + name + " == " + value + "\r\n");
  return {};
}

}  // namespace ambrel::appleinteger
