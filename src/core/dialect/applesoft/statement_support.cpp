#include "core/dialect/applesoft/statement_support.h"

#include <cmath>
#include <limits>

#include "core/interfaces/multi_argument_function.h"

namespace ambrel::applesoft {

using types::NewToken;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

bool IsNumericToken(const types::Token& t) {
  return t.IsIn({TokenType::INTEGER, TokenType::NUMBER, TokenType::BOOLEAN});
}

bool IsSep(const types::Token& t, const char* s) {
  return t.Type == TokenType::SEPARATOR && t.Content == s;
}

bool IsKeyword(const types::Token& t, const char* k) {
  return t.Type == TokenType::KEYWORD && utils::ToLower(t.Content) == k;
}

// Pieces between top-level separators; `kept` receives each separator.
std::vector<TokenList> SplitTop(const TokenList& tokens, std::vector<std::string>* kept,
                                bool semicolons) {
  std::vector<TokenList> out;
  TokenList cur;
  int depth = 0;
  for (auto& t : tokens.Content) {
    if (t->Type == TokenType::OPENPAREN || t->Type == TokenType::FUNCTION) ++depth;
    if (t->Type == TokenType::CLOSEPAREN) --depth;
    if (depth == 0 && (IsSep(*t, ",") || (semicolons && IsSep(*t, ";")))) {
      out.push_back(cur);
      if (kept) kept->push_back(t->Content);
      cur = TokenList();
      continue;
    }
    cur.Push(t);
  }
  out.push_back(cur);
  return out;
}

Result<TokenPtr> Value(interfaces::Interpretable* e, const TokenList& tokens) {
  auto d = e->GetDialect();
  if (!d) return Error("SYNTAX ERROR");
  return d->ParseTokensForResult(e, tokens);
}

void WriteLoopMirror(interfaces::Interpretable* e) {
  const auto words = e->GetLoopStack().MarshalBinary();
  // The loop count is capped, so the image stays below the soft registers.
  for (std::size_t i = 0; i < words.size() && 65280 + i < 0x10000; ++i)
    e->SetMemory(static_cast<int>(65280 + i), words[i]);
}

Result<std::vector<int>> Subscripts(interfaces::Interpretable* e, const TokenList& inner) {
  std::vector<int> subs;
  for (auto& piece : SplitTop(inner, nullptr, false)) {
    if (piece.Size() == 0) return Error("SYNTAX ERROR");
    auto v = Value(e, piece);
    if (!v.ok()) return v.error();
    if (!IsNumericToken(**v)) return Error("TYPE MISMATCH ERROR");
    const double d = (*v)->AsNumeric64();
    if (!(d > -32768 && d < 32768)) return Error("ILLEGAL QUANTITY ERROR");
    subs.push_back(static_cast<int>(std::trunc(d)));
  }
  return subs;
}

}  // namespace

Result<double> Number(interfaces::Interpretable* e, const TokenList& tokens) {
  auto v = Value(e, tokens);
  if (!v.ok()) return v.error();
  if ((*v)->Type == TokenType::NONE) return Error("SYNTAX ERROR");
  if (!IsNumericToken(**v)) return Error("TYPE MISMATCH ERROR");
  return (*v)->AsNumeric64();
}

Result<int> Quantity(interfaces::Interpretable* e, const TokenList& tokens, int lo, int hi,
                     const char* outside) {
  auto v = Number(e, tokens);
  if (!v.ok()) return v.error();
  if (!(*v >= lo && *v <= hi)) return Error(outside);
  return static_cast<int>(*v);
}

int ReadPointer(interfaces::Interpretable* e, int address) {
  return static_cast<int>((e->GetMemory(address) & 0xFF) | ((e->GetMemory(address + 1) & 0xFF) << 8));
}

void WritePointer(interfaces::Interpretable* e, int address, int value) {
  e->SetMemory(address, static_cast<std::uint64_t>(value) & 0xFF);
  e->SetMemory(address + 1, (static_cast<std::uint64_t>(value) >> 8) & 0xFF);
}

