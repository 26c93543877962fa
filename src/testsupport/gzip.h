// For tests that need gzip streams (asset tables, packed files) without
// files of their own: the text packed by the program's own compressor.
// Such a test links utils itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "utils/compress.h"

namespace ambrel::testsupport {

inline std::string GzipText(std::string_view text) {
  const auto packed = utils::GZIPBytes(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return std::string(packed.begin(), packed.end());
}

}  // namespace ambrel::testsupport
