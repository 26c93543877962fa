// The in-process voxel set of a vector buffer, drawn as unit cube vectors
// centred on the buffer's 80 x 48 x 48 space.
#pragma once

#include <map>
#include <tuple>

namespace ambrel::types {

class VectorBuffer;

struct CubePos {
  int x = 0, y = 0, z = 0;
  auto operator<=>(const CubePos&) const = default;
};

class CubeMap {
 public:
  CubeMap(int w, int h, int d, VectorBuffer* vb) : maxwidth(w), maxheight(h), maxdepth(d), vb(vb) {}
  void Set(CubePos p, int colour) { cubes[p] = colour; }
  void Clear();
  void Render();

  std::map<CubePos, int> cubes;
  int maxwidth, maxheight, maxdepth;
  int nullcolor = 0;
  VectorBuffer* vb;
};

}  // namespace ambrel::types