Result<LineTargetValue> LineTarget(interfaces::Interpretable* e, const TokenList& tokens) {
  if (tokens.Size() == 0) return Error("LINE NUMBER REQUIRED");
  auto v = Value(e, tokens);
  if (!v.ok()) return v.error();
  if (!(*v)->IsIn({TokenType::NUMBER, TokenType::INTEGER}))
    return Error("LINE NUMBER MUST BE NUMERIC (" + (*v)->Content + ")");
  return LineTargetValue{static_cast<std::int64_t>(std::floor((*v)->AsNumeric64())),
                         (*v)->Content};
}

types::CodeRef& Current(interfaces::Interpretable* e) {
  return e->GetState().value == 1 ? e->GetPC() : e->GetLPC();
}

void JumpTo(interfaces::Interpretable* e, types::CodeRef to) {
  to.SubIndex = -1;
  if (e->GetState().value == 1) e->SetPC(to);
  else e->SetLPC(to);
}

types::CodeRef NextStatement(const types::Algorithm& scope, const types::CodeRef& pos) {
  auto line = scope.Get(pos.Line);
  if (line && pos.Statement + 1 < line->Size()) return types::CodeRef{pos.Line, pos.Statement + 1, 0, 0};
  return NextLine(scope, pos);
}

types::CodeRef NextLine(const types::Algorithm& scope, const types::CodeRef& pos) {
  return types::CodeRef{scope.NextAfter(pos.Line), 0, 0, 0};
}

Error Assign(interfaces::Interpretable* e, const TokenList& tokens) {
  if (tokens.Size() < 3 || tokens.Content[0]->Type != TokenType::VARIABLE)
    return Error("SYNTAX ERROR");
  int eq = -1, depth = 0;
  for (int i = 1; i < tokens.Size(); ++i) {
    const auto& t = *tokens.Content[static_cast<std::size_t>(i)];
    if (t.Type == TokenType::OPENPAREN || t.Type == TokenType::FUNCTION) ++depth;
    if (t.Type == TokenType::CLOSEPAREN) --depth;
    if (depth == 0 && t.Type == TokenType::ASSIGNMENT && t.Content == "=") {
      eq = i;
      break;
    }
  }
  if (eq < 0 || eq + 1 >= tokens.Size()) return Error("SYNTAX ERROR");
  const std::string name = tokens.Content[0]->Content;
  std::vector<int> subs;
  bool indexed = false;
  if (eq > 1) {
    const auto& open = *tokens.Content[1];
    const auto& close = *tokens.Content[static_cast<std::size_t>(eq - 1)];
    if (!(open.Type == TokenType::OPENPAREN && open.Content == "(" &&
          close.Type == TokenType::CLOSEPAREN))
      return Error("SYNTAX ERROR");
    auto s = Subscripts(e, tokens.SubList(2, eq - 1));
    if (!s.ok()) return s.error();
    subs = *s;
    indexed = true;
  }
  auto v = Value(e, tokens.SubList(eq + 1, tokens.Size()));
  if (!v.ok()) return v.error();
  if ((*v)->Type == TokenType::NONE) return Error("SYNTAX ERROR");
  return WriteVar(e, name, indexed ? &subs : nullptr, **v);
}

Error Print(interfaces::Interpretable* e, const TokenList& tokens) {
  std::vector<std::string> seps;
  const auto pieces = SplitTop(tokens, &seps, true);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].Size()) {
      auto v = Value(e, pieces[i]);
      if (!v.ok()) return v.error();
      const auto& t = **v;
      if (IsNumericToken(t)) e->PutStr(DisplayNumber(t.AsNumeric64()));
      else if (t.Type != TokenType::NONE) e->PutStr(t.Content);
    }
    if (i < seps.size() && seps[i] == ",") {
      const int width = e->GetTabWidth() > 0 ? e->GetTabWidth() : 16;
      const int col = e->GetCursorX();
      const int next = (col / width + 1) * width;
      if (next >= e->GetColumns()) {
        e->PutStr("\r\n");
      } else {
        e->PutStr(std::string(static_cast<std::size_t>(next - col), ' '));
      }
    }
  }
  if (tokens.Size() == 0 || !(IsSep(*tokens.Content.back(), ";") || IsSep(*tokens.Content.back(), ",")))
    e->PutStr("\r\n");
  return {};
}

