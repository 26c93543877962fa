#include "runestring/runestring.h"

#include <algorithm>

#include "utils/text.h"

namespace ambrel::runestring {

namespace {
bool ValidCodePoint(std::int32_t c) {
  return c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}
}  // namespace

void RuneString::Assign(std::string_view text) {
  Runes.clear();
  Append(text);
}

// ASCII bytes are their own runes; decoding starts at the first byte beyond.
void RuneString::Append(std::string_view text) {
  if (Runes.empty()) Runes.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
    Runes.push_back(static_cast<std::int32_t>(text[i++]));
  if (i == text.size()) return;
  for (char32_t c : utils::DecodeUtf8(text.substr(i))) Runes.push_back(static_cast<std::int32_t>(c));
}

void RuneString::AppendRunes(const RuneString& other) {
  AppendSlice(other.Runes);
}

void RuneString::AppendSlice(const RuneVec& codes) {
  Runes.insert(Runes.end(), codes.begin(), codes.end());
}

std::string RuneString::String() const {
  std::string out;
  out.reserve(Runes.size());
  for (std::int32_t c : Runes) {
    utils::AppendUtf8(out, ValidCodePoint(c) ? static_cast<char32_t>(c) : U'\uFFFD');
  }
  return out;
}

bool RuneString::HasPrefix(const RuneVec& codes) const {
  return codes.size() <= Runes.size() && std::equal(codes.begin(), codes.end(), Runes.begin());
}

RuneVec RuneString::SubString(int start, int end) const {
  start = std::clamp(start, 0, Length());
  end = std::clamp(end, start, Length());
  return RuneVec(Runes.begin() + start, Runes.begin() + end);
}

RuneString Cast(std::string_view text) {
  RuneString r;
  r.Assign(text);
  return r;
}

RuneVec Concat(const RuneVec& a, const RuneVec& b) {
  RuneVec out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

RuneVec Copy(const RuneVec& codes, int index, int count) {
  long n = static_cast<long>(codes.size());
  long from = static_cast<long>(index) - 1;
  if (from > n || count < 0) return {};
  from = std::max(from, 0L);  // callers pass index >= 1; keep a 0 in range
  long to = std::min(from + static_cast<long>(count), n);
  if (from >= to) return {};
  return RuneVec(codes.begin() + from, codes.begin() + to);
}

RuneVec Delete(const RuneVec& codes, int index, int count) {
  long n = static_cast<long>(codes.size());
  long from = static_cast<long>(index) - 1;
  if (from > n || count < 0) return codes;
  from = std::max(from, 0L);
  long after = std::min(from + static_cast<long>(count), n);
  RuneVec out(codes.begin(), codes.begin() + from);
  out.insert(out.end(), codes.begin() + after, codes.end());
  return out;
}

int Pos(std::int32_t code, const RuneVec& codes) {
  auto it = std::find(codes.begin(), codes.end(), code);
  return it == codes.end() ? 0 : static_cast<int>(it - codes.begin()) + 1;
}

}  // namespace ambrel::runestring
