#include "core/sharing/share_batch.h"

#include <algorithm>

#include "encoding/mempak/mempak.h"
#include "fmt/format.h"

namespace ambrel::sharing {

void BatchBuilder::Reset() {
  data_.assign({kBatchKind, 0, 0, 0});
  count_ = 0;
}

void BatchBuilder::AddWrite(int offset, Word value) {
  mempak::EncodeTo(offset, value, false, data_);
  ++count_;
}

void BatchBuilder::AddBlock(int offset, std::span<const Word> words) {
  while (!words.empty()) {
    auto part = words.first(std::min(words.size(), mempak::kMaxPackedWords));
    auto block = mempak::EncodeBlock(offset, part);
    std::size_t l = block.size();
    data_.insert(data_.end(), {kBatchBlockMark, std::uint8_t(l >> 16), std::uint8_t(l >> 8),
                               std::uint8_t(l)});
    data_.insert(data_.end(), block.begin(), block.end());
    ++count_;
    offset += static_cast<int>(part.size());
    words = words.subspan(part.size());
  }
}

std::vector<std::uint8_t> BatchBuilder::Take() {
  data_[1] = std::uint8_t(count_ >> 16);
  data_[2] = std::uint8_t(count_ >> 8);
  data_[3] = std::uint8_t(count_);
  auto out = std::move(data_);
  Reset();
  return out;
}

Result<std::vector<BatchRecord>> DecodeBatch(std::span<const std::uint8_t> m) {
  if (m.size() < 4 || m[0] != kBatchKind) return Error("Not a change batch");
  std::uint32_t count = (std::uint32_t(m[1]) << 16) | (std::uint32_t(m[2]) << 8) | m[3];
  // A batch carries what one slot changed in a few milliseconds; four times
  // every word of the slot is far beyond that. Blocks of zeros compress a
  // thousandfold, so the words the records promise (a write is one, a block
  // says its count before its gzip stream) are summed and checked before
  // anything is unpacked or allocated.
  constexpr std::size_t kMaxWords = 4 * std::size_t(memory::kSlotWords);
  std::size_t words = 0;
  for (std::size_t i = 0, at = 4; i < count && at < m.size(); ++i) {
    if (m[at] == kBatchBlockMark) {
      if (at + 9 > m.size()) break;  // the full pass below names the fault
      std::size_t l = (std::size_t(m[at + 1]) << 16) | (std::size_t(m[at + 2]) << 8) | m[at + 3];
      words += m[at + 7] + 256u * m[at + 8];  // after the block's 3-byte address
      at += 4 + l;
    } else {
      auto r = mempak::Decode(m.subspan(at));
      if (!r.ok()) break;
      words += 1;
      at += r->size;
    }
    if (words > kMaxWords)
      return Error(fmt::Sprintf("Change batch too large: more than %d words", kMaxWords));
  }
  std::vector<BatchRecord> out;
  std::size_t at = 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at >= m.size()) return Error(fmt::Sprintf("Batch ends after %d of %d records", i, count));
    if (m[at] == kBatchBlockMark) {
      if (at + 4 > m.size()) return Error("Batch block length cut short");
      std::size_t l = (std::size_t(m[at + 1]) << 16) | (std::size_t(m[at + 2]) << 8) | m[at + 3];
      at += 4;
      if (at + l > m.size()) return Error("Batch block cut short");
      auto b = mempak::DecodeBlock(m.subspan(at, l));
      if (!b.ok()) return b.error();
      out.push_back({static_cast<int>(b->address), std::move(b->words), true});
      at += l;
    } else {
      auto r = mempak::Decode(m.subspan(at));
      if (!r.ok()) return r.error();
      out.push_back({static_cast<int>(r->address), {r->value}, false});
      at += r->size;
    }
  }
  return out;
}

}  // namespace ambrel::sharing