Error If(interfaces::Interpretable* e, const TokenList& tokens, types::Algorithm& scope,
         const types::CodeRef& lpc) {
  int at = -1;
  for (int i = 1; i < tokens.Size(); ++i) {
    const auto& t = *tokens.Content[static_cast<std::size_t>(i)];
    if (IsKeyword(t, "then") || IsKeyword(t, "goto")) {
      at = i;
      break;
    }
  }
  if (at < 0) return Error("SYNTAX ERROR");
  auto v = Value(e, tokens.SubList(0, at));
  if (!v.ok()) return v.error();
  const auto& c = **v;
  // Any non-zero value is true, fractions included.
  const bool truth = IsNumericToken(c) ? c.AsNumeric64() != 0 : !c.Content.empty();
  if (!truth) {
    // The rest of the line is skipped.
    JumpTo(e, NextLine(scope, lpc));
    return {};
  }
  TokenList rest = tokens.SubList(at + 1, tokens.Size());
  if (rest.Size() == 0) return {};
  auto d = e->GetDialect();
  if (!d) return Error("SYNTAX ERROR");
  TokenList stmt;
  if (IsKeyword(*tokens.Content[static_cast<std::size_t>(at)], "goto") ||
      IsNumericToken(*rest.Content[0])) {
    stmt.Push(NewToken(TokenType::KEYWORD, "goto"));
    for (auto& t : rest.Content) stmt.Push(t);
  } else {
    stmt = rest;
  }
  if (auto err = d->ExecuteDirectCommand(stmt, e, scope, lpc)) d->HandleException(e, err);
  return {};
}

Error On(interfaces::Interpretable* e, const TokenList& tokens, types::Algorithm& scope,
         const types::CodeRef& lpc) {
  int at = -1;
  for (const char* k : {"gosub", "goto"}) {
    for (int i = 1; i < tokens.Size() && at < 0; ++i)
      if (IsKeyword(*tokens.Content[static_cast<std::size_t>(i)], k)) at = i;
    if (at >= 0) break;
  }
  if (at < 0) return Error("SYNTAX ERROR");
  auto sel = Value(e, tokens.SubList(0, at));
  if (!sel.ok()) return sel.error();
  if (!IsNumericToken(**sel)) return Error("SYNTAX ERROR");
  const auto n = static_cast<std::int64_t>(std::floor((*sel)->AsNumeric64()));
  std::vector<TokenPtr> targets;
  for (auto& piece : SplitTop(tokens.SubList(at + 1, tokens.Size()), nullptr, false)) {
    auto v = Value(e, piece);
    if (!v.ok()) return v.error();
    if (!(*v)->IsIn({TokenType::NUMBER, TokenType::INTEGER})) return Error("SYNTAX ERROR");
    targets.push_back(*v);
  }
  if (n < 1 || n > static_cast<std::int64_t>(targets.size())) return {};
  TokenList stmt;
  stmt.Push(tokens.Content[static_cast<std::size_t>(at)]);
  stmt.Push(targets[static_cast<std::size_t>(n - 1)]);
  auto d = e->GetDialect();
  if (auto err = d->ExecuteDirectCommand(stmt, e, scope, lpc)) d->HandleException(e, err);
  return {};
}

Error For(interfaces::Interpretable* e, const TokenList& tokens, types::Algorithm& scope,
          const types::CodeRef& lpc) {
  if (tokens.Size() < 5) return Error("Syntax Error");
  int eq = -1, to = -1, step = -1;
  for (int i = 1; i < tokens.Size(); ++i) {
    const auto& t = *tokens.Content[static_cast<std::size_t>(i)];
    if (eq < 0 && t.Type == TokenType::ASSIGNMENT && t.Content == "=") eq = i;
    if (to < 0 && IsKeyword(t, "to")) to = i;
    if (step < 0 && IsKeyword(t, "step")) step = i;
  }
  if (eq < 0 || to < 0 || tokens.Content[0]->Type != TokenType::VARIABLE)
    return Error("SYNTAX ERROR");
  const std::string name = tokens.Content[0]->Content;
  if (KindOfName(name) != types::VariableType::FLOAT)
    return Error("FOR variable " + name + " must be a NUMBER");
  auto start = Number(e, tokens.SubList(eq + 1, to));
  if (!start.ok()) return start.error();
  double stepValue = 1;
  if (step >= 0) {
    auto s = Number(e, tokens.SubList(step + 1, tokens.Size()));
    if (!s.ok()) return s.error();
    stepValue = *s;
  }
  auto finish = Number(e, tokens.SubList(to + 1, step >= 0 ? step : tokens.Size()));
  if (!finish.ok()) return finish.error();

  auto& loops = e->GetLoopStack();
  for (int i = loops.Size() - 1; i >= 0; --i) {
    if (loops.Content[static_cast<std::size_t>(i)].VarName == name) {
      loops.Remove(i);
      break;
    }
  }
  if (loops.Size() >= kMaxLoops) return Error("OUT OF MEMORY ERROR");
  if (auto err = WriteVar(e, name, nullptr, *NewToken(TokenType::NUMBER, NumberText(*start))))
    return err;
  types::LoopState l;
  // The loop record holds its values in the five-byte form, as the
  // machine's stack does.
  l.Step = RoundToFiveByte(stepValue);
  l.Start = RoundToFiveByte(*start);
  l.Finish = RoundToFiveByte(*finish);
  l.VarName = name;
  l.Code = scope;
  l.Entry = NextStatement(scope, lpc);
  loops.Add(l);
  e->SetLoopVariable(name);
  e->SetLoopStep(static_cast<float>(stepValue));
  WriteLoopMirror(e);
  return {};
}

