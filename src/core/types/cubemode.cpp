/*
 * Draws voxels into a packed list in a word buffer, with a hash index from point to slot and an
 * in-use table kept beside it. Plot checks the range and PlotPoint then recolours, frees or fills
 * a slot, changing buffer, index and table together. Render publishes the top slot and raises the
 * redraw flag. Lines are cut to the cube if needed and walked point by point through Plot. GetMap
 * reads the voxels back from the buffer alone and lowers the flag.
 */
#include "core/types/cubemode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace ambrel::types {

// Needs a table that has entries and at least one empty one, or the walk would not end. Find and
// Erase return early at count 0, and Put grows the table first. The mask works because sizes are
// powers of two.
std::size_t VoxelIndex::Probe(std::uint32_t key) const {
  const std::size_t mask = table_.size() - 1;
  std::size_t i = Home(key);
  while (table_[i].key != kEmpty && table_[i].key != key) i = (i + 1) & mask;
  return i;
}

int VoxelIndex::Find(std::uint32_t key) const {
  if (count_ == 0) return -1;
  const Entry& e = table_[Probe(key)];
  return e.key == key ? e.slot : -1;
}

// An existing key gets the new slot without being counted again. With 1024 entries, a Put at count
// 512 grows the table, since 513 * 2 exceeds 1024.
void VoxelIndex::Put(std::uint32_t key, int slot) {
  // At most half full, so every run ends at an empty entry.
  if ((count_ + 1) * 2 > table_.size()) Grow();
  Entry& e = table_[Probe(key)];
  if (e.key == kEmpty) ++count_;
  e = {key, slot};
}

void VoxelIndex::Erase(std::uint32_t key) {
  if (count_ == 0) return;
  const std::size_t mask = table_.size() - 1;
  std::size_t hole = Probe(key);
  if (table_[hole].key != key) return;
  --count_;
  // Entries after the hole that would no longer be reached from their home
  // move back into it.
  for (std::size_t j = (hole + 1) & mask; table_[j].key != kEmpty; j = (j + 1) & mask) {
    const std::size_t home = Home(table_[j].key);
    // An entry may stay if its home lies after the hole and up to j, going round the end. With
    // hole 5 and j 7, home 6 stays and home 5 moves. With hole 1022 and j 1 in 1024 entries, homes
    // 1023, 0 and 1 stay.
    const bool reachable = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (reachable) continue;
    table_[hole] = table_[j];
    // The moved entry leaves a new hole, which the rest of the run must be checked against.
    hole = j;
  }
  table_[hole] = Entry{};
}

void VoxelIndex::Clear() {
  std::fill(table_.begin(), table_.end(), Entry{});
  count_ = 0;
}

void VoxelIndex::Grow() {
  std::vector<Entry> old = std::move(table_);
  const std::size_t size = std::max<std::size_t>(1024, old.size() * 2);
  table_.assign(size, Entry{});
  // The shift leaves as many top bits of the 32-bit product as the index needs: 1024 entries give
  // 22, so Home yields 0..1023.
  shift_ = 32;
  for (std::size_t s = size; s > 1; s >>= 1) --shift_;
  // Put counts the entries again as it reinserts them.
  count_ = 0;
  for (const Entry& e : old)
    if (e.key != kEmpty) Put(e.key, e.slot);
}

CubeScreen::CubeScreen(std::int64_t base, std::int64_t size, WordBlockPtr block)
    : baseAddr(base), bufferSize(size), buffer(std::move(block)), usedAddress(kCubeSlots) {
  Clear();
}

int CubeScreen::Slots() const {
  // Two header words, then two voxels per word: a 10-word block has 16 slots, and a block shorter
  // than the header has none.
  std::int64_t n = (buffer->Size() - 2) * 2;
  return static_cast<int>(n < 0 ? 0 : n > kCubeSlots ? kCubeSlots : n);
}

std::tuple<int, int, int, int> CubeScreen::ColorAtIndex(int slot) const {
  // Slot 3 lies in word 3, low half. Slots outside the block read as all zeros.
  if (slot < 0 || 2 + slot / 2 >= buffer->Size()) return {0, 0, 0, 0};
  std::uint64_t w = buffer->Read(2 + slot / 2);
  std::uint32_t v = static_cast<std::uint32_t>(slot % 2 == 0 ? w >> 32 : w);
  return {static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF),
          static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
}

