// Bytes as hexadecimal text.
#pragma once

#include <string>
#include <string_view>

namespace ambrel::utils {

// The bytes as lower-case hexadecimal, two digits each.
std::string HexBytes(std::string_view bytes);

}  // namespace ambrel::utils
