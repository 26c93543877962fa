// Byte lists in the snapshot text: block sequences of decimal integers,
// one element a line. yaml-cpp spends a node per element, which for a
// disk's 232,960 nibbles costs seconds, so both ways go around it: the
// writer emits a marker scalar and splices the lists in afterwards; the
// reader lifts every block sequence of bare byte values out of the text
// before parsing and leaves a numbered marker in its place. Lists in any
// other form (flow lists, hand-written) are left to yaml-cpp.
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

inline constexpr char kByteListMarker[] = "ambrel-byte-list";

// Replaces the markers of `text` by the lists, in order, each as a block
// sequence at the indentation of its key (an empty list as "[]"). The
// marker carries random letters, so no text of the snapshot's own (a
// program line) can pass for one.
std::string NewByteListMarker();
std::string SpliceByteLists(std::string_view text, std::string_view marker,
                            const std::vector<const std::vector<std::uint8_t>*>& lists);

struct LiftedText {
  std::string text;
  std::vector<std::vector<std::uint8_t>> lists;
};
// The text with each block sequence of values 0..255 that follows a bare
// "key:" line replaced by "key: <marker>-N".
LiftedText LiftByteLists(std::string_view text);

// Reads a byte list: a lifted marker, or a sequence of integers 0..255
// (absent or null: empty). A list longer than `limit` or an element
// outside a byte is refused.
Error ReadByteList(const YAML::Node& node, const LiftedText& lifted, std::vector<std::uint8_t>& out,
                   std::size_t limit);

}  // namespace ambrel::freeze