void CubeScreen::SetColorAtIndex(int slot, int x, int y, int z, int colour) {
  if (slot < 0) return;
  // x is widened before the shift so that values from 128 up do not reach a sign bit. Point (1, 2,
  // 3) in colour 4 packs to 0x01020304.
  std::uint64_t v = (std::uint64_t(x & 0xFF) << 24) | ((y & 0xFF) << 16) | ((z & 0xFF) << 8) |
                    (colour & 0xFF);
  std::uint64_t w = buffer->Read(2 + slot / 2);
  // Replaces one half and keeps the neighbouring slot in the other.
  w = slot % 2 == 0 ? (w & 0xFFFFFFFFull) | (v << 32) : (w & 0xFFFFFFFF00000000ull) | v;
  buffer->Write(2 + slot / 2, w);
}

int CubeScreen::ColorAt(int x, int y, int z) const {
  if (x < 0 || x > 255 || y < 0 || y > 255 || z < 0 || z > 255) return 0;
  const int s = cubeAddress.Find(VoxelIndex::Key(x, y, z));
  return s < 0 ? 0 : std::get<3>(ColorAtIndex(s));
}

void CubeScreen::Clear() {
  cubeAddress.Clear();
  usedAddress.assign(kCubeSlots, false);
  earliestFree = 0;
  maxUsed = 0;
  // Slot 0 must be emptied because GetMap reads it even when the top slot is 0. Higher slots keep
  // old words, but these lie beyond the top slot.
  SetColorAtIndex(0, 0, 0, 0, 0);
  Render();
}

void CubeScreen::Render() {
  buffer->Write(0, static_cast<std::uint64_t>(maxUsed));
  buffer->Write(1, 1);
}

void CubeScreen::PlotPoint(int x, int y, int z, int colour) {
  const std::uint32_t p = VoxelIndex::Key(x, y, z);
  colour &= 0xFF;
  if (const int s = cubeAddress.Find(p); s >= 0) {
    // Freeing writes colour 0, so GetMap skips the slot. The top mark drops by at most one and may
    // rest on an empty slot: after filling 0, 1 and 2, erasing 1 and then 2 leaves it at 1.
    if (colour == nullcolor) {
      cubeAddress.Erase(p);
      SetColorAtIndex(s, x, y, z, 0);
      usedAddress[static_cast<std::size_t>(s)] = false;
      if (s < earliestFree)
        earliestFree = s;
      else if (s == maxUsed && maxUsed > 0)
        --maxUsed;
    } else {
      SetColorAtIndex(s, x, y, z, colour);
    }
  } else if (colour != nullcolor) {
    // No slot below earliestFree is free, so the scan can start there and low slots are reused
    // first.
    int slots = Slots();
    while (earliestFree < slots && usedAddress[static_cast<std::size_t>(earliestFree)]) ++earliestFree;
    if (earliestFree >= slots) return;  // full: nothing written
    int s = earliestFree;
    SetColorAtIndex(s, x, y, z, colour);
    usedAddress[static_cast<std::size_t>(s)] = true;
    cubeAddress.Put(p, s);
    if (s > maxUsed) maxUsed = s;
  }
  Render();
}

void CubeScreen::Plot(int x, int y, int z, int colour) {
  // Checked before the key is made, because Key keeps only eight bits and x 256 would land on x 0.
  if (x < 0 || x > 255 || y < 0 || y > 255 || z < 0 || z > 255) {
    Render();
    return;
  }
  PlotPoint(x, y, z, colour);
}

std::vector<CubePointColor> CubeScreen::GetMap() {
  // The top slot is taken from the buffer, and the loop also stops at Slots() in case that word is
  // too large for the block.
  maxUsed = static_cast<int>(buffer->Read(0) & 0x7FFFFFFF);
  std::vector<CubePointColor> out;
  for (int s = 0; s <= maxUsed && s < Slots(); ++s) {
    auto [x, y, z, c] = ColorAtIndex(s);
    if (c != 0)
      out.push_back({{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                      static_cast<std::uint8_t>(z)},
                     static_cast<std::uint8_t>(c)});
  }
  buffer->Write(1, 0);
  return out;
}

