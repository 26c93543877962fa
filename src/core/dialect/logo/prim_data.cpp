// Primitives of variables (MAKE, LOCAL, THING, the burying words), tables
// (TABLE, LOCALTABLE, SHARETABLE, SETCELL, CELL, SROW, SCOL), the workspace
// (PO, PON, POTS, POT, POPS, PONS, POALL, ERASE, ERALL, BURY, UNBURY, SAVE,
// LOAD), printing (PRINT, PR, SHOW) and arithmetic (SUM, DIFFERENCE,
// PRODUCT, QUOTIENT).
#include <cmath>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/drivertable.h"
#include "core/dialect/logo/primitives.h"
#include "core/interfaces/role_set.h"
#include "files/files.h"
#include "files/paths.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::NewToken;
using types::Token;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

// Produces the name form used by LOCAL, SHARE, SETCELL and the table commands: X becomes :X, while
// :X is returned as it is, so both spellings lead to the same key.
std::string WithColon(const std::string& name) {
  return utils::HasPrefix(name, ":") ? name : ":" + name;
}

// Builds the message for the first input too many. The token at index i must exist, so callers
// compare the size first: with two inputs to LOCAL, Size() is 2 and Get(1) names the second.
std::string Surplus(const TokenList& tokens, int i) {
  return "I DON'T KNOW WHAT TO DO WITH " + tokens.Get(i)->AsString();
}

// The names a value gives: a list's non-empty members, else its content.
std::vector<std::string> NamesOf(const TokenPtr& v) {
  std::vector<std::string> out;
  // Names come out in lower case, so the burying words treat Foo and FOO alike. Members with empty
  // content are dropped; if nothing is left, the caller's loop simply does nothing.
  for (const auto& t : Members(v).Content)
    if (!t->Content.empty()) out.push_back(utils::ToLower(t->Content));
  return out;
}

}  // namespace

// --- Variables.

Error StandardCommandMAKE::Run(DialectLogo& d, const interfaces::Caller&, const TokenList& args) {
  // Evaluation comes before counting: the number of resulting values must be two, not the number
  // of tokens typed.
  auto r = d.Driver->ParseExprRLCollapse(args, false);
  if (!r) return r.error();
  if (r->Size() > 2) return Error("i don't know what to do with " + r->Get(2)->Content);
  if (r->Size() < 2) return Error("not enough inputs to make");
  // Colons and quotes are stripped from the name, so a content of "X or :X is stored under X.
  const std::string name = utils::Trim(r->Get(0)->Content, ":\"");
  // Values are never changed in place: the evaluator's is stored as it is.
  d.Driver->SetVar(name, r->Get(1), true);
  return {};
}

// The name is taken as written, without evaluation, and exactly one is accepted. The variable
// starts out in the local scope as an empty string.
Error StandardCommandLOCAL::Run(DialectLogo& d, const interfaces::Caller&, const TokenList& args) {
  if (args.Content.empty()) return Error("NOT ENOUGH INPUTS");
  if (args.Size() > 1) return Error(Surplus(args, 1));
  d.Driver->SetVarLocal(WithColon(args.Get(0)->Content), NewToken(TokenType::STRING, ""));
  return {};
}

// The first token is the name and is not evaluated; the tokens after it are evaluated to give the
// value. An evaluation error returns before Set, so the shared variable keeps what it held.
Error StandardCommandSHARE::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Content.empty()) return Error("NOT ENOUGH INPUTS");
  const std::string name = WithColon(args.Get(0)->Content);
  auto v = EvalInputs(d, e, args.SubList(1, args.Size()));
  if (!v) return v.error();
  SharedVars().Set(name, *v);
  return {};
}

// Expects an expression that yields exactly two variable names, such as a list of two words, and
// exchanges the values of those variables.
Error StandardCommandVARSWAP::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Content.empty()) return Error("I NEED A VALUE");
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  const TokenList names = Members(*v);
  if (names.Size() != 2) return Error("I NEED 2 VALUES");
  const std::string a = names.Get(0)->Content, b = names.Get(1)->Content;
  // Both values are fetched before either is written: after the first SetVar the name a no longer
  // leads to its old value, so va has to hold it. It also means that an unknown second name is
  // reported while the first variable is still unchanged.
  TokenPtr va = d.Driver->GetVar(a).first;
  if (!va) return Error("no such var " + a);
  TokenPtr vb = d.Driver->GetVar(b).first;
  if (!vb) return Error("no such var " + b);
  d.Driver->SetVar(a, vb);
  d.Driver->SetVar(b, va);
  return {};
}

