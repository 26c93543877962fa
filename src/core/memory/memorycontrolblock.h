// Segmented views of slot memory. A `MemoryControlBlock` strings together
// stretches of one slot's words (or a ROM's own array) and addresses them as
// one run from 0; text buffers, screens, cameras, sprites, drive state and
// device regions are all built on one, so their words stay in slot memory
// where freezes, recordings, sharing and the renderer see them.
//
// `MemBytes` is a byte view: `MemAmbrel` packs eight bytes into each word of
// a control block (byte 0 = bits 0..7), `MemByteSlice` wraps a byte array.
//
// Driven by: Add to build, Read/GetRef/Write/ReadSlice to use. Reads never
// fail (outside positions read 0). No lock is taken; the `mutex` is for
// owners that group several writes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/memory/memorytypes.h"

namespace ambrel::memory {

class MemoryControlBlock {
 public:
  MemoryControlBlock() = default;
  MemoryControlBlock(MemoryMap* mm, int slot, bool useMM) : mm_(mm), index_(slot), useMM_(useMM) {}

  // Appends a view of words [start, start + length) of the slot's array
  // (start taken mod 0x100000; a run past the end of the slot is cut). A slot
  // without memory gives a segment that reads 0 and ignores writes.
  void Add(int start, int length);
  // Appends a view of words that live outside slot memory (a ROM's array);
  // start is the slot offset reported for its first word.
  void AddExternal(std::shared_ptr<std::vector<Word>> words, int start);

  Word Read(int p) const {
    if (p < 0 || p >= size_) return 0;
    for (const Segment& s : segs_) {
      if (p < s.length) return s.data ? LoadWord(s.data[p]) : 0;
      p -= s.length;
    }
    return 0;
  }
  // The word at p, for direct access through LoadWord/StoreWord (no
  // logging), or nullptr out of range.
  Word* GetRef(int p) const {
    if (p < 0 || p >= size_) return nullptr;
    for (const Segment& s : segs_) {
      if (p < s.length) return s.data ? s.data + p : nullptr;
      p -= s.length;
    }
    return nullptr;
  }
  void Write(int p, Word value);
  std::vector<Word> ReadSlice(int from, int to) const;
  std::vector<Word> ReadSliceCopy(int from, int to) const { return ReadSlice(from, to); }

  MemoryMap* GetMM() const { return mm_; }
  int Size() const { return size_; }
  int Index() const { return index_; }
  bool UseMM() const { return useMM_; }
  void SetUseMM(bool on) { useMM_ = on; }
  int Segments() const { return static_cast<int>(segs_.size()); }
  // Slot offset (0..0xFFFFF) of the first word of segment i.
  int GStart(int i) const { return segs_[i].start; }
  int SegmentLength(int i) const { return segs_[i].length; }
  std::mutex& Mutex() const { return *mutex_; }

 private:
  struct Segment {
    Word* data = nullptr;
    int length = 0;
    int start = 0;
    std::shared_ptr<std::vector<Word>> keep;  // external storage
  };
  MemoryMap* mm_ = nullptr;
  int index_ = 0;
  bool useMM_ = false;
  int size_ = 0;
  std::vector<Segment> segs_;
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

inline MemoryControlBlock NewMemoryControlBlock(MemoryMap& mm, int slot, bool useMM) {
  return MemoryControlBlock(&mm, slot, useMM);
}

class MemBytes {
 public:
  virtual ~MemBytes() = default;
  virtual std::vector<std::uint8_t> ByteSlice(int from, int to) = 0;
  virtual std::vector<std::uint8_t> Bytes() = 0;
  virtual std::uint8_t Get(int i) = 0;
  // Bytes from, from + 1, ... into out[0 .. n) as Get reads them, without
  // a call per byte (a disk's track is copied this way on every head move).
  virtual void CopyOut(int from, int n, std::uint8_t* out) {
    for (int i = 0; i < n; ++i) out[i] = Get(from + i);
  }
  virtual int Len() = 0;
  virtual void Set(int i, std::uint8_t b) = 0;
  virtual std::shared_ptr<MemBytes> Slice(int from, int to) = 0;
  virtual void Write(int at, const std::vector<std::uint8_t>& bytes) = 0;
};

// Eight bytes a word over a control block, least significant byte first.
class MemAmbrel : public MemBytes {
 public:
  MemAmbrel(MemoryMap* mm, int slot, MemoryControlBlock mcb, int base, int size)
      : mm_(mm), slotid_(slot), base_(base), size_(size), mcb_(std::move(mcb)) {}
  std::vector<std::uint8_t> ByteSlice(int from, int to) override;
  std::vector<std::uint8_t> Bytes() override { return ByteSlice(0, -1); }
  std::uint8_t Get(int i) override;
  void CopyOut(int from, int n, std::uint8_t* out) override;
  int Len() override { return mcb_.Size() * 8 - base_; }
  void Set(int i, std::uint8_t b) override;
  std::shared_ptr<MemBytes> Slice(int from, int to) override;
  void Write(int at, const std::vector<std::uint8_t>& bytes) override;
  int Base() const { return base_; }
  int Size() const { return size_; }

 private:
  MemoryMap* mm_;
  int slotid_;
  int base_;
  int size_;
  MemoryControlBlock mcb_;
};
std::shared_ptr<MemAmbrel> NewMemAmbrel(MemoryMap& mm, int slot, const MemoryControlBlock& mcb);

// A byte array; slices share it.
class MemByteSlice : public MemBytes {
 public:
  explicit MemByteSlice(std::vector<std::uint8_t> bytes)
      : data_(std::make_shared<std::vector<std::uint8_t>>(std::move(bytes))),
        off_(0),
        len_(static_cast<int>(data_->size())) {}
  std::vector<std::uint8_t> ByteSlice(int from, int to) override;
  std::vector<std::uint8_t> Bytes() override { return ByteSlice(0, -1); }
  std::uint8_t Get(int i) override { return (i >= 0 && i < len_) ? (*data_)[off_ + i] : 0; }
  void CopyOut(int from, int n, std::uint8_t* out) override;
  int Len() override { return len_; }
  void Set(int i, std::uint8_t b) override {
    if (i >= 0 && i < len_) (*data_)[off_ + i] = b;
  }
  std::shared_ptr<MemBytes> Slice(int from, int to) override;
  void Write(int at, const std::vector<std::uint8_t>& bytes) override;

 private:
  MemByteSlice(std::shared_ptr<std::vector<std::uint8_t>> d, int off, int len)
      : data_(std::move(d)), off_(off), len_(len) {}
  std::shared_ptr<std::vector<std::uint8_t>> data_;
  int off_, len_;
};
std::shared_ptr<MemByteSlice> NewMemByteSlice(std::vector<std::uint8_t> bytes);

}  // namespace ambrel::memory