Error Next(interfaces::Interpretable* e, const TokenList& tokens, types::Algorithm&,
           const types::CodeRef&) {
  auto& loops = e->GetLoopStack();
  if (loops.Size() == 0) return Error("next without for");
  std::vector<std::string> names;
  if (tokens.Size() == 0) {
    names.push_back(loops.Content.back().VarName);
  } else {
    for (auto& piece : SplitTop(tokens, nullptr, false)) {
      if (piece.Size() != 1 || piece.Content[0]->Type != TokenType::VARIABLE)
        return Error("SYNTAX ERROR");
      names.push_back(piece.Content[0]->Content);
    }
  }
  bool any = false;
  for (const auto& name : names) {
    int idx = -1;
    for (int i = loops.Size() - 1; i >= 0; --i)
      if (loops.Content[static_cast<std::size_t>(i)].VarName == name) {
        idx = i;
        break;
      }
    if (idx < 0) continue;
    any = true;
    // Loops opened inside this one end with it.
    while (loops.Size() > idx + 1) loops.Remove(loops.Size() - 1);
    const types::LoopState l = loops.Content[static_cast<std::size_t>(idx)];
    auto cur = ReadVar(e, name, nullptr);
    if (!cur.ok()) return cur.error();
    const double sum = (*cur)->AsNumeric64() + l.Step;
    if (auto err = WriteVar(e, name, nullptr, *NewToken(TokenType::NUMBER, NumberText(sum))))
      return err;
    const double v = RoundToFiveByte(sum);
    // The sign of STEP decides the direction.
    const bool again = l.Step > 0 ? v <= l.Finish : (l.Step < 0 ? v >= l.Finish : v != l.Finish);
    if (again) {
      JumpTo(e, l.Entry);
      return {};
    }
    loops.Remove(idx);
    WriteLoopMirror(e);
  }
  if (!any) return Error("next without for");
  return {};
}

Error Dim(interfaces::Interpretable* e, const TokenList& tokens) {
  for (auto& piece : SplitTop(tokens, nullptr, false)) {
    if (piece.Size() < 4 || piece.Content[0]->Type != TokenType::VARIABLE ||
        piece.Content[1]->Type != TokenType::OPENPAREN ||
        piece.Content.back()->Type != TokenType::CLOSEPAREN)
      return Error("SYNTAX ERROR");
    auto subs = Subscripts(e, piece.SubList(2, piece.Size() - 1));
    if (!subs.ok()) return subs.error();
    if (auto err = DimVar(e, piece.Content[0]->Content, *subs)) return err;
  }
  return {};
}

Error Def(interfaces::Interpretable* e, const TokenList& tokens) {
  // FN name ( parameter ) = body
  if (tokens.Size() < 7 || !IsKeyword(*tokens.Content[0], "fn") ||
      tokens.Content[1]->Type != TokenType::VARIABLE ||
      tokens.Content[2]->Type != TokenType::OPENPAREN ||
      tokens.Content[3]->Type != TokenType::VARIABLE ||
      tokens.Content[4]->Type != TokenType::CLOSEPAREN ||
      tokens.Content[5]->Type != TokenType::ASSIGNMENT)
    return Error("SYNTAX ERROR");
  if (e->GetState().value != 1) return Error("ILLEGAL DIRECT ERROR");
  interfaces::MultiArgumentFunction f;
  f.Arguments.Push(tokens.Content[3]);
  f.Expression = tokens.SubList(6, tokens.Size());
  e->SetMultiArgFunc(utils::ToLower(tokens.Content[1]->Content), f);
  return {};
}

