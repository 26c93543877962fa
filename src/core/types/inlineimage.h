// The table of up to ten characters that a slot's text screens show as
// small pictures: per entry a key character and an image file name, kept
// in the slot's memory above the CPU space (count at 760656, names of 100
// cells from 760657, keys from 761657) so it is saved, recorded and shared
// with the slot. A name shorter than 100 characters ends with a carriage
// return; a longer one is cut to 100 cells, so nothing is written outside
// its entry.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "core/types/slotwords.h"

namespace ambrel::types {

inline constexpr std::int64_t kInlineImageCount = 760656;
inline constexpr std::int64_t kInlineImageNames = 760657;
inline constexpr std::int64_t kInlineImageKeys = 761657;

class InlineImageManager {
 public:
  explicit InlineImageManager(WordBlockPtr slot) : M(std::move(slot)) {}
  int Index() const { return M->Slot(); }
  void Add(char32_t key, const std::string& filename);
  std::pair<char32_t, std::string> GetImage(int n) const;
  std::map<char32_t, std::string> GetMap() const;

  WordBlockPtr M;
};

}  // namespace ambrel::types
