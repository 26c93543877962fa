// The program store: an interpreter's program as a table from line numbers
// to lines, each an ordered sequence of statements (token lists). The same
// record holds a stored program, the direct-mode line, and the code a call
// or loop returns to; positions in it are `CodeRef`s.
//
// Copies of an `Algorithm` share one line table (a loop or call entry holds
// the program by value and sees later edits). All operations on the table
// take its lock, so a program may be edited by one task while another lists
// or steps through it. `Get` hands out the stored line itself (shared), so
// a line is replaced with `Put`, not edited in place, while others may read.
//
// A reader that looks up the same line again and again (the interpreter
// stepping through a line's statements) passes a `LineMemo`: while the
// table is unchanged the memo answers without the lock. Every change gives
// the table a version number never used before by any table, so a memo
// cannot answer for another table or an older state.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/types/token_list.h"

namespace ambrel::types {

class Line {
 public:
  std::vector<Statement> Content;
  void Push(Statement s) { Content.push_back(std::move(s)); }
  int Size() const { return static_cast<int>(Content.size()); }
  // The statements' texts joined by " : ".
  std::string String() const;
};

inline Line NewLine() { return {}; }

using AlgorithmKeys = std::vector<std::int64_t>;
using LinePtr = std::shared_ptr<const Line>;

class Algorithm {
 public:
  Algorithm();  // an empty program

  // Stores the line, replacing any line of that number.
  void Put(std::int64_t line, Line statements);
  // The line, or none.
  LinePtr Get(std::int64_t line) const;
  bool ContainsKey(std::int64_t line) const;
  void Remove(std::int64_t line);
  int Size() const;
  // The line numbers in ascending order.
  AlgorithmKeys GetSortedKeys() const;
  // The last (first) line number, or -1 for an empty program.
  std::int64_t GetHighIndex() const;
  std::int64_t GetLowIndex() const;
  // The smallest line number above `line`, or -1.
  std::int64_t NextAfter(std::int64_t line) const;

  // One reader's record of a lookup (not shared between threads).
  struct LineMemo {
    std::uint64_t Version = 0;  // 0: holds nothing
    std::int64_t Number = 0;
    LinePtr Found;
    std::int64_t Next = 0;
    bool NextKnown = false;
  };
  // As `Get` and `NextAfter`, answered from the memo while the table is
  // unchanged. The line stays alive while the memo holds it.
  const LinePtr& Get(std::int64_t line, LineMemo& memo) const;
  std::int64_t NextAfter(std::int64_t line, LineMemo& memo) const;

  // The listing: "N  statements\r\n" per line in ascending order.
  std::string String() const;
  // MD5 of the listing as 32 lower-case hexadecimal digits.
  std::string Checksum() const;

  // Whether two records share one line table.
  bool SameTable(const Algorithm& o) const { return t_ == o.t_; }

 private:
  struct Table {
    mutable std::mutex m;
    std::unordered_map<std::int64_t, LinePtr> C;
    mutable AlgorithmKeys keys;
    mutable bool Changed = false;
    // Set anew under the lock by every change.
    std::atomic<std::uint64_t> Version;
    Table();
  };
  // Refreshes the memo for `line` when it does not hold the table's
  // current state of that line.
  void Recall(std::int64_t line, LineMemo& memo) const;
  // Rebuilds the sorted cache when stale; the caller holds the lock.
  const AlgorithmKeys& SortedLocked() const;
  std::int64_t NextAfterLocked(std::int64_t line) const;
  std::shared_ptr<Table> t_;
};

inline Algorithm NewAlgorithm() { return Algorithm(); }

// A statement's listing text: a space before tokens of the spaced types
// unless the text is empty or already ends in a space.
std::string StatementListing(const Statement& s);

// A position in a program.
struct CodeRef {
  std::int64_t Line = 0;
  std::int64_t Statement = 0;
  std::int64_t Token = 0;
  std::int64_t SubIndex = 0;
  bool operator==(const CodeRef&) const = default;
};

inline CodeRef NewCodeRef() { return {}; }

using ReferenceList = std::unordered_map<std::string, CodeRef>;
inline ReferenceList NewReferenceList() { return {}; }

// MD5 (RFC 1321) of the bytes as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view bytes);

}  // namespace ambrel::types
