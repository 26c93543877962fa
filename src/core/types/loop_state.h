// The active FOR loops of an interpreter: one `LoopState` per loop, kept on a
// `LoopStack` (innermost last), and a table of loops by name. The stack has
// a word image that the Applesoft FOR and NEXT statements copy into slot
// memory (from 0xFF00 on): the number of loops, then nine words per loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/types/algorithm.h"

namespace ambrel::types {

struct LoopState {
  double Step = 0;
  double Start = 0;
  double Finish = 0;
  std::string VarName;
  Algorithm Code;  // shares the program's line table
  CodeRef Entry;

  // Nine words: the name packed in 16 bytes, step, start and finish as
  // 32-bit floats in the low halves, the entry line and statement.
  std::vector<std::uint64_t> MarshalBinary() const;
};

class LoopStack {
 public:
  std::vector<LoopState> Content;

  // A copy of the i-th loop, or none when i is out of range.
  std::optional<LoopState> Get(int i) const;
  int Size() const { return static_cast<int>(Content.size()); }
  void Clear() { Content.clear(); }
  void Add(LoopState l) { Content.push_back(std::move(l)); }
  // Takes out the i-th loop; out of range does nothing.
  void Remove(int i);
  // The count, then each loop's nine words, outermost first.
  std::vector<std::uint64_t> MarshalBinary() const;
};

class LoopStateMap {
 public:
  std::unordered_map<std::string, LoopState> Content;
  bool ContainsKey(const std::string& k) const { return Content.count(k) != 0; }
};

inline LoopStateMap NewLoopStateMap() { return {}; }

// A table from a name to a number (the watched variables, for example).
class NameList {
 public:
  std::unordered_map<std::string, int> Content;
  bool ContainsKey(const std::string& k) const { return Content.count(k) != 0; }
  void Push(const std::string& name) { Content[name] = 1; }
};

inline NameList NewNameList() { return {}; }

}  // namespace ambrel::types
