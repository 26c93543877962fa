/*
 * Maps positions in a joined run of segments to the words behind them, and lays byte views over
 * such runs or over plain byte arrays. A byte write through MemAmbrel becomes a read and a write
 * of one whole word, so it passes through MemoryControlBlock::Write and gets the same logging as a
 * word write. Slices of either view reach the same storage as their parent, so a change made
 * through one shows in the other.
 */
#include "core/memory/memorycontrolblock.h"

#include <algorithm>

#include "core/memory/memorymap.h"

namespace ambrel::memory {

void MemoryControlBlock::Add(int start, int length) {
  if (length <= 0) return;
  start &= 0xFFFFF;
  length = std::min(length, kSlotWords - start);
  Word* d = mm_ ? mm_->SlotWords(index_) : nullptr;
  // A segment without memory still counts toward size_, so the segments after it keep their
  // positions.
  segs_.push_back(Segment{d ? d + start : nullptr, length, start, nullptr});
  size_ += length;
}

void MemoryControlBlock::AddExternal(std::shared_ptr<std::vector<Word>> words, int start) {
  if (!words || words->empty()) return;
  const int length = static_cast<int>(words->size());
  // The segment shares ownership of the array but also keeps a raw pointer to its data, so the
  // vector must not be resized after this.
  segs_.push_back(Segment{words->data(), length, start & 0xFFFFF, words});
  size_ += length;
}

void MemoryControlBlock::Write(int p, Word value) {
  if (p < 0 || p >= size_) return;
  for (const Segment& s : segs_) {
    // Turns p into a position inside its segment: with segments of 16 and 8 words, p = 20 becomes
    // 4 in the second.
    if (p >= s.length) {
      p -= s.length;
      continue;
    }
    const int offset = s.start + p;
    const Word old = s.data ? LoadWord(s.data[p]) : 0;
    // Page $C0 writes go ahead even when equal: the soft switches see them all.
    if (value == old && ((offset & 0xFFFFF) >> 8) != 0xC0) return;
    // In this mode the map does the store; the direct path below must do its own page marking and
    // logging.
    if (useMM_) {
      if (mm_) mm_->WriteInterpreterMemory(index_, offset, value);
      return;
    }
    if (s.data == nullptr) return;
    StoreWord(s.data[p], value);
    if (mm_) {
      if (PageWrites* w = mm_->PageWritesOf(index_)) w->Mark(static_cast<unsigned>(offset));
      mm_->LogMCBWrite(index_, offset, value, old);
    }
    return;
  }
}

std::vector<Word> MemoryControlBlock::ReadSlice(int from, int to) const {
  std::vector<Word> out;
  if (from < 0) from = 0;
  // A range past the end gives a shorter result, not one padded with zeros.
  const int end = std::min(to, size_);
  if (from >= size_ || end <= from) return out;
  out.reserve(static_cast<size_t>(end - from));
  for (int p = from; p < end; ++p) out.push_back(Read(p));
  return out;
}

// ---- byte views

std::shared_ptr<MemAmbrel> NewMemAmbrel(MemoryMap& mm, int slot, const MemoryControlBlock& mcb) {
  // The view gets its own copy of the block, pointing at the same words; segments added to mcb
  // later do not show in it.
  return std::make_shared<MemAmbrel>(&mm, slot, mcb, 0, mcb.Size() * 8);
}

std::uint8_t MemAmbrel::Get(int i) {
  if (i < 0 || i >= size_) return 0;
  const int b = base_ + i;
  const int w = b / 8;
  if (w >= mcb_.Size()) return 0;
  // With base 0, byte 10 is in word 1, shifted down by 16 bits.
  return static_cast<std::uint8_t>(mcb_.Read(w) >> ((b % 8) * 8));
}

void MemAmbrel::CopyOut(int from, int n, std::uint8_t* out) {
  int i = 0;
  while (i < n) {
    const int at = from + i;
    const int b = base_ + at;
    // Positions outside the view go one at a time through Get, which gives 0.
    if (at < 0 || at >= size_ || b < 0 || b / 8 >= mcb_.Size()) {
      out[i++] = Get(at);
      continue;
    }
    // One word read for each eight bytes, as Get takes them.
    const Word word = mcb_.Read(b / 8);
    if (b % 8 == 0 && n - i >= 8 && size_ - at >= 8) {
      // A whole word: one store of its eight bytes.
      for (int k = 0; k < 8; ++k) out[i + k] = static_cast<std::uint8_t>(word >> (k * 8));
      i += 8;
      continue;
    }
    // Handles a partial word at either end: 10 bytes from position 3 at base 0 take bytes 3..7 of
    // word 0, then bytes 0..4 of word 1.
    for (int k = b % 8; k < 8 && i < n && from + i < size_; ++k, ++i)
      out[i] = static_cast<std::uint8_t>(word >> (k * 8));
  }
}

void MemAmbrel::Set(int i, std::uint8_t v) {
  if (i < 0 || i >= size_) return;
  const int b = base_ + i;
  const int w = b / 8;
  const int shift = (b % 8) * 8;
  const Word old = w < mcb_.Size() ? mcb_.Read(w) : 0;
  // Replaces one byte and keeps the other seven: setting byte 1 of 0x1122 to 0xAB writes 0xAB22.
  // Threads setting bytes of the same word need a common lock, or one change can be lost.
  mcb_.Write(w, (old & ~(Word{0xFF} << shift)) | (Word{v} << shift));
}

std::shared_ptr<MemBytes> MemAmbrel::Slice(int from, int to) {
  if (to == -1) to = mcb_.Size() * 8 - base_;
  if (from < 0) from = 0;
  return std::make_shared<MemAmbrel>(mm_, slotid_, mcb_, base_ + from, std::max(0, to - from));
}

std::vector<std::uint8_t> MemAmbrel::ByteSlice(int from, int to) {
  if (to == -1) to = mcb_.Size() * 8 - base_;
  if (from < 0) from = 0;
  std::vector<std::uint8_t> out;
  // Get gives 0 past the view's end, so the result still has to - from bytes; MemByteSlice cuts it
  // short instead.
  for (int i = from; i < to; ++i) out.push_back(Get(i));
  return out;
}

void MemAmbrel::Write(int at, const std::vector<std::uint8_t>& bytes) {
  for (size_t k = 0; k < bytes.size(); ++k) {
    const int i = at + static_cast<int>(k);
    if (i >= size_) break;
    Set(i, bytes[k]);
  }
}

std::shared_ptr<MemByteSlice> NewMemByteSlice(std::vector<std::uint8_t> bytes) {
  return std::make_shared<MemByteSlice>(std::move(bytes));
}

void MemByteSlice::CopyOut(int from, int n, std::uint8_t* out) {
  for (int i = 0; i < n; ++i) {
    const int at = from + i;
    if (at >= 0 && at < len_) {
      // The stretch inside the slice in one copy, the rest as Get reads it.
      const int run = std::min(n - i, len_ - at);
      std::copy_n(data_->data() + off_ + at, run, out + i);
      // The loop's own ++i adds the last step of the run.
      i += run - 1;
    } else {
      out[i] = 0;
    }
  }
}

std::vector<std::uint8_t> MemByteSlice::ByteSlice(int from, int to) {
  if (to == -1) to = len_;
  if (from < 0) from = 0;
  to = std::min(to, len_);
  if (to <= from) return {};
  return std::vector<std::uint8_t>(data_->begin() + off_ + from, data_->begin() + off_ + to);
}

std::shared_ptr<MemBytes> MemByteSlice::Slice(int from, int to) {
  if (to == -1) to = len_;
  if (from < 0) from = 0;
  to = std::min(to, len_);
  // A start past the end gives an empty view, not a negative length: from 12 in a slice of 10
  // becomes 10.
  from = std::min(from, to);
  // Uses new because make_shared cannot reach the private constructor.
  return std::shared_ptr<MemByteSlice>(new MemByteSlice(data_, off_ + from, to - from));
}

void MemByteSlice::Write(int at, const std::vector<std::uint8_t>& bytes) {
  for (size_t k = 0; k < bytes.size(); ++k) {
    const int i = at + static_cast<int>(k);
    // Skips rather than stops, so later bytes still land: five bytes written at -2 store the last
    // three at 0..2.
    if (i < 0) continue;
    if (i >= len_) break;
    (*data_)[off_ + i] = bytes[k];
  }
}

}  // namespace ambrel::memory
