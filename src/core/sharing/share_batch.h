// The change batch of memory sharing ('B' messages): the changes gathered
// over a few milliseconds, sent as one relay message.
//
//   byte 0     'B'
//   bytes 1-3  number of records, 24 bits, most significant byte first
//   bytes 4..  records: a mempak write record of (offset, value), or a
//              block: 0x18, its length L (24 bits, most significant first)
//              and L bytes of a mempak block (start offset and words)
//
// 0x18 would be the header of a write record with a 4-byte address, which
// slot offsets never need, so the first byte tells the two apart.
//
// `BatchBuilder` writes one batch; `DecodeBatch` reads one back (for the
// receiving side and tests), reading every record to its full length.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/memory/memorytypes.h"
#include "utils/error.h"

namespace ambrel::sharing {

using memory::Word;

inline constexpr std::uint8_t kBatchKind = 'B';
inline constexpr std::uint8_t kBatchBlockMark = 0x18;
inline constexpr std::uint32_t kMaxBatchRecords = 0xFFFFFF;

class BatchBuilder {
 public:
  BatchBuilder() { Reset(); }
  void AddWrite(int offset, Word value);
  // Runs longer than a packed list holds go as several blocks.
  void AddBlock(int offset, std::span<const Word> words);
  std::uint32_t Count() const { return count_; }
  std::size_t Size() const { return data_.size(); }
  bool Empty() const { return count_ == 0; }
  // The finished batch; the builder starts a new one.
  std::vector<std::uint8_t> Take();

 private:
  void Reset();
  std::vector<std::uint8_t> data_;
  std::uint32_t count_ = 0;
};

// One decoded record: a single write has one word.
struct BatchRecord {
  int offset = 0;
  std::vector<Word> words;
  bool block = false;
};

Result<std::vector<BatchRecord>> DecodeBatch(std::span<const std::uint8_t> message);

}  // namespace ambrel::sharing
