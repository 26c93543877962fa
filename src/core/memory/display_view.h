// What a slot shows around and over its picture, as soft registers hold
// it: the backdrop image and its position, the overlay, the light levels,
// the video tint, the background colour and the drive lights. A view is the
// map's reference only (`DisplayView(mm).IntGetBackdrop(slot)`); the
// renderer reads the same words.
#pragma once

#include <array>
#include <string>

#include "core/memory/memorymap.h"

namespace ambrel::memory {

class DisplayView {
 public:
  explicit DisplayView(MemoryMap& mm) : mm_(mm) {}

  // Light levels are clamped to 0..5 and stored silently.
  void IntSetDiffuseLevel(int slot, double v);
  float IntGetDiffuseLevel(int slot);
  void IntSetAmbientLevel(int slot, double v);
  float IntGetAmbientLevel(int slot);
  void IntSetOverlay(int slot, const std::string& path);
  std::string IntGetOverlay(int slot);
  void IntSetBackdropPos(int slot, double x, double y, double z);
  std::array<double, 3> IntGetBackdropPos(int slot);
  struct Backdrop {
    bool ok = false;
    std::string path;
    int camera = 0;
    bool follow = false;
    float opacity = 0, zoom = 0, zoomFactor = 0;
  };
  // Marks the backdrop as new for the renderer, which clears the mark.
  void IntSetBackdrop(int slot, const std::string& path, int camera, bool follow, double opacity,
                      double zoom, double zoomFactor);
  Backdrop IntGetBackdrop(int slot);
  bool IntGetBackdropIsNew(int slot);
  void IntClearBackdropIsNew(int slot);
  void IntSetVideoTint(int slot, Word tint);
  Word IntGetVideoTint(int slot);
  void IntSetVideoTintRGBA(int slot, int r, int g, int b, int a);
  std::array<int, 4> IntGetVideoTintRGBA(int slot);  // zeros unless an RGBA tint is set
  void SetBGColor(int slot, int r, int g, int b, int a);
  std::array<int, 4> GetBGColor(int slot);
  void IntSetLED0(int slot, Word v);
  Word IntGetLED0(int slot);
  void IntSetLED1(int slot, Word v);
  Word IntGetLED1(int slot);

 private:
  void SetLevel(int slot, int off, double v);
  float Level(int slot, int off);

  MemoryMap& mm_;
};

}  // namespace ambrel::memory
