// The workspace listing (procedures as TO ... END blocks, then the globals
// as MAKE lines) and the rendering of any value as Logo text.
#include <algorithm>

#include "core/dialect/logo/driver.h"
#include "core/dialect/logo/drivertable.h"

namespace ambrel::logo {

using types::Token;
using types::TokenType;

// Renders a value recursively. The prefix goes once before the whole, since elements get an empty
// one, while bare applies at every depth. A list holding the word a and the list of b and 2 gives
// ["a ["b 2]] normally and a b 2 when bare, where the nesting is lost.
std::string LogoDriver::DumpObjectStruct(const Token& t, bool bare, const std::string& prefix) {
  auto elements = [&](const types::ListRef& l) {
    std::string out;
    for (int i = 0; i < l.Size(); ++i) {
      if (i) out += " ";
      out += DumpObjectStruct(*l.At(i), bare, "");
    }
    return out;
  };
  switch (t.Type) {
    case TokenType::WORD:
      return prefix + (bare ? "" : "\"") + t.Content;
    case TokenType::LIST:
      return bare ? prefix + elements(t.List) : prefix + "[" + elements(t.List) + "]";
    default:
      if (t.Type == kParenStatement || t.Type == kParenExpression)
        return bare ? prefix + elements(t.List) : prefix + "(" + elements(t.List) + ")";
      return prefix + t.Content;
  }
}

void LogoDriver::ListVariable(std::vector<std::string>& out, const std::string& name,
                              const Token& v) {
  if (v.Type == kTable) {
    // A table lists as the lines that build it again.
    const TableSize s = TableGetSize(&v);
    // The size line has to come first, as the SETCELL lines after it need the table to exist.
    out.push_back("TABLE \"" + name + " [" + std::to_string(s.rows) + " " + std::to_string(s.cols) + "]");
    for (std::int64_t r = 0; r < s.rows; ++r) {
      for (std::int64_t c = 0; c < s.cols; ++c) {
        auto cell = TableGetCell(&v, r, c);
        if (!cell || !*cell) continue;
        const Token& ct = **cell;
        // TableCreate fills a table with empty words, so empty cells need no line. A cell holding
        // an empty list is left out too.
        if (ct.Content.empty() && (!ct.List || ct.List->Content.empty())) continue;
        out.push_back(DumpObjectStruct(ct, false, "SETCELL \"" + name + " [" + std::to_string(r) +
                                                      " " + std::to_string(c) + "] "));
      }
    }
    return;
  }
  // A global x holding 5 lists as MAKE "x 5.
  const std::string head = (v.IsPropList ? "PPROP \"" : "MAKE \"") + name + " ";
  out.push_back(DumpObjectStruct(v, false, head));
}

std::vector<std::string> LogoDriver::GetWorkspaceBody(bool procs, bool vars) const {
  std::vector<std::string> out;
  if (procs) {
    // Tracks whether a procedure has been listed, not the position in the keys, so buried ones at
    // the start leave no blank line behind.
    bool first = true;
    for (const auto& key : Procs->Keys()) {
      auto p = Procs->Get(key);
      if (!p || p->Buried) continue;
      if (!first) out.push_back("");
      first = false;
      for (auto& l : p->GetCode()) out.push_back(std::move(l));
    }
  }
  if (vars) {
    // Parts the globals from the procedures, and adds nothing when no procedure was listed.
    if (!out.empty()) out.push_back("");
    for (const auto& name : Globals->Names()) {
      if (Globals->IsBuried(name)) continue;
      if (auto v = Globals->Get(name)) ListVariable(out, name, *v);
    }
  }
  return out;
}

}  // namespace ambrel::logo
