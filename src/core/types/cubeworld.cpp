/*
 * Rebuilds a vector buffer's whole list from the voxel map, one cube vector per voxel, and writes
 * it to memory.
 */
#include "core/types/cubeworld.h"

#include "core/types/vectors.h"

namespace ambrel::types {

void CubeMap::Clear() {
  cubes.clear();
  Render();
}

void CubeMap::Render() {
  vb->Vectors.Clear();
  for (const auto& [p, c] : cubes) {
    // Centres x and turns y upward: with maxheight 48, y 0 becomes 23 and y 47 becomes -24.
    float v[] = {static_cast<float>(p.x - maxwidth / 2),
                 static_cast<float>(maxheight - p.y - maxheight / 2 - 1),
                 static_cast<float>(p.z),
                 1, 1, 1};
    vb->Vectors.Add(VT_CUBE, static_cast<std::uint64_t>(c), v);
  }
  vb->WriteToMemory();
}

}  // namespace ambrel::types