// A name that leads to no value gives an empty string instead of an error, so the result alone
// does not tell an unknown variable from one that holds an empty string.
Result<TokenPtr> StandardFunctionTHING::Compute(const TokenList& in) {
  const TokenPtr name = in.Get(0);
  auto v = D && name ? D->Driver->GetVar(name->Content).first : nullptr;
  return v ? v : NewToken(TokenType::STRING, "");
}

namespace {

// Common front end of the burying words that take names. An evaluation error is passed on before a
// single flag has been changed.
Result<std::vector<std::string>> EvalNames(DialectLogo& d, const interfaces::Caller& e,
                                           const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  return NamesOf(*v);
}

}  // namespace

// Flags procedures through SetBuryProc, while BURYNAME and UNBURYNAME go through SetBuryVar for
// variables. Whether a name exists is not checked here.
Error StandardCommandBURY::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto names = EvalNames(d, e, args);
  if (!names) return names.error();
  for (const auto& n : *names) d.Driver->SetBuryProc(n, true);
  return {};
}

Error StandardCommandUNBURY::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto names = EvalNames(d, e, args);
  if (!names) return names.error();
  for (const auto& n : *names) d.Driver->SetBuryProc(n, false);
  return {};
}

Error StandardCommandBURYNAME::Run(DialectLogo& d, const interfaces::Caller& e,
                                   const TokenList& args) {
  auto names = EvalNames(d, e, args);
  if (!names) return names.error();
  for (const auto& n : *names) d.Driver->SetBuryVar(n, true);
  return {};
}

Error StandardCommandUNBURYNAME::Run(DialectLogo& d, const interfaces::Caller& e,
                                     const TokenList& args) {
  auto names = EvalNames(d, e, args);
  if (!names) return names.error();
  for (const auto& n : *names) d.Driver->SetBuryVar(n, false);
  return {};
}

namespace {

// Procedures are flagged one by one from the keys present at the call, variables with a single
// call. A procedure defined afterwards is therefore not reached by this loop.
void BuryAll(LogoDriver& drv, bool buried) {
  for (const auto& k : drv.Procs->Keys()) drv.SetBuryProc(k, buried);
  drv.SetBuryAllVars(buried);
}

}  // namespace

Error StandardCommandBURYALL::Run(DialectLogo& d, const interfaces::Caller&, const TokenList&) {
  BuryAll(*d.Driver, true);
  return {};
}

Error StandardCommandUNBURYALL::Run(DialectLogo& d, const interfaces::Caller&, const TokenList&) {
  BuryAll(*d.Driver, false);
  return {};
}

// --- Tables.

Error StandardCommandMAKETABLE::Run(DialectLogo& d, const interfaces::Caller& e,
                                    const TokenList& args) {
  if (args.Content.empty()) return Error("NOT ENOUGH INPUTS");
  const std::string name = WithColon(args.Get(0)->Content);
  // What follows the name must evaluate to one list of two items, rows first and columns second:
  // [3 4] asks for three rows of four cells.
  auto v = EvalInputs(d, e, args.SubList(1, args.Size()));
  if (!v) return v.error();
  if ((*v)->Type != TokenType::LIST) return Error("Expected list for second arg");
  const TokenList dims = Members(*v);
  if (dims.Size() != 2) return Error("Expected 2 items in list");
  const std::int64_t rows = IntegerReading(dims.Get(0).get()), cols = IntegerReading(dims.Get(1).get());
  // Dividing the limit avoids the product rows * cols, which could overflow. If the limit were 100
  // and rows 30, 100 / 30 gives 3, so 3 columns (90 cells) pass and 4 columns (120 cells) are
  // refused. Both counts must be above zero here, which also keeps the division from dividing by
  // zero.
  if (rows > 0 && cols > 0 && (rows > kMaxTableCells || cols > kMaxTableCells / rows))
    return Error("table too large");
  // Rows without cells still cost a list each.
  if (rows > kMaxTableCells || cols > kMaxTableCells) return Error("table too large");
  TokenPtr table = TableCreate(name, rows, cols);
  // Shared is tested first and so wins if Local is set as well. With neither flag the table goes
  // straight into Globals, whatever local scope the command runs in.
  if (Shared) {
    SharedVars().Set(name, table);
  } else if (Local) {
    d.Driver->SetVarLocal(name, table);
  } else {
    d.Driver->Globals->Set(name, table);
  }
  return {};
}

