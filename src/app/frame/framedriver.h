// One drawn frame of the window, in its fixed order, and the machines'
// side of the frame loop. `OnCreateWindow` sets up the GL state, the two
// lights, slot 0's cameras and the playfields, the layer tables and the
// status lamps; the program then installs `OnVideoSync` as the bus's
// video-sync hook. `OnRenderWindow` runs under the bus sync lock:
//
//   window requests; the splash (and nothing else) while the machines are
//   built; nothing while the slot host does not exist; a camera reset
//   frame after a crash; the per-frame checks (input, backdrop and
//   overlay, controllers, HUD camera mailbox, render modes, voxel depth,
//   tint, dirty layers); the selected slot's text layers, backdrop and
//   graphics layers (an interpreter's slot), or for a machine-mode slot its
//   beam renderer's frame (its full-screen tool's text, or its super
//   hi-res screen, instead when they are up); the status lamps, the
//   overlays and the on-screen display; last the screenshots.
//
// Every screenshot request is answered at the end of whichever frame is
// drawn, the splash and waiting frames included.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "app/frame/cameras.h"
#include "app/frame/framehost.h"
#include "app/frame/layerpasses.h"
#include "app/frame/pictures.h"
#include "app/frame/statusleds.h"
#include "app/screenshot/screenshot.h"
#include "core/memory/memorymap.h"
#include "pannory/light.h"
#include "video/context.h"

namespace ambrel::frame {

class FrameDriver {
 public:
  FrameDriver(video::RenderContext& ctx, memory::MemoryMap& mm, FrameHost& host,
              Pictures::Reader files, Pictures::Reader assets);

  void OnCreateWindow(video::LED::AssetReader lampAssets = {});
  void OnVideoSync();
  void OnRenderWindow();
  void OnDestroyWindow() { host_.WindowClosed(); }
  // Pointer modes 2 and 3 (the two stick modes) capture the cursor.
  static bool CaptureCursor(int mouseMode) { return mouseMode == 2 || mouseMode == 3; }

  // Set by other tasks, served by the next frame.
  std::atomic<bool> cameraResetRequest{false}, snapRequest{false};
  screenshot::ScreenshotRequests screenshots;
  std::atomic<std::int64_t> syncCount{0};
  // Where the user's snaps go, and the result of each (the key handler
  // prints it); the clock of their names.
  std::function<Result<std::string>()> snapFolder = screenshot::ScreenshotFolder;
  std::function<void(const Result<std::string>&)> onSnap;
  std::function<std::time_t()> now = [] { return std::time(nullptr); };

  SlotCameras cameras;
  SlotLayers layers;
  Pictures pictures;
  StatusLEDs leds;
  pannory::LightSource light0, light1;

  video::RenderContext& Context() { return ctx_; }

  // Saves the whole frame buffer into the snap folder.
  Result<std::string> SnapLayers();

 private:
  // The slot shows something only its layers draw: a render style, tint
  // or voxel depth of its own, a backdrop, a moved layer camera or a text
  // selection (drawn into the text layer). A machine-mode slot is then
  // drawn from its layers, not its beam frame.
  bool LayersOnlyLook(int slot);
  // Tells the slots' renderers which one the window shows (`beam`: the
  // selected slot is drawn from its beam), so no other composes frames.
  // False while a slot shown again has published nothing since it was
  // hidden: its picture is one from before, and its layers, kept up to
  // date meanwhile, draw it until a new one comes (a few frames at most).
  bool ShowBeam(int sel, bool beam);
  void FrameState();
  void SetKnobs(int slot);
  void Finish();

  video::RenderContext& ctx_;
  memory::MemoryMap& mm_;
  FrameHost& host_;
  // What the renderers were told (they start shown), the picture count of
  // each slot when it was last hidden and the frames left to wait.
  std::array<bool, kSlots> beamShown_ = [] {
    std::array<bool, kSlots> a{};
    a.fill(true);
    return a;
  }();
  std::array<std::uint64_t, kSlots> hiddenCount_{};
  int beamWait_ = 0;
};

}  // namespace ambrel::frame
