/*
 * Decides for each frame whether the selected slot is drawn from its beam renderer or from its
 * layers, then runs the camera, layer, picture and lamp passes in order. The choice goes into
 * ctx_.switches.Unified before the checks and the drawing that depend on it. Requests from other
 * tasks wait in atomics or the screenshot queue until OnRenderWindow takes them up. Each way out
 * of OnRenderWindow goes through Finish, so a new early return must call it too.
 */
#include "app/frame/framedriver.h"

#include <algorithm>
#include <bit>

#include "core/memory/display_view.h"
#include "core/memory/softregisters.h"
#include "core/memory/video_view.h"
#include "core/settings/render_switches.h"
#include "core/types/slotmemory.h"
#include "fmt/console.h"

namespace ambrel::frame {

namespace {
constexpr std::array<float, 4> kLightPos{699.84f, 480.0f, 20496.0f, 0.0f};
}  // namespace

// The cameras are declared ahead of the layers and pictures in the class, because both are
// constructed with a reference to them.
FrameDriver::FrameDriver(video::RenderContext& ctx, memory::MemoryMap& mm, FrameHost& host,
                         Pictures::Reader files, Pictures::Reader assets)
    : cameras([&mm](int slot) { return types::NewSlotWords(mm, slot); }),
      layers(ctx, mm, cameras, host),
      pictures(ctx, mm, cameras, host, std::move(files), std::move(assets)),
      leds(ctx, mm, host),
      ctx_(ctx),
      mm_(mm),
      host_(host) {
  light0 = pannory::NewLightSource(0, {0, 0, 0, 1}, {0.8f, 0.8f, 0.8f, 1}, kLightPos);
  light1 = pannory::NewLightSource(1, {0, 0, 0, 1}, {1, 1, 1, 1}, kLightPos);
  // The layers keep a pointer into this object, so light0 must live as long as they use it.
  layers.light = &light0;
}

void FrameDriver::OnCreateWindow(video::LED::AssetReader lampAssets) {
  const auto win = host_.WindowSize();
  // On the first call slot 0 has no cameras yet; InitCameras below computes the playfield again
  // with them.
  cameras.CalcPlayfield(win[0], win[1]);
  video::GL& gl = ctx_.gl;
  gl.Enable(video::Cap::DepthTest);
  gl.Enable(video::Cap::Lighting);
  gl.ClearColor(0, 0, 0, 0);
  gl.ClearDepth(1);
  gl.SetDepthFunc(video::DepthFunc::Less);
  gl.Enable(video::Cap::Blend);
  light0.On(gl);
  light1.On(gl);
  fmt::Printf("before init cameras\n");
  cameras.InitCameras(win[0], win[1]);
  fmt::Printf("after init cameras\n");
  fmt::Printf("before init layers\n");
  layers.InitLayerPointers();
  fmt::Printf("after init layers\n");
  leds.InitLED(std::move(lampAssets));
}

void FrameDriver::OnVideoSync() {
  layers.UpdateTextLayers();
  layers.UpdateGraphicsLayers();
  // Relaxed order makes only the count itself dependable: a reader on another thread must not take
  // it as a sign that the layer updates are visible.
  syncCount.fetch_add(1, std::memory_order_relaxed);
}

Result<std::string> FrameDriver::SnapLayers() {
  auto folder = snapFolder();
  // Without a folder the error is returned before any pixels are read, and Finish still hands it
  // to onSnap.
  if (!folder) return folder.error();
  const auto fb = host_.FramebufferSize();
  return screenshot::SnapLayers(ctx_.gl, fb[0], fb[1], *folder, now());
}

void FrameDriver::Finish() {
  // The exchange clears the flag as it reads it, so a request set during the save is kept for the
  // next frame. When the flag was set, the host is not asked in this frame.
  if (snapRequest.exchange(false) || host_.TakeSnapRequest()) {
    auto r = SnapLayers();
    if (onSnap) onSnap(r);
  }
  screenshots.Serve([this]() -> Result<screenshot::Bytes> {
    const auto fb = host_.FramebufferSize();
    return screenshot::ScreenShotPNGBytes(ctx_.gl, 0, 0, fb[0], fb[1]);
  });
}

void FrameDriver::SetKnobs(int slot) {
  // The word holds the bits of a double. A slot without memory gives 0, and the rest is held
  // between 0 and 5: 7.5 becomes 5, -1 becomes 0 and 2.5 stays.
  auto knob = [&](int word) {
    if (!mm_.HasMemory(slot)) return 0.0f;
    const float v = static_cast<float>(std::bit_cast<double>(mm_.ReadInterpreterMemory(slot, word)));
    // The negated test also catches NaN, for which v <= 0 would be false.
    if (!(v > 0)) return 0.0f;
    return std::min(v, 5.0f);
  };
  light0.AmbientKnob = knob(memory::OAmbientLevel);
  light0.Update(ctx_.gl);
  light0.DiffuseKnob = knob(memory::ODiffuseLevel);
  light0.Update(ctx_.gl);
}

void FrameDriver::FrameState() {
  video::GL& gl = ctx_.gl;
  const auto bg = host_.ClearColour();
  gl.ClearColor(bg[0] / 255.0f, bg[1] / 255.0f, bg[2] / 255.0f, 1);
  gl.ClearDepth(1);
  gl.SmoothShadingNicest();
  gl.Enable(video::Cap::Blend);
  gl.Enable(video::Cap::DepthTest);
  gl.SetDepthFunc(video::DepthFunc::LessEqual);
  // The clear uses the colour and depth set above, so it has to follow them.
  gl.Clear(true, true);
  gl.AlphaFunc(0.3f);
  gl.Color4f(1, 1, 1, 1);
  const auto fb = host_.FramebufferSize();
  gl.Viewport(0, 0, fb[0], fb[1]);
}

bool FrameDriver::LayersOnlyLook(int slot) {
  if (!layers.DefaultLook(slot) || layers.Selecting(slot)) return true;
  const auto b = memory::DisplayView(mm_).IntGetBackdrop(slot);
  // An empty path means no backdrop, even if the registers read back well.
  if (b.ok && !b.path.empty()) return true;
  // Looks at the camera chosen for this frame, so layerCameraIndex must be up to date before this
  // is called.
  return !cameras.DefaultView(slot, cameras.layerCameraIndex);
}

bool FrameDriver::ShowBeam(int sel, bool beam) {
  constexpr int kWaitFrames = 4;
  // With a full-screen tool up, shown is false but beam is still returned. Unified then stays set,
  // and OnRenderWindow reaches its branch that draws the text layers alone.
  const bool shown = beam && !host_.DisableMetaMode(sel);
  for (int s = 0; s < kSlots; ++s) {
    const bool on = shown && s == sel;
    // Renderers hear of changes only. As beamShown_ starts out true, the first frame tells every
    // slot that is not shown to stop.
    if (on == beamShown_[static_cast<std::size_t>(s)]) continue;
    beamShown_[static_cast<std::size_t>(s)] = on;
    host_.ShowBeam(s, on);
    // Hiding a slot records its count; showing it again compares. Hidden at 7 and still at 7, it
    // starts a wait of four frames; a count of 0 means nothing was ever published, so there is no
    // old picture to avoid.
    const std::uint64_t count = host_.UnifiedFrameCount(s);
    if (!on)
      hiddenCount_[static_cast<std::size_t>(s)] = count;
    else if (count != 0 && count == hiddenCount_[static_cast<std::size_t>(s)])
      beamWait_ = kWaitFrames;
  }
  if (!shown || beamWait_ == 0) return beam;
  if (host_.UnifiedFrameCount(sel) != hiddenCount_[static_cast<std::size_t>(sel)]) {
    beamWait_ = 0;
    return true;
  }
  // The wait runs 4, 3, 2, 1 with the layers drawing; on the fifth frame it is 0 and the beam is
  // used even without a new picture. A count of 8 in the meantime ends it at once.
  --beamWait_;
  return false;
}

void FrameDriver::OnRenderWindow() {
  video::GL& gl = ctx_.gl;
  host_.DrainWindowRequests();
  if (host_.Splash()) {
    pictures.DrawSplash();
    Finish();
    return;
  }
  pictures.ReleaseSplash();
  if (!host_.HostReady()) {
    Finish();
    return;
  }
  const int sel = host_.SelectedSlot();
  {
    // Has to come before ShowBeam's arguments are worked out, since LayersOnlyLook tests this
    // camera. With no mode shown, camera 0 is used.
    const auto f = layers.ShownModeFormat(sel);
    cameras.layerCameraIndex = f ? SelectedCameraIndex(*f, host_.PureBoot(sel)) : 0;
  }
  // A machine-mode slot's picture is its beam renderer's frame; its layers
  // are left alone (a Spectrum has no beam renderer). One slot is drawn
  // from the beam at a time, the selected one, and only while its look is
  // one the beam draws too.
  const bool beam = ShowBeam(sel, !host_.OwnPicture(sel) && host_.PureBoot(sel) && !LayersOnlyLook(sel));
  for (int s = 0; s < kSlots; ++s) ctx_.switches.Unified[s] = beam && s == sel;
  if (cameraResetRequest.exchange(false)) {
    const auto win = host_.WindowSize();
    cameras.InitCameras(win[0], win[1]);
    Finish();
    return;
  }

  host_.InputChecks();
  pictures.CheckBG();
  pictures.CheckOverlay();
  host_.ControllerEvents();
  cameras.CheckHUDCamera();
  layers.CheckRenderModeHGR();
  layers.CheckRenderModeDHGR();
  layers.CheckRenderModeLORES();
  layers.CheckRenderModeSHR();
  layers.CheckRenderModeSPECCY();
  layers.CheckVoxelDepth();
  // Text layers and the on-screen display follow the high-contrast and
  // scan-line settings of the flags, the presentation files, the menu and
  // the hot keys.
  ctx_.switches.HighContrast = settings::HighContrast.load();
  ctx_.switches.ScanLineIntensity = settings::ScanLineIntensity.load();
  ctx_.switches.ScanLinesDisabled = settings::ScanLinesDisabled.load();
  // Copied from the switches rather than loaded again, so both hold the same value for the whole
  // frame even if the setting changes meanwhile.
  layers.scanLineIntensity = ctx_.switches.ScanLineIntensity;
  layers.scanLinesDisabled = ctx_.switches.ScanLinesDisabled;
  layers.CheckTintMode();
  layers.CheckLayersForDirtyAllocs();

  // Light 0 follows the layer camera in use.
  const int camSlot = host_.CameraSlot();
  // Of makes the cameras if this slot has none, so the layer camera is there to be read.
  const pannory::Vec3 p = cameras.Of(camSlot).layers[cameras.layerCameraIndex]->Position();
  // The depth is divided by 16: the default eye at 13664 gives 854.
  light0.Position = {0, static_cast<float>(p[0]), static_cast<float>(p[1]),
                     static_cast<float>(p[2] * 0.0625)};
  light0.Update(gl);
  // Both lights go off here, and each pass below turns on the one it needs.
  gl.Disable(light0.Cap());
  gl.Disable(light1.Cap());
  FrameState();

  // Held until the on-screen display is drawn. There is no return in between, and one added there
  // would have to release the lock.
  memory::VideoView(mm_).LockForVideo(true);
  if (!host_.MenuHover() && mm_.ReadInterpreterMemory(sel, memory::OSlotMenu) == 0)
    host_.DrawMenuIcon(sel);

  if (!ctx_.switches.Unified[sel]) {
    // Text is drawn under light 1, the backdrop and graphics under light 0, hence the swap between
    // the passes.
    gl.Disable(light0.Cap());
    gl.Enable(light1.Cap());
    layers.RenderTextLayers();
    gl.Disable(light1.Cap());
    gl.Enable(light0.Cap());
    SetKnobs(sel);
    pictures.RenderBG();
    layers.RenderGraphicsLayers();
  } else if (host_.DisableMetaMode(sel)) {
    gl.Disable(light0.Cap());
    gl.Enable(light1.Cap());
    layers.RenderTextLayers();
  } else {
    // Refreshes shrActive, which the next line reads.
    layers.CheckSHRState();
    if (layers.shrActive) {
      gl.Disable(light1.Cap());
      gl.Enable(light0.Cap());
      SetKnobs(sel);
      layers.RenderGraphicsLayers();
    } else {
      gl.Enable(light1.Cap());
      pictures.UpdateUnified();
      pictures.RenderUnified();
    }
  }

  // The HUD camera is applied for the lamps alone; the pop keeps its matrix from the overlays. It
  // is slot 0's camera and position whichever slot is selected.
  gl.PushMatrix();
  {
    const LayerPos pos = host_.MasterLayerPos(0);
    cameras.ApplyMain(gl, *cameras.Of(0).hud, pos.x, pos.y, 1);
  }
  leds.DrawLEDs(1351.68f, 925.0f);
  gl.PopMatrix();
  if (!host_.HideOverlays()) {
    pictures.RenderOverlay(false);
    pictures.RenderOverlay(true);
  }
  layers.RenderTextLayersOSD();
  memory::VideoView(mm_).LockForVideo(false);
  // Comes after the unlock, so the video lock is not held while a snapshot is read back and saved.
  Finish();
}

}  // namespace ambrel::frame
