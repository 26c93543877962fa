// A slot's camera selection registers: which camera the slot shows
// (OCameraView) and the camera configuration word (OCameraConfigure). The
// cameras' own words are reached through their descriptors; a view is the
// map's reference only (`CameraView(mm).GetCameraView(slot)`).
#pragma once

#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"

namespace ambrel::memory {

class CameraView {
 public:
  explicit CameraView(MemoryMap& mm) : mm_(mm) {}

  void SetCameraView(int slot, Word v) { mm_.WriteGlobal(slot, OCameraView, v); }
  Word GetCameraView(int slot) { return mm_.ReadGlobal(slot, OCameraView); }
  void SetCameraConfigure(int slot, Word v) { mm_.WriteGlobal(slot, OCameraConfigure, v); }
  Word GetCameraConfigure(int slot) { return mm_.ReadInterpreterMemory(slot, OCameraConfigure); }

 private:
  MemoryMap& mm_;
};

}  // namespace ambrel::memory
