// Meshes of the window are the video layers' meshes: a primitive with its
// vertices and optional normals, texture coordinates and colours, and the
// triangle and line-pair builders.
#pragma once

#include "video/mesh.h"

namespace ambrel::pannory {

using video::Mesh;
using video::NewMesh;

}  // namespace ambrel::pannory
