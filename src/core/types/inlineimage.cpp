/*
 * Keeps the picture table as plain words in slot memory and decodes it again on each request. Add
 * appends at the stored count, and GetMap goes through GetImage for each entry.
 */
#include "core/types/inlineimage.h"

#include "fmt/console.h"
#include "utils/text.h"

namespace ambrel::types {

void InlineImageManager::Add(char32_t key, const std::string& filename) {
  std::uint64_t n = M->Read(kInlineImageCount);
  // An eleventh entry is dropped without notice: its name would start at 760657 + 1000 = 761657,
  // the first key cell.
  if (n >= 10) return;
  std::int64_t at = kInlineImageNames + 100 * static_cast<std::int64_t>(n);
  std::u32string name = utils::DecodeUtf8(filename);
  M->Write(kInlineImageKeys + static_cast<std::int64_t>(n), key);
  std::size_t k = 0;
  for (; k < name.size() && k < 100; ++k) M->Write(at + static_cast<std::int64_t>(k), name[k]);
  // A name that fills all 100 cells gets no terminator; GetImage then stops at its own limit.
  if (k < 100) M->Write(at + static_cast<std::int64_t>(k), 13);
  M->Write(kInlineImageCount, n + 1);
}

std::pair<char32_t, std::string> InlineImageManager::GetImage(int n) const {
  std::uint64_t count = M->Read(kInlineImageCount);
  // The count is read from slot memory and may exceed ten, hence the separate bound.
  if (n < 0 || static_cast<std::uint64_t>(n) >= count || n >= 10) return {0, ""};
  char32_t key = static_cast<char32_t>(M->Read(kInlineImageKeys + n));
  std::u32string name;
  for (int k = 0; k < 100; ++k) {
    auto c = static_cast<char32_t>(M->Read(kInlineImageNames + 100 * n + k));
    if (c == 13) break;
    name += c;
  }
  std::string keyText;
  utils::AppendUtf8(keyText, key);
  std::string text = utils::EncodeUtf8(name);
  fmt::Printf("Map entry %s -> %s\n", keyText, text);
  return {key, text};
}

std::map<char32_t, std::string> InlineImageManager::GetMap() const {
  std::map<char32_t, std::string> out;
  std::uint64_t count = M->Read(kInlineImageCount);
  for (int n = 0; n < 10 && static_cast<std::uint64_t>(n) < count; ++n) {
    auto [k, v] = GetImage(n);
    // Where a key occurs twice, the later entry wins.
    out[k] = v;
  }
  return out;
}

}  // namespace ambrel::types