// The name is taken as written; the rest must evaluate to two parts, the position as a list of row
// and column, and the new value. [[1 2] 7] stores 7 at row 1, column 2.
Error StandardCommandSETCELL::Run(DialectLogo& d, const interfaces::Caller& e,
                                  const TokenList& args) {
  if (args.Content.empty()) return Error("NOT ENOUGH INPUTS");
  const std::string name = WithColon(args.Get(0)->Content);
  auto v = EvalInputs(d, e, args.SubList(1, args.Size()));
  if (!v) return v.error();
  if ((*v)->Type != TokenType::LIST) return {};
  const TokenList parts = Members(*v);
  if (parts.Size() != 2) return Error("command expects 3 arguments");
  const TokenPtr at = parts.Get(0);
  if (at->Type != TokenType::LIST || Members(at).Size() != 2)
    return Error("second argument should be two element list");
  const std::int64_t row = IntegerReading(Members(at).Get(0).get()), col = IntegerReading(Members(at).Get(1).get());
  // A table stored in its own cell, again and again, would nest without end.
  if (NestedBeyond(*parts.Get(1), kMaxScopes - 2)) return Error("stack exceeded");
  // The cell gets its own copy, so it does not share its outer token with the value that was
  // passed in.
  const TokenPtr value = parts.Get(1)->Copy();
  // A new table that shares every row but the one changed: readers may
  // hold the stored one.
  auto change = [&](TokenPtr& stored) -> Error {
    // With no stored value there is nothing to copy, so the outcome is left to TableSetCell.
    if (!stored) return TableSetCell(nullptr, row, col, value);
    // Copying goes only as deep as the change: the table token, its list of rows, then the
    // affected row and its list of cells. In a table of 100 rows, setting a cell in row 5 copies
    // that row and shares the other 99.
    auto table = std::make_shared<Token>(*stored);
    if (table->List) {
      table->List = std::make_shared<TokenList>(*table->List);
      // Rows count from zero here. A row outside the table skips the row copy, which would index
      // past the end, and the number goes on to TableSetCell as it is.
      if (row >= 0 && row < table->List->Size()) {
        TokenPtr& r = table->List->Content[static_cast<std::size_t>(row)];
        if (r) {
          r = std::make_shared<Token>(*r);
          if (r->List) r->List = std::make_shared<TokenList>(*r->List);
        }
      }
    }
    // The stored pointer is replaced last, so an error from TableSetCell leaves the old table in
    // place.
    if (Error e = TableSetCell(table.get(), row, col, value)) return e;
    stored = std::move(table);
    return {};
  };
  // The cell changes inside the stored table, wherever the variable lives.
  LogoDriver& drv = *d.Driver;
  // A scope in the result means a local variable. Without one, the name is looked for in Globals
  // and otherwise taken to be shared. The update has to go to the store that holds the name, or
  // the change would not be seen by later reads.
  auto [found, scope] = drv.GetVar(name);
  if (!found) return Error("var is not a table");
  if (scope) return scope->Vars->Update(name, change);
  if (drv.Globals->Exists(name)) return drv.Globals->Update(name, change);
  return SharedVars().Update(name, change);
}

namespace {

// Checks the inputs of the table functions: a table, then a list with exactly least items, or with
// at least that many if exact is false. One message covers both a missing list and a wrong length.
// The output list is written only on success, so callers must not use it after an error.
Error TableArgs(const TokenList& in, std::size_t least, bool exact, const char* listMessage,
                TokenList* out) {
  const TokenPtr t = in.Get(0);
  if (!t || t->Type != kTable) return Error("first param should be table");
  const TokenPtr l = in.Get(1);
  const TokenList items = l && l->Type == TokenType::LIST ? Members(l) : TokenList();
  if (!l || l->Type != TokenType::LIST || items.Content.size() < least ||
      (exact && items.Content.size() != least))
    return Error(listMessage);
  *out = items;
  return {};
}

}  // namespace

