/*
 * Dims odd scan lines, hands out text fonts that are loaded once under a lock, and reads files by
 * folder and name.
 */
#include "video/context.h"

#include "files/files.h"
#include <cmath>

namespace ambrel::video {

accelimage::RGBA ScanLineFilter::Apply(int, int y, accelimage::RGBA c, const void* self) {
  const auto* s = static_cast<const ScanLineFilter*>(self);
  // At intensity 0.88 an alpha of 255 on an odd row becomes floor(224.4) = 224.
  if (y % 2 == 1 && !s->disabled) c.A = static_cast<std::uint8_t>(std::floor(c.A * s->intensity));
  return c;
}

std::shared_ptr<const font::DecalFont> FontTable::Named(
    std::shared_ptr<const font::DecalFont>& cache, const std::string& path) {
  std::lock_guard l(mu_);
  if (!cache) {
    auto f = load_ ? load_(path) : font::LoadFromFile(path);
    // Throwing leaves the cache empty, so the next call tries the load again.
    if (!f) throw Failure(f.error());
    cache = *f;
  }
  return cache;
}

std::shared_ptr<const font::DecalFont> FontTable::Slot(int slot) {
  {
    // The lock ends with this block because `Named` takes the same non-recursive mutex.
    std::lock_guard l(mu_);
    if (slot >= 0 && slot < kSlots && slots_[slot]) return slots_[slot];
  }
  return Named(apple_, "fonts/appleiifont.yaml");
}

void FontTable::SetSlot(int slot, std::shared_ptr<const font::DecalFont> f) {
  std::lock_guard l(mu_);
  if (slot >= 0 && slot < kSlots) slots_[slot] = std::move(f);
}

Result<std::vector<std::uint8_t>> ReadThroughFiles(const std::string& path) {
  const auto cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut);
  // For a/b/c.png the folder is a/b and the name c.png.
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  auto r = files::Files().ReadBytesViaProvider(folder, name);
  if (r.error) return r.error;
  return r.record.Content;
}

}  // namespace ambrel::video
