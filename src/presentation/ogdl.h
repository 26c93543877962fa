// The OGDL text form of the presentation-state files: an indented tree in
// which every line is one node and a child is indented deeper than its
// parent (two spaces per level when written).
//
//   init
//     camera
//       position
//         699.84
//         480
//
// The subset read and written here is what those files use: one node per
// line; a node text is the line without its indentation and trailing
// blanks, or a double-quoted string (with \" and \\ escapes) that may hold
// blanks, commas and quotes; blank lines and lines starting with "# " are
// skipped; lines end in LF or CR LF; tabs count as one column. The writer
// quotes a text only when reading it back would otherwise change it.
//
// Paths address nodes by dotted names below the document ("init.video.font");
// "name[i]" addresses the i-th child of name (i at most 255; a path with a
// larger or malformed index names no node, and setting it does nothing).
// The value of a path is the text of its node's first child.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ambrel::presentation {

struct Graph {
  std::string name;
  std::vector<Graph> children;

  bool operator==(const Graph&) const = default;

  // The first child of that name, or null.
  const Graph* Child(std::string_view childName) const;
  Graph* Child(std::string_view childName);
  // The node at a dotted path below this node, or null.
  const Graph* Node(std::string_view path) const;
  // The text of the node's first child at the path.
  std::optional<std::string> Value(std::string_view path) const;
  // Makes the nodes of the path as needed and gives the last one the single
  // child value.
  void Set(std::string_view path, const std::string& value);
};

// Reads OGDL text into a document node (unnamed) whose children are the
// top-level nodes.
Graph ParseOGDL(std::string_view text);
// Writes a document node's children as OGDL text.
std::string WriteOGDL(const Graph& document);

}  // namespace ambrel::presentation
