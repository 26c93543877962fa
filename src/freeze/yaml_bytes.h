// Byte lists in the snapshot text: block sequences of decimal integers,
// one element a line. The writer emits a marker scalar with yaml-cpp and
// splices the lists in afterwards, in the order the markers appear.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace YAML {
class Node;
}

namespace ambrel::freeze {

inline constexpr char kByteListMarker[] = "ambrel-byte-list-here";

// Replaces the markers of `text` by the lists, each as a block sequence at
// the indentation of its key (an empty list as "[]").
std::string SpliceByteLists(std::string_view text,
                            const std::vector<const std::vector<std::uint8_t>*>& lists);

// Reads a sequence of integers 0..255 (absent or null: empty); a list
// longer than `limit` or an element outside a byte is refused.
Error ReadByteList(const YAML::Node& node, std::vector<std::uint8_t>& out, std::size_t limit);

}  // namespace ambrel::freeze