void ClearVariables(interfaces::Interpretable* e) {
  e->GetLoopStack().Clear();
  e->GetStack().Clear();
  e->GetMultiArgFunc().Content.clear();
  if (auto d = e->GetDialect()) d->InitVarmap(e, e->GetLocal());
}

Error RunProgram(interfaces::Interpretable* e, const TokenList& tokens) {
  if (tokens.Size() == 0) {
    e->Run(false);
    return {};
  }
  const auto& first = *tokens.Content[0];
  if (first.IsIn({TokenType::NUMBER, TokenType::INTEGER})) {
    // RUN 100 starts the stored program at that line.
    const auto line = static_cast<std::int64_t>(std::floor(first.AsNumeric64()));
    if (!e->GetCode().ContainsKey(line))
      return Error("LINE DOES NOT EXIST (" + first.Content + ")");
    e->Run(false);
    e->SetPC(types::CodeRef{line, 0, 0, -1});
    return {};
  }
  return Error("FILE NOT FOUND");
}

void NewProgram(interfaces::Interpretable* e) {
  e->SetCode(types::Algorithm());
  e->GetErrorTrap() = types::CodeRef{-1, 0, 0, 0};
  if (auto d = e->GetDialect()) FixMemoryPtrs(e, *d);
  ClearVariables(e);
}

Error List(interfaces::Interpretable* e, const TokenList& tokens) {
  std::int64_t from = 0, to = std::numeric_limits<std::int64_t>::max();
  std::vector<double> numbers;
  bool dash = false;
  for (auto& t : tokens.Content) {
    if (t->Type == TokenType::OPERATOR && t->Content == "-") dash = true;
    else if (IsSep(*t, ",")) dash = true;
    else if (IsNumericToken(*t)) numbers.push_back(std::fabs(t->AsNumeric64()));
    else return Error("SYNTAX ERROR");
  }
  if (numbers.size() == 1) {
    const bool leading = tokens.Size() && !IsNumericToken(*tokens.Content[0]);
    if (leading) to = static_cast<std::int64_t>(numbers[0]);
    else if (dash) from = static_cast<std::int64_t>(numbers[0]);
    else from = to = static_cast<std::int64_t>(numbers[0]);
  } else if (numbers.size() >= 2) {
    from = static_cast<std::int64_t>(numbers[0]);
    to = static_cast<std::int64_t>(numbers[1]);
  }
  // Only the stored lines are visited, however wide the range.
  for (auto n : e->GetCode().GetSortedKeys()) {
    if (n < from || n > to) continue;
    auto line = e->GetCode().Get(n);
    if (!line) continue;
    std::string text;
    for (const auto& st : line->Content) {
      // Keywords are kept in lower case; the listing shows them as typed on
      // the machine.
      types::Statement shown;
      for (const auto& t : st.Content) {
        auto c = t->Copy();
        if (c->IsIn({TokenType::KEYWORD, TokenType::LOGIC})) c->Content = utils::ToUpper(c->Content);
        shown.Push(c);
      }
      if (!text.empty()) text += " : ";
      text += types::StatementListing(shown);
    }
    e->PutStr(std::to_string(n) + "  " + text + "\r\n");
  }
  return {};
}

void FixMemoryPtrs(interfaces::Interpretable* e, interfaces::Dialecter& d) {
  const auto image = d.GetMemoryRepresentation(e->GetCode());
  const int txttab = ReadPointer(e, 103);
  for (std::size_t i = 0; i < image.size(); ++i)
    e->SetMemory(txttab + 1 + static_cast<int>(i), image[i]);
  const int end = txttab + static_cast<int>(image.size()) + 1;
  e->SetMemory(txttab, static_cast<std::uint64_t>(end));
  WritePointer(e, 105, end);
  WritePointer(e, 115, 0x9600);
  d.InitVarmap(e, e->GetLocal());
}

}  // namespace ambrel::applesoft
