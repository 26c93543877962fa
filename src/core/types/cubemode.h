// A voxel cube screen: coloured unit cubes in a 256 x 256 x 256 space kept
// as a compact list in slot memory. Word 0 is the highest slot in use,
// word 1 the redraw flag (1 after every change, 0 once the renderer has
// read the voxels), then two 32-bit voxel slots per word (even slots in
// the high half), each x << 24 | y << 16 | z << 8 | colour; colour 0 is an
// empty slot. The point-to-slot index and the in-use table live only in the
// object, so a plot costs one hashed probe and a short scan for a free slot.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "core/types/slotwords.h"

namespace ambrel::types {

struct CubePoint {
  std::uint8_t X = 0, Y = 0, Z = 0;
  auto operator<=>(const CubePoint&) const = default;
};

struct CubePointColor {
  CubePoint P;
  std::uint8_t C = 0;
  bool operator==(const CubePointColor&) const = default;
};

inline constexpr int kCubeSlots = 131068;

// Voxel points (x << 16 | y << 8 | z) to their slots: open addressing with
// linear probing, so a look-up is a probe or two and only growing the table
// allocates.
class VoxelIndex {
 public:
  static std::uint32_t Key(int x, int y, int z) {
    return static_cast<std::uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | (z & 0xFF));
  }
  // The point's slot, -1 when it has none.
  int Find(std::uint32_t key) const;
  void Put(std::uint32_t key, int slot);
  void Erase(std::uint32_t key);
  void Clear();
  std::size_t Count() const { return count_; }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  struct Entry {
    std::uint32_t key = kEmpty;
    int slot = 0;
  };
  std::size_t Home(std::uint32_t key) const { return (key * 2654435769u) >> shift_; }
  std::size_t Probe(std::uint32_t key) const;  // the key's entry or the empty one ending its run
  void Grow();
  std::vector<Entry> table_;
  std::size_t count_ = 0;
  int shift_ = 32;
};

class CubeScreen {
 public:
  CubeScreen(std::int64_t base, std::int64_t size, WordBlockPtr block);

  void Plot(int x, int y, int z, int colour);
  int ColorAt(int x, int y, int z) const;
  std::tuple<int, int, int, int> ColorAtIndex(int slot) const;
  void SetColorAtIndex(int slot, int x, int y, int z, int colour);
  void Clear();
  void Render();
  std::uint64_t Size() const { return buffer->Read(0); }
  std::vector<CubePointColor> GetMap();
  void Line3d(double x1, double y1, double z1, double x2, double y2, double z2, int colour);
  void Bresenham3D(int x1, int y1, int z1, int x2, int y2, int z2, int colour);

  std::int64_t baseAddr, bufferSize;
  int nullcolor = 0;
  WordBlockPtr buffer;

 private:
  int Slots() const;
  void PlotPoint(int x, int y, int z, int colour);
  VoxelIndex cubeAddress;
  std::vector<bool> usedAddress;
  int earliestFree = 0;
  int maxUsed = 0;
};

}  // namespace ambrel::types
