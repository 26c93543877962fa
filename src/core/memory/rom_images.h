// The read-only images of the process's ROM blocks: blocks whose images are
// word for word the same (the machines of one profile, built in several
// slots or again in one) hold one copy. An image lives as long as a block
// holds it.
//
// Driven by: MemoryBlock::InitROM, which takes its image from here while
// the block is read-only; a block made writable copies its image first
// (MemoryBlock::OwnROM), so no store reaches a shared one.
// Threads: any, under one lock; blocks are built rarely.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/memory/memorytypes.h"

namespace ambrel::memory {

class RomImages {
 public:
  // The image of `data` cut, or filled with zeros, to `size` words: one
  // already held when an equal one is, else a new one.
  std::shared_ptr<std::vector<Word>> Get(const std::vector<Word>& data, std::size_t size);

 private:
  std::mutex mu_;
  std::unordered_multimap<std::uint64_t, std::weak_ptr<std::vector<Word>>> images_;
};

}  // namespace ambrel::memory
