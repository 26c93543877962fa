// Line entry and statement dispatch. A typed line that starts with a number
// is stored (or, with nothing after the number, deleted); one that starts
// with ":" continues the line stored last; anything else runs at once as
// line 999 of the direct program. Line numbers run from 0 to 32767: a line
// outside that range is refused with ">32767 ERROR" and nothing is stored.
#include <chrono>

#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "core/interfaces/role_set.h"
#include "files/autosave.h"
#include "utils/text.h"

namespace ambrel::appleinteger {

using types::NewToken;
using types::TokenList;
using types::TokenType;

namespace {

constexpr std::int64_t kDirectLine = 999;
const Error kSyntax("SYNTAX ERROR");

}  // namespace

Error DialectAppleInteger::Parse(const std::optional<interfaces::LineEntry>& e, const std::string& text) {
  TokenList tokens = Tokenize(runestring::Cast(text));
  if (tokens.Size() == 0) return {};
  auto* store = &e->As<interfaces::ProgramStore>();
  auto& run = e->As<interfaces::ExecutionControl>();
  // Direct-mode words written into a program line are names there.
  auto retype = [&](TokenList& l) {
    for (auto& t : l.Content) {
      if (t->Type != TokenType::KEYWORD) continue;
      auto it = Commands.Content.find(utils::ToLower(t->Content));
      if (it != Commands.Content.end() && it->second && it->second->ImmediateModeOnly())
        t->Type = TokenType::VARIABLE;
    }
  };
  auto statements = [&](const TokenList& l) {
    types::Line line;
    for (auto& part : store->SplitOnToken(l, *NewToken(TokenType::SEPARATOR, ":")).Content) {
      if (part.Size() == 0) continue;
      part.Open = false;
      line.Push(std::move(part));
    }
    return line;
  };
  const auto& first = tokens.Content[0];
  if (first->Type == TokenType::SEPARATOR && first->Content == ":") {
    retype(tokens);
    types::Line line;
    if (auto old = store->GetCode().Get(lastLineNumber)) line = *old;
    for (auto& s : statements(tokens).Content) line.Push(std::move(s));
    store->GetCode().Put(lastLineNumber, line);
    run.SetState(types::EntityState(3));
    if (!fSkipMemParse) WriteImage(*e);
    return {};
  }
  if (first->Type == TokenType::NUMBER) {
    const double value = first->AsExtended();
    if (!(value >= 0 && value <= static_cast<double>(kMaxLineNumber))) {
      HandleException(*e, Error(">32767 ERROR"));
      return {};
    }
    const std::int64_t number = first->AsInteger();
    TokenList rest = tokens.SubList(1, tokens.Size());
    if (rest.Size() == 0) {
      if (store->GetCode().ContainsKey(number)) store->GetCode().Remove(number);
      return {};
    }
    retype(rest);
    lastLineNumber = number;
    store->GetCode().Put(number, statements(rest));
    run.SetState(types::EntityState(3));
    if (!fSkipMemParse) {
      const int slot = e->As<interfaces::ProcessorHost>().GetMemIndex();
      if (slot >= 0 && slot < files::AutosaveTargets::kSlots &&
          !files::AutosaveTarget().Get(slot).empty())
        (void)files::AutoSave(slot, GetWorkspace(store));
      WriteImage(*e);
    }
    return {};
  }
  types::Algorithm direct;
  direct.Put(kDirectLine, statements(tokens));
  store->SetDirectAlgorithm(direct);
  store->SetLPC(types::CodeRef{kDirectLine, 0, 0, 0});
  run.SetState(types::EntityState(2));
  run.PreOptimizer();
  return {};
}

const DialectAppleInteger::CommandEntry* DialectAppleInteger::EntryOf(const std::string& keyword) {
  // A program of many spellings is not remembered without bound.
  if (entriesTable_ != &Commands.Content || entriesSize_ != Commands.Content.size() ||
      entries_.size() > 4096) {
    entries_.clear();
    entriesTable_ = &Commands.Content;
    entriesSize_ = Commands.Content.size();
  }
  auto [at, added] = entries_.try_emplace(keyword, nullptr);
  if (added) {
    auto it = Commands.Content.find(utils::ToLower(keyword));
    if (it != Commands.Content.end()) at->second = &*it;
  }
  return at->second;
}

Error DialectAppleInteger::ExecuteDirectCommand(const TokenList& tokens,
                                                const interfaces::Caller& e,
                                                types::Algorithm& scope,
                                                const types::CodeRef& lpc) {
  if (tokens.Size() == 0) return {};
  if (NetBracketCount(tokens) != 0) return kSyntax;
  auto& run = e.As<interfaces::ExecutionControl>();
  if (run.IsDebug() && run.IsRunning()) run.Log("DO", TokenListAsString(tokens));
  const auto& first = tokens.Content[0];
  // TAB = 5 and TAB(3) = 5 name variables; IF = 3 only by the first rule.
  if (first->Type == TokenType::KEYWORD &&
      !(first->Content.size() == 2 && utils::ToLower(first->Content) == "if") &&
      tokens.Size() > 1 && FindAssignmentSymbol(tokens) > 0 &&
      (tokens.Content[1]->Type == TokenType::ASSIGNMENT ||
       tokens.Content[1]->Type == TokenType::OPENPAREN))
    first->Type = TokenType::VARIABLE;
  if (Trace && e.As<interfaces::ProcessorHost>().GetState().value == 1)
    e.As<interfaces::TextOutput>().PutStr("#" + std::to_string(lpc.Line) + " ");

  auto execute = [&](interfaces::Commander& c, const TokenList& args) {
    auto [count, err] = c.Execute(nullptr, e, args, scope, lpc);
    (void)count;
    if (err) ReportFault(e, err);
    Pace(&e.As<interfaces::Pacing>(), c);
  };
  switch (first->Type) {
    case TokenType::INTEGER:
    case TokenType::NUMBER: return {};
    case TokenType::KEYWORD: {
      TokenList rest = tokens.SubList(1, tokens.Size());
      if (rest.Size() && rest.Content[0]->Type == TokenType::ASSIGNMENT) {
        if (!ImpliedAssign) return kSyntax;
        TokenList named = tokens;
        named.Content[0] = NewToken(TokenType::VARIABLE, first->Content);
        execute(*ImpliedAssign, named);
        return {};
      }
      const CommandEntry* entry = EntryOf(first->Content);
      if (!entry || !entry->second) return {};
      auto& cmd = *entry->second;
      if (cmd.IsStateBased()) {
        auto st = interfaces::NewCommandState();
        st->CurrentCommand = entry->second;
        st->Params = rest;
        st->Scope = std::make_shared<types::Algorithm>(scope);
        st->PC = lpc;
        run.SetSubState(0);
        e.As<interfaces::ProgramStore>().SetCommandState(st);
        return {};
      }
      execute(cmd, rest);
      return {};
    }
    case TokenType::VARIABLE:
      if (!ImpliedAssign) return kSyntax;
      execute(*ImpliedAssign, tokens);
      return {};
    case TokenType::PLUSVARIABLE:
      if (!PlusHandler) return kSyntax;
      execute(*PlusHandler, tokens);
      return {};
    case TokenType::DYNAMICKEYWORD: return {};
    case TokenType::PLUSFUNCTION: {
      auto found =
          PlusFunctions.GetFunctionByNameContext(CurrentNameSpace, utils::ToLower(first->Content));
      if (!found.found || !found.function) {
        ReportFault(e, found.error ? found.error : Error("UNDEFINED FUNCTION"));
        return {};
      }
      CurrentNameSpace = found.nameSpace;
      if (tokens.Content.back()->Content != "}") {
        ReportFault(e, Error("2 SYNTAX ERROR"));
        return {};
      }
      TokenList inner = tokens.SubList(1, tokens.Size() - 1), args;
      if (found.function->GetRaw()) {
        args = inner;
      } else {
        for (auto& part :
             e.As<interfaces::ProgramStore>()
                 .SplitOnTokenWithBrackets(inner, *NewToken(TokenType::SEPARATOR, ","))
                 .Content) {
          auto v = ParseTokensForResult(e, part);
          if (!v.ok()) ReportFault(e, v.error());
          args.Push(v.ok() ? *v : NewToken(TokenType::NONE, ""));
        }
      }
      found.function->SetEntity(e.Roles());
      found.function->SetQuery(false);
      (void)found.function->FunctionExecute(&args);
      return {};
    }
    default: return kSyntax;
  }
}

}  // namespace ambrel::appleinteger
