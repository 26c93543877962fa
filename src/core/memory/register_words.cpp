/*
 * Spreads a UTF-8 text over slot words and gathers it again. A code point goes in the word at its
 * byte position and the length word counts bytes, so the reader scans that many words and skips
 * the zeros between characters.
 */
#include "core/memory/register_words.h"

#include "core/memory/softregisters.h"
#include "utils/text.h"

namespace ambrel::memory {

void SetRegisterText(MemoryMap& mm, int slot, int lenOff, int base, const std::string& text,
                     Word lenFlags, bool cpuWrite) {
  auto put = [&](int off, Word v) {
    if (cpuWrite) {
      mm.WriteInterpreterMemory(slot, off, v);
    } else {
      mm.WriteGlobal(slot, off, v);
    }
  };
  const std::string t = text.size() > static_cast<size_t>(kRegisterTextMax) ? "" : text;
  // Each code point sits at its byte position; the words a multi-byte
  // character spans after it are zeroed so that reading back skips them.
  size_t pos = 0;
  for (char32_t c : utils::DecodeUtf8(t)) {
    std::string enc;
    utils::AppendUtf8(enc, c);
    put(base + static_cast<int>(pos), c);
    for (size_t k = 1; k < enc.size() && pos + k < t.size(); ++k)
      put(base + static_cast<int>(pos + k), 0);
    pos += enc.size();
  }
  // The length goes in after the words it covers: "é!" gives 0xE9, 0, 0x21 and then length 3.
  put(lenOff, static_cast<Word>(t.size()) | lenFlags);
}

std::string GetRegisterText(MemoryMap& mm, int slot, int lenOff, int base, bool lowByteLength) {
  Word len = mm.ReadGlobal(slot, lenOff);
  if (lowByteLength) len &= 0xFF;
  // An oversized length reads as an empty text instead of sending the loop past the limit.
  if (len > static_cast<Word>(kRegisterTextMax)) len = 0;
  std::u32string out;
  for (int i = 0; i < static_cast<int>(len); ++i) {
    const Word w = mm.ReadGlobal(slot, base + i);
    if (w != 0 && w <= 0x10FFFF) out.push_back(static_cast<char32_t>(w));
  }
  return utils::EncodeUtf8(out);
}

}  // namespace ambrel::memory
