// The batch buffers of the window: the video layers' `MeshBuffer` (131,072
// vertices of one primitive, drawn when full or when the primitive
// changes, kept after a draw so unchanged geometry is sent again; a mesh
// larger than a batch is drawn on its own, never written past the batch)
// is the one batch type, and the render context's `batch` is the shared
// one. `MBOManager` keeps the batches one user fills.
#pragma once

#include <memory>
#include <vector>

#include "video/mesh.h"

namespace ambrel::pannory {

using MeshBufferObject = video::MeshBuffer;

struct MBOManager {
  std::vector<std::unique_ptr<MeshBufferObject>> blocks;
  int Count = 0;

  MeshBufferObject& Add(video::GL& gl) {
    blocks.push_back(std::make_unique<MeshBufferObject>(gl));
    Count = static_cast<int>(blocks.size());
    return *blocks.back();
  }
};

}  // namespace ambrel::pannory
