/*
 * Searches, compares, copies and edits lists of shared tokens, and reads the name-to-token map. A
 * position may hold no token: the searches skip such slots, while Equals and Strings treat them as
 * empty text. The searches and Equals lower-case both sides first, and IndexOfTokenN relies on
 * Equals to match list tokens. Edits and SubList move or share references, whereas Copy duplicates
 * the tokens.
 */
#include "core/types/token_list.h"

#include <algorithm>

namespace ambrel::types {

TokenList NewTokenList() { return TokenList(); }

TokenList TokenList::Copy() const {
  TokenList out;
  out.Content.reserve(Content.size());
  // Absent members stay as null slots, so positions in the copy match the source.
  for (const auto& t : Content) out.Content.push_back(t ? t->Copy() : nullptr);
  return out;
}

std::string TokenList::AsString() const {
  std::string out;
  for (const auto& t : Content) {
    // The separator depends on the text so far, not on the position: empty members at the front
    // add no space, while a later one leaves a space behind.
    if (!out.empty()) out += ' ';
    out += types::AsString(t.get());
  }
  return out;
}

int TokenList::IndexOfN(int n, TokenType type, std::string_view content) const {
  std::string want = content.empty() ? std::string() : ToLower(content);
  // The search starts after n, so n = 0 skips position 0 and n = -1 examines the whole list.
  for (int i = std::max(n + 1, 0); i < Size(); ++i) {
    const auto& t = Content[static_cast<std::size_t>(i)];
    if (!t) continue;
    if (type != TokenType::NONE && t->Type != type) continue;
    if (!want.empty() && ToLower(t->Content) != want) continue;
    return i;
  }
  return -1;
}

int TokenList::IndexOfTokenN(int n, const Token& probe) const {
  std::string want = ToLower(probe.Content);
  // Unlike IndexOfN, position n itself is examined.
  for (int i = std::max(n, 0); i < Size(); ++i) {
    const auto& t = Content[static_cast<std::size_t>(i)];
    if (!t) continue;
    if (probe.Type == TokenType::LIST) {
      if (t->Type != TokenType::LIST) continue;
      // A LIST token without a list counts as an empty one, so two such tokens match.
      TokenList empty;
      const TokenList& a = t->List ? *t->List : empty;
      const TokenList& b = probe.List ? *probe.List : empty;
      if (a.Equals(b)) return i;
      continue;
    }
    if (ToLower(t->Content) == want) return i;
  }
  return -1;
}

bool TokenList::Equals(const TokenList& other) const {
  if (Content.size() != other.Content.size()) return false;
  for (std::size_t i = 0; i < Content.size(); ++i) {
    // Only texts count: types are ignored, and so are nested lists, so two LIST members with the
    // same Content are equal whatever they hold.
    std::string a = Content[i] ? ToLower(Content[i]->Content) : std::string();
    std::string b = other.Content[i] ? ToLower(other.Content[i]->Content) : std::string();
    if (a != b) return false;
  }
  return true;
}

TokenPtr TokenList::Get(int i) const {
  if (i < 0 || i >= Size()) return nullptr;
  return Content[static_cast<std::size_t>(i)];
}

std::vector<int> TokenList::FindCommandLists() const {
  auto is_keyword = [](const TokenPtr& t) {
    return t && (t->Type == TokenType::KEYWORD || t->Type == TokenType::DYNAMICKEYWORD);
  };
  std::vector<int> out;
  for (int i = 0; i < Size(); ++i) {
    const auto& t = Content[static_cast<std::size_t>(i)];
    if (!t || t->Type != TokenType::LIST || !t->List || t->List->Content.empty()) continue;
    const auto& first = t->List->Content.front();
    bool nested = is_keyword(first);
    // The keyword may also sit one level further down, as in [[PRINT]]; deeper nesting is not
    // looked at.
    if (!nested && first &&
        (first->Type == TokenType::LIST || first->Type == TokenType::COMMANDLIST) &&
        first->List && !first->List->Content.empty()) {
      nested = is_keyword(first->List->Content.front());
    }
    if (nested) out.push_back(i);
  }
  return out;
}

TokenPtr TokenList::Pop() {
  if (Content.empty()) return nullptr;
  TokenPtr t = std::move(Content.back());
  Content.pop_back();
  return t;
}

TokenPtr TokenList::Shift() {
  if (Content.empty()) return nullptr;
  TokenPtr t = std::move(Content.front());
  Content.erase(Content.begin());
  return t;
}

TokenPtr TokenList::LPeek() const {
  if (Content.empty()) return NewToken(TokenType::NONE, "");
  return Content.front();
}

TokenPtr TokenList::RPeek() const {
  if (Content.empty()) return NewToken(TokenType::NONE, "");
  return Content.back();
}

TokenList TokenList::SubList(int start, int end) const {
  TokenList out;
  start = std::max(start, 0);
  end = std::min(end, Size());
  // When start is not below end after clamping, the loop never runs and the result is empty.
  for (int i = start; i < end; ++i) out.Content.push_back(Content[static_cast<std::size_t>(i)]);
  return out;
}

void TokenList::Remove(int i) {
  if (i < 0 || i >= Size()) return;
  Content.erase(Content.begin() + i);
}

void TokenList::UnShift(TokenPtr t) { Content.insert(Content.begin(), std::move(t)); }

void TokenList::Insert(int i, TokenPtr t) {
  i = std::clamp(i, 0, Size());
  Content.insert(Content.begin() + i, std::move(t));
}

std::vector<std::string> TokenList::Strings() const {
  std::vector<std::string> out;
  out.reserve(Content.size());
  for (const auto& t : Content) out.push_back(t ? t->Content : std::string());
  return out;
}

TokenPtr TokenMap::Get(const std::string& key) const {
  auto it = Content.find(key);
  return it == Content.end() ? nullptr : it->second;
}

std::vector<TokenPtr> TokenMap::Values() const {
  std::vector<TokenPtr> out;
  // The order is the hash map's own, not that of insertion. Keys walks the same map, so the two
  // line up while it is unchanged.
  for (const auto& [k, v] : Content) out.push_back(v);
  return out;
}

std::vector<std::string> TokenMap::Keys() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : Content) out.push_back(k);
  return out;
}

}  // namespace ambrel::types
