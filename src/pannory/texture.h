// Textures of the window's whole-screen pictures (splash, backdrops,
// overlays, the unified frame) are the video layers' `Texture`; pictures
// from outside are decoded within the driver's texture size (video/mesh.h).
#pragma once

#include "accelimage/image.h"
#include "video/gl.h"
#include "video/mesh.h"

namespace ambrel::pannory {

using video::NewTextureBlank;
using video::NewTextureFromBytes;
using video::SetSourceSame;
using video::Texture;

Texture NewTextureFromRGBA(video::GL& gl, const accelimage::ImageRGBA& img);

}  // namespace ambrel::pannory
