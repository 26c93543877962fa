// The window's whole-screen pictures, drawn as textured planes on the
// render thread: the splash while the machines are built, the selected
// slot's backdrop (an image named by its backdrop registers, behind the
// graphics layers through layer camera 7), its overlay and the drop
// animation's frames in front of everything, and the unified frame (a
// machine-mode slot's beam picture, 560 x 192, doubled to scan lines)
// drawn instead of its layers.
//
// The backdrop and overlay follow the registers once a frame and touch the
// file system only when the path changes. A file that cannot be read
// resets the registers; one that reads but does not decode (or is larger
// than the driver's textures) is remembered and not read again until the
// registers name another picture.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/cameras.h"
#include "app/frame/framehost.h"
#include "core/memory/memorymap.h"
#include "utils/error.h"
#include "video/context.h"
#include "video/font/image.h"
#include "video/mesh.h"

namespace ambrel::frame {

struct Plane {
  video::Mesh mesh;
  float aspect = 0;  // the camera aspect the plane was built for
};

class Pictures {
 public:
  using Reader = std::function<Result<std::vector<std::uint8_t>>(const std::string& path)>;

  // `files` reads the slot's pictures (the virtual file system in the
  // program), `assets` the built-in pictures.
  Pictures(video::RenderContext& ctx, memory::MemoryMap& mm, SlotCameras& cams, FrameHost& host,
           Reader files, Reader assets);

  // The start-up's built-in pictures decoded, on any thread: decoding them
  // is most of the window's set-up, so the program does it while the
  // window and its context are made. A picture that cannot be read or
  // decoded is left out (its load then reads it and says why).
  using Decoded = std::map<std::string, font::RGBAImage>;
  static Decoded DecodeBuiltIn(const Reader& assets, bool specialEdition);
  // The loads below take their pictures from these, once each.
  void UseDecoded(Decoded decoded) { decoded_ = std::move(decoded); }

  // Start-up, in this order; a missing or broken built-in picture is fatal.
  // The drop animation's pictures are only looked for here: each becomes a
  // texture when a drop first shows it, so a session without drops holds
  // none of them.
  Error LoadSplash(bool specialEdition);
  Error LoadDiskOverlays();

  // The splash, made again should it be shown again; its texture goes once
  // the machines are up, and on the next frame the free memory start-up
  // leaves behind (the decoded pictures, the decoder thread's heap, the
  // driver's scratch) goes back to the system.
  void DrawSplash();
  void ReleaseSplash();
  void CheckBG();
  void RenderBG();
  void CheckOverlay();
  // The overlay (drop: false) or the drop animation's current frame.
  void RenderOverlay(bool drop);
  // Uploads the selected slot's unified frame when it is new or is shown
  // with other scan lines (its texture made with the first); RenderUnified
  // draws the last one uploaded.
  void UpdateUnified();
  void RenderUnified();

  // The drop animation of kind 1 (drive 1), 2 (drive 2), 3 (hard disk),
  // 4 (pak), 5 (tape): seven frames, `wait` apart, ending with the frame
  // shown before. Runs on a task of its own; any other kind does nothing.
  void DropAnimation(int kind, const std::function<void()>& wait);
  int DropFrame() const { return dropFrame_.load(std::memory_order_relaxed); }

  // State the tests and the driver look at.
  std::optional<video::Texture> backdrop, overlay;
  std::string loadedKey, loadedOverlay;
  double opacity = 1, zoom = 0, zoomFactor = 0;
  bool tracking = false;
  std::array<double, 3> position{};
  int reads = 0;  // picture files read, backdrop and overlay
  video::Texture unified;
  std::optional<video::Texture> splash;
  // In the order of the asset table, each made at its first use.
  std::vector<std::optional<video::Texture>> drops;
  // Drop picture `i` as a texture, made now if it is not yet; null when it
  // cannot be (said once on the console).
  const video::Texture* DropTexture(int i);

 private:
  std::optional<video::Texture> Decode(const std::vector<std::uint8_t>& bytes);
  // A built-in picture as a texture: decoded ahead, or read and decoded now.
  Error LoadBuiltIn(const std::string& path, std::optional<video::Texture>& into);
  struct Loaded {
    bool read;  // the file could be read
    std::optional<video::Texture> texture;  // and decoded
  };
  Loaded LoadPicture(const std::string& path);
  void Release(std::optional<video::Texture>& t);
  void BuildBackdropPlane(double aspect);
  void DrawPlane(const video::Texture& tex, const video::Mesh& m, float x, float y, float z,
                 float alpha);
  std::array<int, 2> Viewport();

  video::RenderContext& ctx_;
  memory::MemoryMap& mm_;
  SlotCameras& cams_;
  FrameHost& host_;
  Reader files_, assets_;
  Decoded decoded_;
  bool specialEdition_ = false;
  std::vector<bool> dropFailed_;  // tried and refused: not read again
  Plane backdropPlane_, overlayPlane_, splashPlane_;
  std::string loadedPath_, failedKey_, failedOverlay_;
  bool trimPending_ = false;  // the splash went: free memory goes back next frame
  // What the unified texture holds: slot, frame count and scan lines.
  struct UnifiedKey {
    int slot = -1;
    std::uint64_t count = 0;
    bool vertBlend = false, disabled = false;
    double intensity = 0;
    bool operator==(const UnifiedKey&) const = default;
  } shownUnified_;
  std::atomic<int> dropFrame_{-1};  // index into drops, -1 none
};

}  // namespace ambrel::frame