namespace {

// Cuts the segment to the cube (0..255 on each axis), so that a walk never
// steps through points it would skip; false when no part lies inside.
bool ClipToCube(std::array<double, 3>& a, std::array<double, 3>& b) {
  // The part kept is a + t * (b - a) for t0 <= t <= t1, narrowed axis by axis. For x from -255 to
  // 255, t0 becomes 0.5 and the cut line starts at x 0.
  double t0 = 0, t1 = 1;
  for (int i = 0; i < 3; ++i) {
    const double d = b[i] - a[i];
    if (!std::isfinite(a[i]) || !std::isfinite(b[i])) return false;
    // A line parallel to this pair of faces is either between them or outside; dividing by d would
    // fail.
    if (d == 0) {
      if (a[i] < 0 || a[i] > 255) return false;
      continue;
    }
    double lo = (0 - a[i]) / d, hi = (255 - a[i]) / d;
    if (lo > hi) std::swap(lo, hi);
    t0 = std::max(t0, lo);
    t1 = std::min(t1, hi);
    if (t0 > t1) return false;
  }
  // Both ends are computed from the uncut start, which the loop overwrites.
  const std::array<double, 3> from = a;
  for (int i = 0; i < 3; ++i) {
    const double d = b[i] - from[i];
    a[i] = std::clamp(std::round(from[i] + t0 * d), 0.0, 255.0);
    b[i] = std::clamp(std::round(from[i] + t1 * d), 0.0, 255.0);
  }
  return true;
}

// False for a NaN coordinate, which sends the line to ClipToCube to be rejected before any
// conversion to int.
bool InCube(const std::array<double, 3>& p) {
  return p[0] >= 0 && p[0] <= 255 && p[1] >= 0 && p[1] <= 255 && p[2] >= 0 && p[2] <= 255;
}

}  // namespace

void CubeScreen::Line3d(double x1, double y1, double z1, double x2, double y2, double z2,
                        int colour) {
  std::array<double, 3> a{x1, y1, z1}, b{x2, y2, z2};
  // A line inside the cube is walked as given; one that leaves it is cut
  // first.
  if ((InCube(a) && InCube(b)) || ClipToCube(a, b))
    Bresenham3D(static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]),
                static_cast<int>(b[0]), static_cast<int>(b[1]), static_cast<int>(b[2]), colour);
  Render();
}

void CubeScreen::Bresenham3D(int x1, int y1, int z1, int x2, int y2, int z2, int colour) {
  int p[3] = {x1, y1, z1};
  const int e[3] = {x2, y2, z2};
  int d[3], s[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = std::abs(e[i] - p[i]);
    s[i] = e[i] < p[i] ? -1 : 1;
  }
  // Ties go to x, then y. The driving axis moves every step, so no point along it is skipped.
  int a = d[0] >= d[1] && d[0] >= d[2] ? 0 : d[1] >= d[2] ? 1 : 2;  // driving axis
  int b = (a + 1) % 3, c = (a + 2) % 3;
  auto plot = [&] {
    if (p[0] >= 0 && p[0] <= 255 && p[1] >= 0 && p[1] <= 255 && p[2] >= 0 && p[2] <= 255)
      Plot(p[0], p[1], p[2], colour);
  };
  // Error terms are doubled to stay whole. From (0,0,0) to (4,2,0), e1 starts at 0 and the walk
  // gives (0,0), (1,0), (2,1), (3,1), (4,2) in x and y.
  long e1 = 2L * d[b] - d[a], e2 = 2L * d[c] - d[a];
  for (int i = 0; i < d[a]; ++i) {
    plot();
    p[a] += s[a];
    if (e1 > 0) {
      p[b] += s[b];
      e1 -= 2L * d[a];
    }
    if (e2 > 0) {
      p[c] += s[c];
      e2 -= 2L * d[a];
    }
    e1 += 2L * d[b];
    e2 += 2L * d[c];
  }
  // The loop stops before the end point, so it is plotted here; a line of zero length plots just
  // this one.
  plot();
  Render();
}

}  // namespace ambrel::types
