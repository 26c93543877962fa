/*
 * Writes bytes as hexadecimal text, the high four bits of a byte before the low four.
 */
#include "utils/hex.h"

namespace ambrel::utils {

std::string HexBytes(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace ambrel::utils
