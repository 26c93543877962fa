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
  // Which lists a reader took: each marker stands for one list in one place.
  std::vector<bool> taken;
  // The text left grew past the limit it was lifted with (and was cut).
  bool tooLarge = false;
};
// The text with each block sequence of values 0..255 that follows a bare
// "key:" line replaced by "key: <marker>-N"; lifting stops once the text
// left is longer than `maxText`.
LiftedText LiftByteLists(std::string_view text, std::size_t maxText = std::string_view::npos);

// Reads a byte list: a lifted marker, or a sequence of integers 0..255
// (absent or null: empty). A list longer than `limit`, an element outside
// a byte or a marker read a second time is refused.
Error ReadByteList(const YAML::Node& node, LiftedText& lifted, std::vector<std::uint8_t>& out,
                   std::size_t limit);

// What a snapshot's text may cost once its byte lists are lifted: yaml-cpp
// spends a few hundred bytes on every node, and an alias makes a reader
// walk its anchor's whole tree again, so a few kilobytes of nested aliases
// stand for billions of nodes.
struct YAMLBounds {
  std::size_t maxText = std::size_t{8} << 20;
  std::size_t maxNodes = std::size_t{1} << 18;  // counting every alias as its anchor's tree
  int maxDepth = 160;
};
// Walks the text's parse events without building nodes and fails (with the
// reason) when the text, its nesting or its nodes go past the bounds, an
// alias names a collection that is still open, or there is more than one
// document.
Error CheckYAMLBounds(const std::string& text, const YAMLBounds& bounds);

}  // namespace ambrel::freeze
