#include "core/dialect/dialect.h"

#include "core/interfaces/role_set.h"

#include <algorithm>
#include <array>

#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/role_of.h"
#include "utils/lower_equals.h"
#include "utils/text.h"

namespace ambrel::dialect {

namespace {
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

Dialect::Dialect() = default;

std::pair<int, int> Dialect::GetRealCursorPos(const interfaces::Display& e) {
  return apple2helpers::GetRealCursorPos(e);
}

void Dialect::SetRealCursorPos(const interfaces::Display& e, int x, int y) {
  apple2helpers::SetRealCursorPos(e, x, y);
}

std::array<int, 6> Dialect::GetRealWindow(const interfaces::Display& e) {
  const auto w = apple2helpers::GetRealWindow(e);
  return {w.SX, w.SY, w.EX, w.EY, w.HScale, w.VScale};
}

void Dialect::AddCommand(const std::string& keyword, std::shared_ptr<interfaces::Commander> c) {
  Commands.Content[utils::ToLower(keyword)] = std::move(c);
}

void Dialect::AddFunction(const std::string& key, std::shared_ptr<interfaces::Functioner> f) {
  Functions.Content[utils::ToLower(key)] = std::move(f);
}

void Dialect::GenerateNumericTokens() {
  TokenMapping.clear();
  MappingToken.clear();
  auto number = [&](std::vector<std::string> keys, std::uint64_t base) {
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      TokenMapping[keys[i]] = base + i;
      MappingToken[base + i] = keys[i];
    }
  };
  std::vector<std::string> keys;
  for (auto& [k, v] : Commands.Content) keys.push_back(k);
  number(keys, 0x10000);
  keys.clear();
  for (auto& [k, v] : Functions.Content) keys.push_back(k);
  number(keys, 0x10400);
  keys.clear();
  for (auto& [k, v] : Logicals) keys.push_back(k);
  number(keys, 0x10800);
}

bool Dialect::IsVariableName(std::string_view word) const {
  if (word.empty()) return false;
  if (word[0] == '@') return true;
  for (std::size_t i = 0; i + 1 < word.size(); ++i)
    if (!IsAsciiLetter(word[i]) && !IsAsciiDigit(word[i]) && word[i] != '.') return false;
  const char last = word.back();
  return IsAsciiLetter(last) || IsAsciiDigit(last) ||
         VarSuffixes.find(last) != std::string::npos;
}

bool Dialect::IsPlusVariableName(std::string_view word) {
  if (word.size() < 2 || word.back() != '@') return false;
  if (!IsAsciiLetter(word[0]) && word[0] != '_') return false;
  for (std::size_t i = 1; i + 1 < word.size(); ++i)
    if (!IsAsciiLetter(word[i]) && !IsAsciiDigit(word[i])) return false;
  return true;
}

bool Dialect::IsLogic(std::string_view word) {
  static constexpr std::string_view kLogic[] = {"and", "or", "not", "xor"};
  for (std::string_view l : kLogic)
    if (utils::LowerEquals(word, l)) return true;
  return false;
}

bool Dialect::IsType(std::string_view word) {
  static constexpr std::string_view kTypes[] = {"integer", "float", "string", "expression"};
  for (std::string_view l : kTypes)
    if (utils::LowerEquals(word, l)) return true;
  return false;
}

bool Dialect::IsBreakingCharacter(char32_t c) {
  // Every breaking character is ASCII: a table of the 128.
  static constexpr auto kBreaking = [] {
    std::array<bool, 128> t{};
    for (char b : std::string_view(" \r\n\t+-/*^([]){}=:,;<>?")) t[static_cast<unsigned char>(b)] = true;
    return t;
  }();
  return c < 128 && kBreaking[c];
}

types::TokenListArray Dialect::SplitOnToken(const types::TokenList& tokens,
                                            const types::Token& on) {
  types::TokenListArray out;
  types::TokenList current;
  for (const auto& t : tokens.Content) {
    if (t && t->Type == on.Type && utils::ToLower(t->Content) == utils::ToLower(on.Content)) {
      out.Add(current);
      current = types::TokenList();
      continue;
    }
    current.Push(t);
  }
  out.Add(current);
  return out;
}

void Dialect::AddPlusFunction(const std::string& ns, const std::string& name,
                              std::shared_ptr<interfaces::Functioner> f) {
  PlusFunctions.Content[ns].Content[utils::ToLower(name)] = f;
  ShadowPlusFunctions.Content[ns + "." + name] = std::move(f);
}

void Dialect::AddHiddenPlusFunction(const std::string& ns, const std::string& name,
                                    std::shared_ptr<interfaces::Functioner> f) {
  if (f) f->SetHidden(true);
  AddPlusFunction(ns, name, std::move(f));
}

void ContinueAtFirstLine(interfaces::ProgramStore* e) {
  types::Algorithm& code = e->GetCode();
  types::CodeRef pc = e->GetPC();
  pc.Line = code.Size() ? code.GetLowIndex() : -1;
  pc.Statement = 0;
  pc.Token = 0;
  e->SetPC(pc);
  interfaces::RoleOf<interfaces::ExecutionControl>(*e)->SetState(types::EntityState(1));
}

}  // namespace ambrel::dialect
