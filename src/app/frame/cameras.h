// Every slot's cameras and the window's two playfields. A slot has an OSD
// camera (on-screen display and overlays), a HUD camera (text layers,
// status lamps, the unified frame) and eight layer cameras (graphics
// layers and backdrops), all living in the slot's memory so that its
// programs move them; slot 0's exist from window creation, the others are
// made when first drawn. The playfields fit the 16:9 play rectangle into
// the window and carry the field of view and world extents every pass
// applies. Each frame the HUD camera mailbox of every slot is served.
//
// Render thread only, within the frame (the bus sync).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/screenmath/screenmath.h"
#include "pannory/camera3.h"

namespace ambrel::frame {

inline constexpr int kSlots = 10;
inline constexpr int kLayerCameras = 8;

struct Cameras {
  std::optional<pannory::PerspCamera> osd, hud;
  std::array<std::optional<pannory::PerspCamera>, kLayerCameras> layers;
};

// The built-in defaults of the OSD and HUD cameras and layer camera n.
pannory::CameraConfig OSDCameraDefaults();
pannory::CameraConfig HUDCameraDefaults();
pannory::CameraConfig LayerCameraDefaults(int n);

class SlotCameras {
 public:
  // Slot memory as a word run (the memory map's slot words in the program).
  using SlotMemory = std::function<types::WordBlockPtr(int slot)>;
  explicit SlotCameras(SlotMemory memory) : memory_(std::move(memory)) {}

  bool Has(int slot) const { return slot >= 0 && slot < kSlots && table_[slot].hud.has_value(); }
  // Makes (or re-makes, with the defaults written back) the slot's cameras.
  void InitCameraInSlot(int slot);
  Cameras& Of(int slot);  // made on first use
  // Slot 0's cameras afresh, then both playfields.
  void InitCameras(int w, int h);
  void CalcPlayfield(int w, int h);
  void CalcPlayfieldOSD(int w, int h);
  void SetSlotAspect(int slot, double aspect);
  // Applies a camera to the window through the main or the OSD playfield,
  // the picture moved by (xoff, yoff) play-rectangle widths and heights.
  void ApplyMain(video::GL& gl, pannory::PerspCamera& cam, double xoff, double yoff,
                 double scale) const {
    Apply(gl, cam, main, xoff, yoff, scale);
  }
  void ApplyOSD(video::GL& gl, pannory::PerspCamera& cam) const { Apply(gl, cam, osd, 0, 0, 1); }
  // The slot's layer camera n stands where it was made (position, angles
  // and zoom within 1% of its defaults, no move under way).
  bool DefaultView(int slot, int n);
  // Runs every slot's waiting HUD camera command and clears its code word.
  void CheckHUDCamera();

  screenmath::Playfield main, osd;
  int layerCameraIndex = 0;

 private:
  static void Apply(video::GL& gl, pannory::PerspCamera& cam, const screenmath::Playfield& pf,
                    double xoff, double yoff, double scale) {
    cam.ApplyWindow(gl, pf.Rect, xoff, yoff, pf.WorldX0, pf.WorldX1, pf.WorldY0, pf.WorldY1,
                    pf.Aspect, pf.VFOV, scale);
  }
  SlotMemory memory_;
  std::array<Cameras, kSlots> table_;
};

// The layer camera for a layer format: 1 for a cube, or for vectors outside
// pure-boot mode; else 0 (also when the slot shows no layer, format < 0).
int SelectedCameraIndex(int format, bool pureBoot);

}  // namespace ambrel::frame
