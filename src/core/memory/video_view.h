// A slot's video state as soft registers hold it: the render mode of each
// picture kind, voxel depth, alternate characters, pixel size, the layer
// state words, and the process's video lock (held while a frame is drawn).
// A view is the map's reference only (`VideoView(mm).IntSetHGRRender(slot,
// mode)`); the renderer reads the same words.
#pragma once

#include "core/memory/memorymap.h"

namespace ambrel::memory {

class VideoView {
 public:
  explicit VideoView(MemoryMap& mm) : mm_(mm) {}

  void LockForVideo(bool on) { mm_.lockedVideo_ = on; }
  bool IsLockedForVideo() const { return mm_.lockedVideo_; }

  void IntSetVoxelDepth(int slot, Word v);
  Word IntGetVoxelDepth(int slot);
  void IntSetSpectrumRender(int slot, Word v);
  void IntSetSHRRender(int slot, Word v);
  void IntSetGRRender(int slot, Word v);
  Word IntGetGRRender(int slot);
  void IntSetHGRRender(int slot, Word v);
  Word IntGetHGRRender(int slot);
  void IntSetDHGRRender(int slot, Word v);
  Word IntGetDHGRRender(int slot);
  void IntSetAltChars(int slot, Word v);
  bool IntGetAltChars(int slot);
  void SetPixelSize(int slot, Word v);
  // The layer state is stored silently: it is never logged nor mirrored.
  void IntSetLayerState(int slot, Word v);
  Word IntGetLayerState(int slot);
  void IntSetLayerForceState(int slot, Word v);
  Word IntGetLayerForceState(int slot);

 private:
  MemoryMap& mm_;
};

}  // namespace ambrel::memory
