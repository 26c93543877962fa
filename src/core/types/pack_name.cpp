/*
 * Fills a pre-zeroed vector byte by byte, so a short name leaves zero bytes behind it and a long
 * one stops at the last word.
 */
#include "core/types/pack_name.h"

namespace ambrel::types {

std::vector<std::uint64_t> PackName(std::string_view name, int n) {
  std::vector<std::uint64_t> out;
  if (n <= 0) return out;
  out.assign(static_cast<std::size_t>(n / 4), 0);
  for (std::size_t i = 0; i < out.size() * 4 && i < name.size(); ++i) {
    auto b = static_cast<std::uint64_t>(static_cast<unsigned char>(name[i]));
    // "AB" with n = 4 gives the single word 0x41420000.
    out[i / 4] |= b << (24 - 8 * (i % 4));
  }
  return out;
}

}  // namespace ambrel::types
