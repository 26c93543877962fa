#include "core/dialect/corefunction.h"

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
  Stack->Clear();
  if (params)
    for (auto& t : params->Content) Stack->Push(t);
  if (Raw) {
    ValueMap = ParseParams(params ? *params : types::TokenList());
  } else if (auto err = ValidateParams()) {
    return err;
  }
  Origin = Interpreter;
  if (!NoRedirect && Interpreter != nullptr) {
    auto* mm = Interpreter->GetMemoryMap();
    const int slot = Interpreter->GetMemIndex();
    const auto word = mm ? mm->ReadGlobal(slot, kRedirectWord) : 0;
    const int target = static_cast<int>(word & 0x7F);
    if ((word & 0x80) != 0 && target != slot) {
      if (auto* host = Interpreter->GetProducer())
        if (auto* other = host->GetInterpreter(target % 10)) Interpreter = other;
    }
  }
  if (Raw) {
    Stack->Clear();
    if (params) params->Clear();
    for (const auto& name : NamedParams) {
      auto it = ValueMap.find(utils::ToLower(name));
      auto value = it != ValueMap.end() && it->second ? it->second->Copy()
                                                      : types::NewToken(types::TokenType::NONE, "");
      if (params) params->Push(value);
      Stack->Push(value);
    }
  }
  return {};
}

std::map<std::string, types::TokenPtr> CoreFunction::ParseParams(const types::TokenList& tokens) {
  using types::TokenType;
  // Parts between separators outside brackets.
  std::vector<types::TokenList> parts(1);
  int depth = 0;
  for (const auto& t : tokens.Content) {
    if (!t) continue;
    if (t->IsIn({TokenType::FUNCTION, TokenType::OPENPAREN, TokenType::PLUSFUNCTION})) ++depth;
    if (t->Type == TokenType::CLOSEPAREN) --depth;
    if (depth == 0 && t->Type == TokenType::SEPARATOR) {
      parts.emplace_back();
      continue;
    }
    parts.back().Push(t);
  }
  auto evaluate = [&](const types::TokenList& expr) -> types::TokenPtr {
    if (Interpreter == nullptr) return nullptr;
    auto v = Interpreter->ParseTokensForResult(expr);
    return v.ok() ? *v : nullptr;
  };

  if (Query && tokens.Size() == 1 && !NamedParams.empty()) {
    QueryVar = NamedParams[0];
    types::TokenPtr only = tokens.Content[0];
    if (only && only->Type == TokenType::VARIABLE) {
      if (auto v = evaluate(tokens)) only = v;
      parts.assign(1, types::TokenList());
      parts[0].Push(only);
    }
    if (only && only->Type == TokenType::NUMBER) {
      const std::int64_t v = types::Token(*only).AsInteger();
      if (v >= 0) QueryVar = NamedParams[static_cast<std::size_t>(v) % NamedParams.size()];
    }
  }

  std::map<std::string, types::TokenPtr> values;
  for (std::size_t j = 0; j < parts.size(); ++j) {
    const auto& part = parts[j];
    if (part.Size() == 0) continue;
    const auto& first = part.Content[0];
    if (part.Size() > 2 && first->Type == TokenType::VARIABLE &&
        part.Content[1]->Type == TokenType::ASSIGNMENT) {
      types::TokenList value = part.SubList(2, part.Size());
      types::TokenPtr v = value.Size() == 1 && !EvalSingleParam ? value.Content[0] : evaluate(value);
      if (v) values[utils::ToLower(first->Content)] = v->Copy();
      continue;
    }
    // A part that does not evaluate leaves its parameter at the default.
    types::TokenPtr v = evaluate(part);
    if (v && j < NamedParams.size()) values[utils::ToLower(NamedParams[j])] = v->Copy();
  }
  for (std::size_t k = 0; k < NamedParams.size(); ++k) {
    const std::string name = utils::ToLower(NamedParams[k]);
    if (values.count(name) == 0 && k < NamedDefaults.size() && NamedDefaults[k])
      values[name] = NamedDefaults[k]->Copy();
  }
  return values;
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
