/*
 * Looks for an equal image by hash and then word for word, in a table of weak references that
 * keeps no image alive by itself.
 */
#include "core/memory/rom_images.h"

#include <algorithm>

namespace ambrel::memory {

namespace {
std::uint64_t Fnv1a(const std::vector<Word>& words) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const Word w : words) h = (h ^ w) * 0x100000001b3ull;
  return h ^ words.size();
}
}  // namespace

std::shared_ptr<std::vector<Word>> RomImages::Get(const std::vector<Word>& data,
                                                  std::size_t size) {
  std::vector<Word> image(size, 0);
  std::copy_n(data.begin(), std::min(size, data.size()), image.begin());
  const std::uint64_t h = Fnv1a(image);
  std::lock_guard<std::mutex> l(mu_);
  std::erase_if(images_, [](const auto& e) { return e.second.expired(); });
  // Equal hashes do not prove equal images, hence the full comparison. lock() can still fail here,
  // as a holder may let go without taking mu_.
  for (auto [it, end] = images_.equal_range(h); it != end; ++it)
    if (auto held = it->second.lock(); held && *held == image) return held;
  auto made = std::make_shared<std::vector<Word>>(std::move(image));
  images_.emplace(h, made);
  return made;
}

}  // namespace ambrel::memory
