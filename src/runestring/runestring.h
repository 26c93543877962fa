// The editable character buffer: text kept as a sequence of Unicode code
// points so that line editors, history, paste and output insert, delete and
// measure per character. The free functions count positions from 1, as
// BASIC and Pascal string functions do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ambrel::runestring {

using RuneVec = std::vector<std::int32_t>;

class RuneString {
 public:
  RuneVec Runes;

  // Replaces the content with the text decoded as UTF-8 (each bad byte
  // becomes U+FFFD).
  void Assign(std::string_view text);
  void Append(std::string_view text);
  void AppendRunes(const RuneString& other);
  void AppendSlice(const RuneVec& codes);
  // UTF-8; a code that is not a valid code point is written as U+FFFD.
  std::string String() const;
  int Length() const { return static_cast<int>(Runes.size()); }
  bool HasPrefix(const RuneVec& codes) const;
  // Codes [start, end), zero-based, clamped to the content.
  RuneVec SubString(int start, int end) const;
};

RuneString Cast(std::string_view text);
RuneVec Concat(const RuneVec& a, const RuneVec& b);
// `count` codes from the 1-based `index`; empty when index is past the end
// or count is negative.
RuneVec Copy(const RuneVec& codes, int index, int count);
// The codes without `count` codes from the 1-based `index`; unchanged when
// index is past the end or count is negative.
RuneVec Delete(const RuneVec& codes, int index, int count);
// The 1-based position of the first `code`, or 0.
int Pos(std::int32_t code, const RuneVec& codes);

}  // namespace ambrel::runestring
