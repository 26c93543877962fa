/*
 * Implements the shared program table and the listing text and MD5 taken from it. Put and Remove
 * change the map under the table's lock, mark the sorted key cache stale and store a fresh
 * version. Recall compares that version with a memo's to decide whether the lock can be skipped.
 * Ordered queries go through SortedLocked, which rebuilds the key cache on demand, and Checksum
 * hashes what String lists.
 */
#include "core/types/algorithm.h"

#include <openssl/evp.h>

#include <algorithm>

namespace ambrel::types {

std::string Line::String() const {
  std::string out;
  for (const auto& s : Content) {
    // The test looks at the text so far, so leading statements with empty text get no separator.
    if (!out.empty()) out += " : ";
    out += s.AsString();
  }
  return out;
}

namespace {

// Versions are unique across all tables: a memo taken from one table never
// matches another.
std::uint64_t NewVersion() {
  // The first version handed out is 1, so a default memo, whose version is 0, matches no table.
  // Relaxed order is enough because only uniqueness matters.
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

Algorithm::Table::Table() : Version(NewVersion()) {}

Algorithm::Algorithm() : t_(std::make_shared<Table>()) {}

void Algorithm::Put(std::int64_t line, Line statements) {
  // Allocated before the lock is taken. Readers still holding the replaced line keep the old
  // object.
  auto p = std::make_shared<const Line>(std::move(statements));
  std::lock_guard lock(t_->m);
  t_->C[line] = std::move(p);
  t_->Changed = true;
  t_->Version.store(NewVersion(), std::memory_order_release);
}

void Algorithm::Recall(std::int64_t line, LineMemo& memo) const {
  if (memo.Version == t_->Version.load(std::memory_order_acquire) && memo.Number == line) return;
  std::lock_guard lock(t_->m);
  auto it = t_->C.find(line);
  // A missing line is remembered as null, so asking again for it also avoids the lock.
  memo.Found = it == t_->C.end() ? nullptr : it->second;
  memo.Number = line;
  // The kept successor belonged to the previous line or table state.
  memo.NextKnown = false;
  memo.Version = t_->Version.load(std::memory_order_relaxed);
}

// The reference points into the memo, so a later call with the same memo can change what it shows;
// copy the pointer to keep the line.
const LinePtr& Algorithm::Get(std::int64_t line, LineMemo& memo) const {
  Recall(line, memo);
  return memo.Found;
}

std::int64_t Algorithm::NextAfter(std::int64_t line, LineMemo& memo) const {
  Recall(line, memo);
  if (memo.NextKnown) return memo.Next;
  std::lock_guard lock(t_->m);
  // Computed from the table as it is now, so the result is current even if an edit came between
  // the recall and this lock.
  const std::int64_t next = NextAfterLocked(line);
  // After a change since the recall the answer is not kept.
  if (memo.Version == t_->Version.load(std::memory_order_relaxed)) {
    memo.Next = next;
    memo.NextKnown = true;
  }
  return next;
}

LinePtr Algorithm::Get(std::int64_t line) const {
  std::lock_guard lock(t_->m);
  auto it = t_->C.find(line);
  return it == t_->C.end() ? nullptr : it->second;
}

bool Algorithm::ContainsKey(std::int64_t line) const {
  std::lock_guard lock(t_->m);
  return t_->C.count(line) != 0;
}

void Algorithm::Remove(std::int64_t line) {
  std::lock_guard lock(t_->m);
  // Erasing an absent number does nothing to the map, but memos are still invalidated.
  t_->C.erase(line);
  t_->Changed = true;
  t_->Version.store(NewVersion(), std::memory_order_release);
}

int Algorithm::Size() const {
  std::lock_guard lock(t_->m);
  return static_cast<int>(t_->C.size());
}

// The result refers to the cache itself, so callers must finish with it or copy it before
// unlocking.
const AlgorithmKeys& Algorithm::SortedLocked() const {
  // Size alone would miss a removal followed by an insertion: {10, 20} turned into {10, 30} still
  // has two keys.
  if (t_->Changed || t_->keys.size() != t_->C.size()) {
    t_->keys.clear();
    t_->keys.reserve(t_->C.size());
    for (const auto& [k, v] : t_->C) t_->keys.push_back(k);
    std::sort(t_->keys.begin(), t_->keys.end());
    t_->Changed = false;
  }
  return t_->keys;
}

AlgorithmKeys Algorithm::GetSortedKeys() const {
  std::lock_guard lock(t_->m);
  return SortedLocked();
}

std::int64_t Algorithm::GetHighIndex() const {
  std::lock_guard lock(t_->m);
  t_->Changed = true;
  const auto& k = SortedLocked();
  return k.empty() ? -1 : k.back();
}

std::int64_t Algorithm::GetLowIndex() const {
  std::lock_guard lock(t_->m);
  t_->Changed = true;
  const auto& k = SortedLocked();
  return k.empty() ? -1 : k.front();
}

std::int64_t Algorithm::NextAfterLocked(std::int64_t line) const {
  const auto& k = SortedLocked();
  // The starting number need not be stored: with keys 10, 20 and 40, 25 gives 40 and 40 gives -1.
  auto it = std::upper_bound(k.begin(), k.end(), line);
  return it == k.end() ? -1 : *it;
}

std::int64_t Algorithm::NextAfter(std::int64_t line) const {
  std::lock_guard lock(t_->m);
  return NextAfterLocked(line);
}

std::string StatementListing(const Statement& s) {
  std::string out;
  for (const auto& t : s.Content) {
    if (!t) continue;
    switch (t->Type) {
      case TokenType::STRING:
      case TokenType::NUMBER:
      case TokenType::KEYWORD:
      case TokenType::FUNCTION:
      case TokenType::LOGIC:
      case TokenType::OPERATOR:
      case TokenType::ASSIGNMENT:
      case TokenType::COMPARITOR:
      case TokenType::OPENPAREN:
      case TokenType::CLOSEPAREN:
      case TokenType::VARIABLE:
        if (!out.empty() && out.back() != ' ') out += ' ';
        break;
      default: break;
    }
    out += t->AsString();
  }
  return out;
}

std::string Algorithm::String() const {
  // Take the lines under the lock, then build the text without it: the
  // lines are immutable once stored.
  std::vector<std::pair<std::int64_t, LinePtr>> lines;
  {
    std::lock_guard lock(t_->m);
    // Keys and map are read under one lock, so `at` finds every key.
    for (std::int64_t k : SortedLocked()) lines.emplace_back(k, t_->C.at(k));
  }
  std::string out;
  for (const auto& [number, line] : lines) {
    std::string text;
    for (const auto& s : line->Content) {
      if (!text.empty()) text += " : ";
      text += StatementListing(s);
    }
    out += std::to_string(number);
    out += "  ";
    out += text;
    out += "\r\n";
  }
  return out;
}

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // High four bits first: byte 0xd4 becomes "d4".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string Algorithm::Checksum() const { return Md5Hex(String()); }

}  // namespace ambrel::types