Result<TokenPtr> StandardFunctionCELL::Compute(const TokenList& in) {
  TokenList at;
  if (Error e = TableArgs(in, 2, true, "second param should be list length two", &at)) return e;
  auto cell = TableGetCell(in.Get(0).get(), IntegerReading(at.Get(0).get()), IntegerReading(at.Get(1).get()));
  if (!cell) return cell.error();
  // Returns a copy, so the token that sits in the table is not handed out.
  return (*cell)->Copy();
}

namespace {

// Serves both SROW and SCOL, with row choosing the search. The list holds an index, the value to
// look for and an optional third item: [2 5] searches with tol 0, [2 5 1] with tol 1. Further
// items are ignored.
Result<TokenPtr> Search(const TokenList& in, bool row) {
  TokenList at;
  if (Error e = TableArgs(in, 2, false, "second param should be list", &at)) return e;
  const TokenPtr tol = at.Get(2) ? at.Get(2) : NewToken(TokenType::NUMBER, "0");
  auto r = row ? TableSearchRow(in.Get(0).get(), IntegerReading(at.Get(0).get()), *at.Get(1), tol.get())
               : TableSearchColumn(in.Get(0).get(), IntegerReading(at.Get(0).get()), *at.Get(1), tol.get());
  if (!r) return r.error();
  // The result is moved into a new list token, so a search that yields nothing returns an empty
  // list rather than an error.
  TokenPtr out = NewToken(TokenType::LIST, "");
  out->List = std::make_shared<TokenList>(std::move(*r));
  return out;
}

}  // namespace

Result<TokenPtr> StandardFunctionSROW::Compute(const TokenList& in) { return Search(in, true); }
Result<TokenPtr> StandardFunctionSCOL::Compute(const TokenList& in) { return Search(in, false); }

// --- Workspace.

Error StandardCommandPOPS::Run(DialectLogo& d, const interfaces::Caller&, const TokenList&) {
  // The flags procs and vars choose what GetWorkspaceBody returns, so this one loop can list
  // procedures, variables or both.
  for (const auto& line : d.Driver->GetWorkspaceBody(procs, vars)) d.Driver->PutStr(line + "\r\n");
  return {};
}

namespace {

// The one name a listing command is given: a value that is no list.
Result<std::string> OneName(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  // A missing input and a list give the same message, but the list can be recognised only after
  // evaluation.
  if (args.Content.empty()) return Error("I NEED A VALUE");
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  if ((*v)->Type == TokenType::LIST) return Error("I NEED A VALUE");
  return (*v)->Content;
}

}  // namespace

Error StandardCommandPO::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto name = OneName(d, e, args);
  if (!name) return name.error();
  // The name is put into lower case before the lookup, so it may be typed in any mix of cases.
  auto p = d.Driver->Procs->Get(utils::ToLower(*name));
  if (!p) return Error("NO SUCH PROCEDURE");
  for (const auto& line : p->GetCode()) d.Driver->PutStr(line + "\r\n");
  return {};
}

Error StandardCommandPON::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto name = OneName(d, e, args);
  if (!name) return name.error();
  // Asks Globals directly instead of going through GetVar, so a local variable of the same name is
  // not what gets listed.
  auto v = d.Driver->Globals->Get(*name);
  if (!v) return Error("NO SUCH VARIABLE");
  std::vector<std::string> lines;
  LogoDriver::ListVariable(lines, *name, *v);
  for (const auto& line : lines) d.Driver->PutStr(line + "\r\n");
  return {};
}

// Prints the first code line of each procedure. A name narrows this to one procedure, and a name
// without a match prints nothing and is no error. When needproc is set, leaving the name out is
// refused.
Error StandardCommandPOTS::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  std::string wanted;
  if (!args.Content.empty()) {
    auto v = EvalInputs(d, e, args);
    if (!v) return v.error();
    wanted = utils::ToLower((*v)->Content);
  }
  if (needproc && wanted.empty()) return Error("PROC REQUIRED");
  for (const auto& key : d.Driver->Procs->Keys()) {
    // The wanted name is in lower case and the key is compared as it stands, so this relies on
    // Procs keeping its keys in lower case.
    if (!wanted.empty() && key != wanted) continue;
    // A key that no longer leads to a procedure is skipped. The call to front() needs GetCode to
    // return at least one line.
    if (auto p = d.Driver->Procs->Get(key)) d.Driver->PutStr(p->GetCode().front() + "\r\n");
  }
  return {};
}

