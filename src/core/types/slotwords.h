// The run of 64-bit slot words a display object works on. Every display
// structure (text buffer, bitmap page, descriptor, sprite area, camera,
// vector list, voxel cube) is a handle over such a run and keeps no copy of
// it: reads go to the words, writes go through the run's own write path
// (logged, mirrored and seen by listeners when the run belongs to a slot of
// the memory map). Positions count from 0 across the run; a read outside it
// gives 0 and a write outside it is dropped.
//
// `WordVector` is a plain in-process run, used where no slot memory stands
// behind a structure (tests, off-screen scratch pictures). Runs over slot
// memory are made by the memory map's adapter (`slotmemory.h`).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ambrel::types {

class WordBlock {
 public:
  virtual ~WordBlock() = default;
  virtual std::uint64_t Read(std::int64_t p) const = 0;
  virtual void Write(std::int64_t p, std::uint64_t value) = 0;
  virtual std::int64_t Size() const = 0;
  // The slot whose memory the run views (0 for runs without a slot).
  virtual int Slot() const { return 0; }
  // Writes a run of words as one change where the run supports it.
  virtual void BlockWrite(std::int64_t p, std::span<const std::uint64_t> words) {
    for (std::size_t i = 0; i < words.size(); ++i) Write(p + static_cast<std::int64_t>(i), words[i]);
  }
};

using WordBlockPtr = std::shared_ptr<WordBlock>;

class WordVector final : public WordBlock {
 public:
  explicit WordVector(std::size_t size, int slot = 0) : words_(size), slot_(slot) {}
  std::uint64_t Read(std::int64_t p) const override {
    return p >= 0 && p < Size() ? words_[static_cast<std::size_t>(p)] : 0;
  }
  void Write(std::int64_t p, std::uint64_t value) override {
    if (p >= 0 && p < Size()) words_[static_cast<std::size_t>(p)] = value;
  }
  std::int64_t Size() const override { return static_cast<std::int64_t>(words_.size()); }
  int Slot() const override { return slot_; }
  std::vector<std::uint64_t>& words() { return words_; }

 private:
  std::vector<std::uint64_t> words_;
  int slot_;
};

inline WordBlockPtr NewWordVector(std::size_t size, int slot = 0) {
  return std::make_shared<WordVector>(size, slot);
}

}  // namespace ambrel::types
