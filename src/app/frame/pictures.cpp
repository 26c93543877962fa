/*
 * Turns image files, built-in pictures and unified frames into textures and draws them as planes
 * through the slot's cameras. The Check and Update methods compare the selected slot's state with
 * remembered keys and touch textures only on a difference; the Render methods then draw whatever
 * is held, so they come after their check in a frame. Built-in pictures take another path, through
 * LoadBuiltIn, which uses up images decoded ahead before it reads the assets. Only the drop
 * animation's frame index is atomic, so the remaining state belongs to the render thread.
 */
#include "app/frame/pictures.h"

#include <malloc.h>

#include <algorithm>

#include "app/screenmath/screenmath.h"
#include "core/memory/display_view.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "video/builders.h"

namespace ambrel::frame {

namespace {

// DropAnimation's pairs and the drops vector index this table, so its order is part of their
// meaning.
constexpr const char* kDropImages[9] = {
    "images/dropdiskoverlay.png", "images/dropdiskoverlay1.png", "images/dropdiskoverlay2.png",
    "images/hdv1.png",            "images/hdv2.png",             "images/pak0.png",
    "images/pak1.png",            "images/tape1.png",            "images/tape2.png"};

// Half of the 1399.68 x 960 splash plane; the overlay and unified planes are centred on the same
// point.
constexpr float kCentreX = 699.84f, kCentreY = 480.0f;

const char* SplashImage(bool specialEdition) {
  return specialEdition ? "images/fensplash.png" : "images/helisplash.png";
}

}  // namespace

Pictures::Pictures(video::RenderContext& ctx, memory::MemoryMap& mm, SlotCameras& cams,
                   FrameHost& host, Reader files, Reader assets)
    : ctx_(ctx), mm_(mm), cams_(cams), host_(host), files_(std::move(files)),
      assets_(std::move(assets)) {}

std::optional<video::Texture> Pictures::Decode(const std::vector<std::uint8_t>& bytes) {
  auto t = video::NewTextureFromBytes(ctx_.gl, bytes);
  if (!t) return std::nullopt;
  return *t;
}

// Leaves the optional empty, so releasing again does nothing and no deleted id can be bound later.
void Pictures::Release(std::optional<video::Texture>& t) {
  if (t) ctx_.gl.DeleteTextures(std::span<const video::TextureID>(&t->id, 1));
  t.reset();
}

// Keeps two failures apart for the callers: an unreadable file makes them reset the registers, an
// undecodable one makes them remember the name. The read is counted even when it fails.
Pictures::Loaded Pictures::LoadPicture(const std::string& path) {
  ++reads;
  auto bytes = files_(path);
  if (!bytes) return {false, std::nullopt};
  return {true, Decode(*bytes)};
}

void Pictures::BuildBackdropPlane(double aspect) {
  backdropPlane_.mesh = video::GetPlaneAsTrianglesInv(static_cast<float>(1008 * aspect), 1008.0f);
  // Kept as a float, the type RenderBG casts to before comparing; a double such as 1.788889 would
  // otherwise differ each frame and rebuild the plane every time.
  backdropPlane_.aspect = static_cast<float>(aspect);
}

std::array<int, 2> Pictures::Viewport() {
  const auto fb = host_.FramebufferSize();
  ctx_.gl.Viewport(0, 0, fb[0], fb[1]);
  return fb;
}

// Uses no GL call and no member, which is what lets it run off the render thread. On failure the
// map is simply empty. The fixed side limit stands in for the driver's, which is not asked for
// until LoadBuiltIn.
Pictures::Decoded Pictures::DecodeBuiltIn(const Reader& assets, bool specialEdition) {
  Decoded out;
  const std::string path = SplashImage(specialEdition);
  auto bytes = assets(path);
  if (!bytes) return out;
  auto img = font::DecodePNG(*bytes, video::kMaxPictureSide, video::kMaxPictureSide);
  if (img) out.emplace(path, std::move(*img));
  return out;
}

Error Pictures::LoadBuiltIn(const std::string& path, std::optional<video::Texture>& into) {
  if (auto it = decoded_.find(path); it != decoded_.end()) {
    const font::RGBAImage img = std::move(it->second);
    // The entry goes whether or not the image fits, so its pixels are freed when this block ends
    // and a later load reads the asset again.
    decoded_.erase(it);
    const int side = ctx_.gl.MaxTextureSize();
    // A reported limit of zero or less skips the check. With a limit of 1024 a 1400-wide image
    // falls through to the read and decode below.
    if (side <= 0 || (img.Width <= side && img.Height <= side)) {
      into = video::Texture{ctx_.gl.CreateTexture(img.Width, img.Height, img.Pix.data()), img.Width,
                            img.Height};
      return {};
    }
  }
  auto bytes = assets_(path);
  if (!bytes) return Error("burn it to the ground");
  into = Decode(*bytes);
  if (!into) return Error("failed to parse image from bytes :(");
  return {};
}

Error Pictures::LoadSplash(bool specialEdition) {
  // Kept so that DrawSplash can load the same edition again after a release.
  specialEdition_ = specialEdition;
  return LoadBuiltIn(SplashImage(specialEdition), splash);
}

Error Pictures::LoadDiskOverlays() {
  for (auto& t : drops) Release(t);
  drops.assign(std::size(kDropImages), std::nullopt);
  dropFailed_.assign(std::size(kDropImages), false);
  for (const char* name : kDropImages) {
    // The bytes are dropped at once; this only proves that the asset can be read. Decoding waits
    // for DropTexture.
    if (!assets_(name)) return Error("burn it to the ground");
  }
  return {};
}

const video::Texture* Pictures::DropTexture(int i) {
  // Also turns away -1, the index while no drop is shown, and any index before LoadDiskOverlays
  // has sized the vector.
  if (i < 0 || i >= static_cast<int>(drops.size())) return nullptr;
  const auto at = static_cast<std::size_t>(i);
  auto& t = drops[at];
  if (!t && !dropFailed_[at]) {
    if (Error e = LoadBuiltIn(kDropImages[i], t)) {
      fmt::Printf("drop picture %s: %s\n", kDropImages[i], e.message());
      dropFailed_[at] = true;
    }
  }
  return t ? &*t : nullptr;
}

void Pictures::DrawPlane(const video::Texture& tex, const video::Mesh& m, float x, float y,
                         float z, float alpha) {
  ctx_.gl.Enable(video::Cap::Texture2D);
  ctx_.gl.BindTexture(tex.id);
  ctx_.batch.Begin(video::Prim::Triangles);
  const float rgba[4] = {1, 1, 1, alpha};
  ctx_.batch.AddColored(m, x, y, z, rgba);
  // The batch must be flushed while the texture is still bound; after the unbind the plane would
  // be drawn without it.
  ctx_.batch.Flush();
  ctx_.gl.BindTexture(0);
  ctx_.gl.Disable(video::Cap::Texture2D);
}

void Pictures::DrawSplash() {
  if (splashPlane_.mesh.count == 0)
    splashPlane_.mesh = video::GetPlaneAsTrianglesInv(1399.68f, 960.0f);
  video::GL& gl = ctx_.gl;
  gl.Clear(true, true);
  gl.ClearDepth(1);
  gl.ClearColor(0, 0, 0, 1);
  gl.Enable(video::Cap::Blend);
  gl.Enable(video::Cap::DepthTest);
  gl.SetDepthFunc(video::DepthFunc::LessEqual);
  // Comes after the clear depth and colour are set, so the frame starts from opaque black at the
  // far depth.
  gl.Clear(true, true);
  gl.AlphaFunc(0.3f);
  gl.PushMatrix();
  Viewport();
  cams_.ApplyMain(gl, *cams_.Of(0).hud, 0, 0, 1);
  // Reached when the splash is shown again after ReleaseSplash. Should the load fail, the error is
  // dropped and the frame stays black.
  if (!splash) (void)LoadSplash(specialEdition_);
  if (splash) DrawPlane(*splash, splashPlane_.mesh, kCentreX, kCentreY, 0, 1);
  gl.PopMatrix();
}

// Relies on being called again in later frames: the first call deletes the texture, the next one
// trims, and further calls return without work.
void Pictures::ReleaseSplash() {
  // The driver frees a deleted texture's storage once the frame that drew
  // it is done, so the heaps are trimmed a frame after the release; the
  // allocator keeps freed pages resident until asked.
  if (trimPending_) {
    trimPending_ = false;
    (void)malloc_trim(0);
  }
  if (!splash) return;
  Release(splash);
  trimPending_ = true;
}

// The cases run from cheapest to dearest: no picture, nothing changed, only the opacity changed,
// known to fail, and last a file read. The position is outside the key and is taken over on every
// call.
void Pictures::CheckBG() {
  const int sel = host_.SelectedSlot();
  position = memory::DisplayView(mm_).IntGetBackdropPos(sel);
  const auto b = memory::DisplayView(mm_).IntGetBackdrop(sel);
  auto drop = [&] {
    Release(backdrop);
    loadedKey.clear();
  };
  if (!b.ok || b.path.empty()) {
    drop();
    backdropPlane_.aspect = 0;
    zoom = 0;
    tracking = false;
    failedKey_.clear();
    return;
  }
  // Path "a.png" at opacity 0.5 gives "a.png:0.500000", so a change in either one gets past the
  // next test.
  const std::string key = fmt::Sprintf("%s:%f", b.path, b.opacity);
  if (key == loadedKey) {
    zoom = b.zoom, zoomFactor = b.zoomFactor, tracking = b.follow;
    return;
  }
  // drop() leaves loadedPath_ alone, so the path only counts while a backdrop is held.
  if (backdrop && loadedPath_ == b.path) {
    // Only the opacity moved: the picture stays, and the key follows, so
    // that later zoom and tracking changes are still taken over.
    loadedKey = key;
    opacity = b.opacity, zoom = b.zoom, zoomFactor = b.zoomFactor, tracking = b.follow;
    return;
  }
  if (key == failedKey_) return;
  const int camera = std::clamp(b.camera, 0, kLayerCameras - 1);
  // Only the plane's first shape depends on this camera; RenderBG rebuilds it when camera 7's
  // aspect differs.
  const double aspect = cams_.Of(sel).layers[camera]->Aspect();
  fmt::Printf("Loading backdrop from path: %s\n", b.path);
  const Loaded got = LoadPicture(b.path);
  if (!got.read) {
    drop();
    zoom = 0;
    tracking = false;
    // Without the reset the same unreadable path would be read again every frame.
    memory::DisplayView(mm_).IntSetBackdrop(sel, "", 7, false, 1.0, 16.0, 0);
    return;
  }
  if (!got.texture) {
    // The backdrop already shown, if there is one, stays with its key.
    failedKey_ = key;
    return;
  }
  // The old texture has to be released before the new one is assigned, or its id would be lost and
  // never deleted.
  drop();
  failedKey_.clear();
  backdrop = got.texture;
  BuildBackdropPlane(aspect);
  loadedKey = key;
  loadedPath_ = b.path;
  opacity = b.opacity, zoom = b.zoom, zoomFactor = b.zoomFactor, tracking = b.follow;
}

void Pictures::RenderBG() {
  if (!backdrop) return;
  const int sel = host_.SelectedSlot();
  Cameras& c = cams_.Of(sel);
  pannory::PerspCamera& cam7 = *c.layers[7];
  pannory::PerspCamera& cam0 = *c.layers[0];
  const double aspect = cam7.Aspect();
  if (static_cast<float>(aspect) != backdropPlane_.aspect) BuildBackdropPlane(aspect);
  ctx_.gl.PushMatrix();
  Viewport();
  // The backdrop follows camera 0's zoom away from the default by the factor.
  const double z0 = cam0.Cam.memUnpackFloat32(28);
  // With zoom 16, factor 0.5 and camera 0 at 288 this is 16 * (16 + 0.5 * (18 - 16)) = 272. At
  // camera 0's default of 256 the factor's part is zero and 16 * zoom remains.
  cam7.Cam.memPackFloat(28, zoomFactor != 0 ? 16 * (zoom + zoomFactor * (z0 / 16 - 16)) : 16 * zoom);
  if (tracking) {
    cam7.Cam.SetPosition(cam0.Position());
    cam7.Cam.SetRotation(cam0.Cam.memUnpackVector3(6));
  }
  cams_.ApplyMain(ctx_.gl, cam7, 0, 0, 1);
  DrawPlane(*backdrop, backdropPlane_.mesh, static_cast<float>(position[0]),
            static_cast<float>(position[1]), static_cast<float>(position[2]),
            static_cast<float>(opacity));
  ctx_.gl.PopMatrix();
}

void Pictures::CheckOverlay() {
  const int sel = host_.SelectedSlot();
  const std::string name = memory::DisplayView(mm_).IntGetOverlay(sel);
  auto drop = [&] {
    Release(overlay);
    loadedOverlay.clear();
  };
  if (name.empty()) {
    drop();
    failedOverlay_.clear();
    return;
  }
  if (name == loadedOverlay || name == failedOverlay_) return;
  if (overlayPlane_.mesh.count == 0)
    overlayPlane_.mesh = video::GetPlaneAsTrianglesInv(1706.0f, 960.0f);
  const Loaded got = LoadPicture(name);
  if (!got.read) {
    drop();
    memory::DisplayView(mm_).IntSetOverlay(sel, "");
    return;
  }
  if (!got.texture) {
    // Stops the file from being read each frame; an empty name or a successful load forgets it.
    failedOverlay_ = name;
    return;
  }
  drop();
  failedOverlay_.clear();
  overlay = got.texture;
  loadedOverlay = name;
}

void Pictures::RenderOverlay(bool drop) {
  const video::Texture* tex = nullptr;
  if (drop) {
    // DropFrame() is read once, since the animation's task may change it meanwhile. At -1 nothing
    // is drawn, not even the overlay.
    tex = DropTexture(DropFrame());
  } else if (overlay) {
    tex = &*overlay;
  }
  if (tex == nullptr) return;
  if (overlayPlane_.mesh.count == 0)
    overlayPlane_.mesh = video::GetPlaneAsTrianglesInv(1706.0f, 960.0f);
  ctx_.gl.PushMatrix();
  Viewport();
  pannory::PerspCamera& osd = *cams_.Of(host_.SelectedSlot()).osd;
  osd.SetAspect(1.788889);
  cams_.ApplyOSD(ctx_.gl, osd);
  ctx_.gl.Enable(video::Cap::AlphaTest);
  DrawPlane(*tex, overlayPlane_.mesh, kCentreX, kCentreY, -1, 1);
  ctx_.gl.Disable(video::Cap::AlphaTest);
  ctx_.gl.Flush();
  ctx_.gl.PopMatrix();
}

void Pictures::UpdateUnified() {
  const int sel = host_.SelectedSlot();
  if (host_.OwnPicture(sel)) return;
  screenmath::ScanLines s;
  s.vertBlend = ctx_.switches.VertBlend[sel];
  s.intensity = ctx_.switches.ScanLineIntensity;
  s.disabled = ctx_.switches.ScanLinesDisabled;
  const UnifiedKey key{sel, host_.UnifiedFrameCount(sel), s.vertBlend, s.disabled, s.intensity};
  // A frame count of 0 never counts as shown, so such a frame is fetched on every call.
  if (key.count != 0 && key == shownUnified_) return;
  auto frame = host_.UnifiedFrame(sel);
  if (!frame) return;
  const auto img = screenmath::CopyFrame(*frame, s);
  // Made with the first frame: a session whose slots all draw their layers
  // holds no texture for it.
  if (unified.id == 0) unified = video::NewTextureBlank(ctx_.gl, 560, 384, 0, 0, 0, 255);
  // The key is stored only when the upload returns nothing to report; otherwise the next call
  // tries again.
  if (!video::SetSourceSame(ctx_.gl, unified, img)) shownUnified_ = key;
}

void Pictures::RenderUnified() {
  if (unified.id == 0) return;
  const int sel = host_.SelectedSlot();
  const float aspect = static_cast<float>(host_.UnifiedAspect(sel));
  // Built on each call because the aspect belongs to the selected slot: 1.458 gives a plane
  // 1399.68 wide.
  const video::Mesh plane = video::GetPlaneAsTrianglesInv(aspect * 960, 960);
  ctx_.gl.PushMatrix();
  Viewport();
  cams_.ApplyMain(ctx_.gl, *cams_.Of(sel).hud, 0, 0, 1);
  ctx_.gl.Enable(video::Cap::AlphaTest);
  DrawPlane(unified, plane, kCentreX, kCentreY, -1, 1);
  ctx_.gl.Disable(video::Cap::AlphaTest);
  ctx_.gl.Flush();
  ctx_.gl.PopMatrix();
}

void Pictures::DropAnimation(int kind, const std::function<void()>& wait) {
  // Kind k plays row k - 1: kind 2 alternates pictures 0 and 2, kind 3 pictures 3 and 4.
  static constexpr int kPairs[5][2] = {{0, 1}, {0, 2}, {3, 4}, {5, 6}, {7, 8}};
  if (kind < 1 || kind > 5) return;
  fmt::Printf("Drive %d\n", kind);
  const int before = DropFrame();
  const int* pair = kPairs[kind - 1];
  for (int i = 0; i < 6; ++i) {
    // Only the index crosses threads, so relaxed order is enough; the render thread makes the
    // texture itself when it draws.
    dropFrame_.store(pair[i % 2], std::memory_order_relaxed);
    wait();
  }
  dropFrame_.store(before, std::memory_order_relaxed);
  wait();
}

}  // namespace ambrel::frame