// Routines already running keep the table they started with.
Error StandardCommandERALL::Run(DialectLogo& d, const interfaces::Caller&, const TokenList&) {
  // Only the procedures go; variables are not touched.
  d.Driver->Procs = std::make_shared<ProcTable>();
  return {};
}

Error StandardCommandERASE::Run(DialectLogo& d, const interfaces::Caller&, const TokenList& args) {
  if (args.Content.empty()) return Error("NOT ENOUGH INPUTS");
  if (args.Size() > 1) return Error(Surplus(args, 1));
  const std::string name = args.Get(0)->Content;
  // EraseProc gives no result that is looked at here, so without this test an unknown name would
  // end as a success.
  if (!d.Driver->HasProc(name)) return Error(name + " IS NOT DEFINED");
  d.Driver->EraseProc(name);
  return {};
}

namespace {

// The file name SAVE and LOAD work on: the work folder in front of a
// relative name, ".lgo" added.
Result<std::string> WorkspaceFile(DialectLogo& d, const interfaces::Caller& e,
                                  const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  // Members lets the file name arrive as a plain value or as a list of one.
  const TokenList values = Members(*v);
  if (values.Size() > 1) return Error(Surplus(values, 1));
  if (values.Size() == 0) return Error("Need filename");
  std::string name = values.Get(0)->Content;
  if (!name.ends_with(".lgo")) name += ".lgo";
  return InWorkDir(e.Find<interfaces::SlotWiring>(), name);
}

}  // namespace

// Puts the work folder in front of a relative name. With the folder "/games/", trimmed to "games",
// demo.lgo becomes /games/demo.lgo. A name that starts with a slash is returned unchanged, as is
// every name when there is no wiring or the folder is empty.
std::string InWorkDir(interfaces::SlotWiring* e, const std::string& name) {
  const std::string work = e ? utils::Trim(e->GetWorkDir(), "/") : std::string();
  if (!utils::HasPrefix(name, "/") && !work.empty()) return "/" + work + "/" + name;
  return name;
}

Error StandardCommandSAVE::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto name = WorkspaceFile(d, e, args);
  if (!name) return name.error();
  // Both flags are true, so the file holds procedures and variables together. The text is the form
  // LOAD reads back: lines separated by CR LF, with none added after the last.
  const std::string text = utils::Join(d.Driver->GetWorkspaceBody(true, true), "\r\n");
  return files::Files().WriteBytesViaProvider(files::GetPath(*name), files::GetFilename(*name),
                                      files::Bytes(text.begin(), text.end()));
}

// Runs the file's lines through Parse one after another, as if they were commands. It stops at the
// first error, and what earlier lines did stays in effect.
Error StandardCommandLOAD::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto name = WorkspaceFile(d, e, args);
  if (!name) return name.error();
  const std::string lower = utils::ToLower(*name);
  auto file = files::Files().ReadBytesViaProvider(files::GetPath(lower), files::GetFilename(lower));
  if (file.error) return file.error;
  const std::string text(file.record.Content.begin(), file.record.Content.end());
  LogoDriver& drv = *d.Driver;
  // A file that loads itself, or files that load each other, nest one run
  // in another each time.
  if (drv.Loading >= kMaxLoads) return Error("stack exceeded");
  // The destructor lowers the count on every way out, including the error returns inside the loop.
  // Without it, failed loads would use up the limit for good.
  struct Nested {
    int& n;
    ~Nested() { --n; }
  } nested{++drv.Loading};
  // Held while the lines are read, because a procedure may mention another that is defined further
  // down in the file. ReresolveSymbols catches up once all lines are in.
  drv.NoResolveProcEntry = true;
  // Lines end in CR LF as SAVE writes them, or in a bare LF.
  std::vector<std::string> lines = utils::Split(text, '\n');
  // Splitting at LF leaves the CR of a CR LF pair at the end of the line, where it would be passed
  // on to Parse. Only one CR is removed.
  for (auto& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    d.SuppressError = true;
    Error err = e ? d.Parse(e, lines[i]) : d.Parse(std::nullopt, lines[i]);
    d.SuppressError = false;
    if (err) {
      // The flag must be cleared here by hand, since nested looks after the Loading count only.
      drv.NoResolveProcEntry = false;
      return Error(utils::Trim(lines[i], "\r\n") + "\r\n" + err.message() + ", line " +
                   std::to_string(i));
    }
  }
  drv.NoResolveProcEntry = false;
  drv.ReresolveSymbols(*d.Lexer);
  // The prompt is renewed only when there is a caller; without one there is no screen or input to
  // ask for.
  if (e) {
    e.As<interfaces::TextOutput>().SaveCPOS();
    e.As<interfaces::TextInput>().SetNeedsPrompt(true);
  }
  return {};
}

