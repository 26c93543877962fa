/*
 * Uploads an RGBA image and returns the texture with the image's size.
 */
#include "pannory/texture.h"

namespace ambrel::pannory {

Texture NewTextureFromRGBA(video::GL& gl, const accelimage::ImageRGBA& img) {
  return {gl.CreateTexture(img.Width, img.Height, img.Pix.data()), img.Width, img.Height};
}

}  // namespace ambrel::pannory
