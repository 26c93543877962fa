#include "core/dialect/corefunction.h"

#include <algorithm>

#include "core/interfaces/producable.h"
#include "core/memory/memorymap.h"
#include "utils/text.h"

namespace ambrel::dialect {

namespace {

// Memory word of each slot that sends its extended commands to another
// slot: bit 7 on, the target slot in the low seven bits.
constexpr int kRedirectWord = 700115;

}  // namespace

Error CoreFunction::FunctionExecute(types::TokenList* params) {
  if (Raw) {
    // The stack ends up holding the named values, which mostly stay the
    // same tokens from call to call: the latest call's values are kept in
    // place (each kept or dropped reference is an atomic count) and
    // anything above them, such as its result, goes.
    auto& kept = Stack->Content;
    std::size_t same = 0;
    while (same < kept.size() && same < NamedValues.size() && kept[same] == NamedValues[same]) ++same;
    kept.resize(same);
    // The arguments go straight to the parse (by reference: a copy would
    // cost a list a call).
    static const types::TokenList kNone;
    ParseParams(params ? *params : kNone);
  } else {
    Stack->Clear();
    if (params) Stack->Content.assign(params->Content.begin(), params->Content.end());
    if (auto err = ValidateParams()) return err;
  }
  Origin = Interpreter;
  if (auto* host = Interpreter.Get<interfaces::ProcessorHost>(); !NoRedirect && host != nullptr) {
    auto* mm = host->GetMemoryMap();
    const int slot = host->GetMemIndex();
    const auto word = mm ? mm->ReadGlobal(slot, kRedirectWord) : 0;
    const int target = static_cast<int>(word & 0x7F);
    if ((word & 0x80) != 0 && target != slot) {
      if (auto other = SlotInterpreter(Interpreter.Get<interfaces::SlotWiring>(), target % 10)) Interpreter = other;
    }
  }
  if (Raw) {
    // One argument per declared name, in order: the values themselves,
    // which are this call's own tokens. An assignment of the token a place
    // already holds changes no count.
    Stack->Content.resize(NamedValues.size());
    std::copy(NamedValues.begin(), NamedValues.end(), Stack->Content.begin());
    if (params && HandsBackValues) params->Content.assign(NamedValues.begin(), NamedValues.end());
  }
  return {};
}

interfaces::SlotRoles CoreFunction::SlotInterpreter(interfaces::SlotWiring* from, int slot) {
  auto* host = from ? from->GetProducer() : nullptr;
  if (host == nullptr || slot < 0 || slot > 9) return {};
  const auto present = host->GetInterpreterList();
  const bool made = static_cast<std::size_t>(slot) >= present.size() ||
                    present[static_cast<std::size_t>(slot)] == nullptr;
  const interfaces::SlotRoles e = host->GetInterpreter(slot);
  // A new machine shows itself; over the slot on screen it would garble it.
  if (auto* h = e.Get<interfaces::ProcessorHost>(); made && h != nullptr)
    if (auto* mm = h->GetMemoryMap()) {
      mm->WriteGlobal(slot, memory::OActiveState, 0);
      mm->WriteGlobalSilent(slot, memory::OLayerState, 0);
    }
  return e;
}

namespace {

// A literal whose evaluation gives it back unchanged: a text, or a whole
// number written plainly.
bool IsPlainLiteral(const types::Token& t) {
  using types::TokenType;
  if (t.Type == TokenType::STRING) return true;
  if (t.Type != TokenType::NUMBER && t.Type != TokenType::INTEGER) return false;
  std::string_view c = t.Content;
  const bool negative = !c.empty() && c[0] == '-';
  if (negative) c.remove_prefix(1);
  // "-0" reads as 0: not the text it was written as.
  if (c.empty() || c.size() > 9 || (c[0] == '0' && (c.size() > 1 || negative))) return false;
  for (char ch : c)
    if (ch < '0' || ch > '9') return false;
  return true;
}

// Names are ASCII: folded here, without the locale's tolower per letter.
constexpr char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Commands ask by the declared (lower-case) name itself.
  if (a == b) return true;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Folded(a[i]) != Folded(b[i])) return false;
  return true;
}

}  // namespace