// --- Printing.

namespace {

// One value; `member` for the elements of a list, which keep the spacing
// they were read or built with, and stand one blank from the next element
// when they carry none (a nested list, a word read before a bracket).
// Separate inputs are separated by the printing command itself.
void Render(std::string& out, const Token& t, bool print, bool member) {
  // Lists and tables share one path and recurse for each element. A list of the word A, read with
  // a blank after it, and the string b comes out as ["A b] normally and as A b when print is set.
  if (t.Type == TokenType::LIST || t.Type == kTable) {
    if (!print) out += "[";
    const types::ListRef& items = t.List;
    for (int i = 0; i < items.Size(); ++i) {
      if (!items.At(i)) continue;
      Render(out, *items.At(i), print, true);
      // The blank is added only between elements, and only if the element brought no spacing of
      // its own, so words read with a blank are not spaced twice.
      if (items.At(i)->WSSuffix.empty() && i + 1 < items.Size()) out += " ";
    }
    if (!print) out += "]";
    if (member) out += t.WSSuffix;
    return;
  }
  if (t.Type == TokenType::WORD) {
    // Printing drops one leading backslash from a word, so \A appears as A. Otherwise the word
    // gets a quote in front and keeps its backslash.
    if (print) {
      out += utils::HasPrefix(t.Content, "\\") ? t.Content.substr(1) : t.Content;
    } else {
      out += "\"" + t.Content;
    }
  } else if (t.Type == TokenType::NUMBER) {
    out += print ? utils::StrToFloatStrAppleLogo(t.Content) : t.Content;
  } else {
    out += t.Content;
  }
  if (member) out += t.WSSuffix;
}

}  // namespace

Error StandardCommandSHOW::Run(DialectLogo& d, const interfaces::Caller&, const TokenList& args) {
  auto r = d.Driver->ParseExprRLCollapse(args, false);
  if (!r) return r.error();
  std::string out;
  for (const auto& v : r->Content) {
    // Inputs are rendered with member false, which leaves out their own trailing spacing. The
    // blank added below is then the one separator, and it also follows the last value.
    Render(out, *v, PrintMode, false);
    out += " ";
  }
  d.Driver->PutStr(out + "\r\n");
  return {};
}

// --- Arithmetic.

TokenPtr FloatResult(double v) {
  // NaN and the infinities get fixed spellings here, so FormatFloat receives finite numbers only.
  if (std::isnan(v)) return NewToken(TokenType::NUMBER, "NaN");
  if (std::isinf(v)) return NewToken(TokenType::NUMBER, v > 0 ? "+Inf" : "-Inf");
  return NewToken(TokenType::NUMBER, utils::FormatFloat(v));
}

namespace {

double A(const TokenList& in, int i) { return types::AsExtended(in.Get(i).get()); }

}  // namespace

Result<TokenPtr> StandardFunctionSUM::Compute(const TokenList& in) { return FloatResult(A(in, 0) + A(in, 1)); }
Result<TokenPtr> StandardFunctionDIFFERENCE::Compute(const TokenList& in) {
  return FloatResult(A(in, 0) - A(in, 1));
}
Result<TokenPtr> StandardFunctionPRODUCT::Compute(const TokenList& in) {
  return FloatResult(A(in, 0) * A(in, 1));
}
Result<TokenPtr> StandardFunctionQUOTIENT::Compute(const TokenList& in) {
  // A zero divisor is not an error: 1 / 0 becomes +Inf, -1 / 0 becomes -Inf and 0 / 0 becomes NaN,
  // as FloatResult spells them.
  return FloatResult(A(in, 0) / A(in, 1));
}

}  // namespace ambrel::logo
