// Packing a name into memory words, four bytes per word, first byte in bits
// 31 to 24; used by the loop stack's word image and by records that carry
// names in slot memory.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ambrel::types {

// The name's bytes cut or zero-padded to n (a multiple of 4; a remainder is
// dropped), as n/4 words.
std::vector<std::uint64_t> PackName(std::string_view name, int n);

}  // namespace ambrel::types