types::Token* CoreFunction::NamedToken(std::string_view name) const {
  for (std::size_t k = 0; k < NamedParams.size() && k < NamedValues.size(); ++k)
    if (SameName(NamedParams[k], name)) return NamedValues[k].get();
  return nullptr;
}

types::TokenPtr CoreFunction::NamedValue(std::string_view name) const {
  for (std::size_t k = 0; k < NamedParams.size() && k < NamedValues.size(); ++k)
    if (SameName(NamedParams[k], name)) return NamedValues[k];
  return nullptr;
}

namespace {

// A copy of `src` in `into`: written over the token already there when
// nothing but `into` and the `owners` places of the function's own holds
// it, so a call of literal arguments allocates nothing once its values
// have been made; a new token otherwise.
void CopyInto(types::TokenPtr& into, const types::Token& src, long owners = 0) {
  if (!into || into.use_count() != 1 + owners || into->List || src.List) {
    into = src.Copy();
    return;
  }
  types::Token& t = *into;
  t.Type = src.Type;
  if (src.Content.empty() && (src.Type == types::TokenType::NUMBER || src.Type == types::TokenType::INTEGER))
    t.Content.assign(1, '0');
  else
    t.Content = src.Content;
  t.IsPropList = src.IsPropList;
  t.Hidden = src.Hidden;
  // Values seldom carry white space: the empty texts are left as they are.
  if (!t.WSPrefix.empty() || !src.WSPrefix.empty()) t.WSPrefix = src.WSPrefix;
  if (!t.WSSuffix.empty() || !src.WSSuffix.empty()) t.WSSuffix = src.WSSuffix;
}

}  // namespace

void CoreFunction::ParseParams(const types::TokenList& tokens) {
  using types::TokenType;
  const auto& all = tokens.Content;
  auto evaluate = [&](std::size_t from, std::size_t to) -> types::TokenPtr {
    if (to == from + 1 && all[from] && IsPlainLiteral(*all[from])) return all[from]->Copy();
    auto* store = Interpreter.Get<interfaces::ProgramStore>();
    if (store == nullptr) return nullptr;
    types::TokenList expr;
    for (std::size_t i = from; i < to; ++i) expr.Push(all[i]);
    // The expression may call this same function (one object serves every
    // call under its key): this call's state is set aside meanwhile, so the
    // inner call neither writes over the values parsed so far nor leaves
    // its own. Moves only: nothing is allocated unless it does call.
    auto values = std::move(NamedValues);
    auto given = std::move(namedGiven_);
    auto others = std::move(OtherNamedValues);
    std::string queryVar = std::move(QueryVar);
    const interfaces::SlotRoles interpreter = Interpreter;
    const interfaces::SlotRoles origin = Origin;
    auto v = store->ParseTokensForResult(expr);
    NamedValues = std::move(values);
    namedGiven_ = std::move(given);
    OtherNamedValues = std::move(others);
    QueryVar = std::move(queryVar);
    Interpreter = interpreter;
    Origin = origin;
    return v.ok() && *v ? (*v)->Copy() : nullptr;
  };

  if (Query && tokens.Size() == 1 && !NamedParams.empty()) QueryVar = NamedParams[0];
  // A query's one variable stands for its value.
  types::TokenPtr queried;
  if (Query && tokens.Size() == 1 && !NamedParams.empty()) {
    queried = all[0];
    if (queried && queried->Type == TokenType::VARIABLE)
      if (auto v = evaluate(0, 1)) queried = v;
    if (queried && queried->Type == TokenType::NUMBER) {
      const std::int64_t v = types::Token(*queried).AsInteger();
      if (v >= 0) QueryVar = NamedParams[static_cast<std::size_t>(v) % NamedParams.size()];
    }
  }

  // The tokens of the latest call stay in place to be written over.
  NamedValues.resize(NamedParams.size());
  namedGiven_.assign(NamedParams.size(), 0);
  OtherNamedValues.clear();
  auto set = [&](std::size_t k, types::TokenPtr v) {
    if (k < NamedValues.size() && v) {
      NamedValues[k] = std::move(v);
      namedGiven_[k] = 1;
    }
  };
  // The stack's place k still holding value k of the latest call: that
  // reference is the function's own, not a keeper's.
  auto stacked = [&](std::size_t k) -> long {
    const auto& kept = Stack->Content;
    return k < kept.size() && kept[k] == NamedValues[k] ? 1 : 0;
  };
  auto copy = [&](std::size_t k, const types::Token& v) {
    if (k >= NamedValues.size()) return;
    CopyInto(NamedValues[k], v, stacked(k));
    namedGiven_[k] = 1;
  };
  // The value of tokens [from, to) for parameter k.
  auto put = [&](std::size_t k, std::size_t from, std::size_t to) {
    if (to == from + 1 && all[from] && IsPlainLiteral(*all[from])) copy(k, *all[from]);
    else set(k, evaluate(from, to));
  };
  // Parts between separators outside brackets.
  std::size_t part = 0, from = 0;
  int depth = 0;
  for (std::size_t i = 0; i <= all.size(); ++i) {
    const types::Token* t = i < all.size() ? all[i].get() : nullptr;
    if (i < all.size()) {
      if (!t) continue;
      switch (t->Type) {
        case TokenType::FUNCTION:
        case TokenType::OPENPAREN:
        case TokenType::PLUSFUNCTION: ++depth; break;
        case TokenType::CLOSEPAREN: --depth; break;
        default: break;
      }
      if (depth != 0 || t->Type != TokenType::SEPARATOR) continue;
    }
    std::size_t to = i;
    // Absent tokens inside a part are skipped, as if they were not there.
    while (from < to && !all[from]) ++from;
    if (from < to) {
      const auto& first = all[from];
      if (queried && queried != all[0]) {
        copy(part, *queried);
      } else if (to - from > 2 && first->Type == TokenType::VARIABLE && all[from + 1] &&
                 all[from + 1]->Type == TokenType::ASSIGNMENT) {
        // name=WORD keeps the word unless the command evaluates it.
        const bool word = to - from == 3 && !EvalSingleParam;
        std::size_t k = 0;
        while (k < NamedParams.size() && !SameName(NamedParams[k], first->Content)) ++k;
        if (k < NamedParams.size()) {
          if (!word) put(k, from + 2, to);
          else if (all[from + 2]) copy(k, *all[from + 2]);
        } else {
          types::TokenPtr v = word ? (all[from + 2] ? all[from + 2]->Copy() : nullptr) : evaluate(from + 2, to);
          if (v) OtherNamedValues.emplace_back(utils::ToLower(first->Content), std::move(v));
        }
      } else {
        // A part that does not evaluate leaves its parameter at the default.
        put(part, from, to);
      }
    }
    ++part;
    from = i + 1;
  }
  for (std::size_t k = 0; k < NamedValues.size(); ++k) {
    if (namedGiven_[k]) continue;
    if (k < NamedDefaults.size() && NamedDefaults[k]) CopyInto(NamedValues[k], *NamedDefaults[k], stacked(k));
    else NamedValues[k] = nullptr;
  }
}

Error CoreFunction::ValidateParams() {
  if (MinParams == -1) MinParams = 1;
  if (MaxParams == -1) MaxParams = 1;
  const auto n = static_cast<std::int64_t>(Stack->Size());
  if (n < MinParams)
    return Error("Function " + Name + " expects at least " + std::to_string(MinParams) +
                 " parameter(s).");
  if (n > MaxParams && !AllowMoreParams)
    return Error("Function " + Name + " expects at most " + std::to_string(MaxParams) +
                 " parameter(s).");
  for (auto& t : Stack->Content)
    if (!t) return Error("Token was nil");
  return {};
}

types::TokenPtr CoreFunction::PopArg() {
  auto t = Stack->Pop();
  return t ? t : types::NewToken(types::TokenType::NONE, "");
}

}  // namespace ambrel::dialect
