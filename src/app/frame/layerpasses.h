// The slots' layer tables and the passes that draw them. Each slot
// describes up to 16 text and 16 graphics layers by descriptors in its
// memory; this keeps the descriptor views and the live layer objects made
// from them, fetches the active ones on every video sync, and draws them
// in three passes: text layers under the slot's HUD camera, graphics
// layers under its chosen layer camera (offset scale 16), and the
// on-screen display and monitor ("OOSD", "MONI") under its OSD camera.
//
// Render modes, voxel depth and tint (rendermodes.cpp) are checked once a
// frame against the values last applied and reconfigure the layer objects
// when a slot's register moved; dirty descriptors are rebuilt there too.
//
// Everything runs under the bus sync: the video sync's updates and the
// frame's passes never overlap, so the tables need no lock of their own.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/frame/cameras.h"
#include "app/frame/framehost.h"
#include "core/memory/memorymap.h"
#include "core/types/layerspecmm.h"
#include "pannory/light.h"
#include "video/context.h"
#include "video/graphicslayer.h"
#include "video/textlayer.h"

namespace ambrel::frame {

inline constexpr int kLayers = 16;
// Every text and graphics layer is laid out on a plane of this size.
inline constexpr float kPlaneWidth = 1399.68f, kPlaneHeight = 960.0f;

// The tint colour a tint register value gives (none for 0; custom values
// are the register's RGBA form).
std::optional<types::VideoColor> TintColour(std::uint64_t value,
                                            const std::array<int, 4>& customRGBA);

class SlotLayers {
 public:
  SlotLayers(video::RenderContext& ctx, memory::MemoryMap& mm, SlotCameras& cams, FrameHost& host);

  // Once, after the cameras exist.
  void InitLayerPointers();
  void ReconfigureHUD(int slot, int entry, types::LayerSpecMapped& spec);
  void ReconfigureGFX(int slot, int entry, types::LayerSpecMapped& spec);

  // The video sync's work.
  void UpdateTextLayers();
  void UpdateGraphicsLayers();
  void CheckSHRState();
  void RenderTextLayers();
  void RenderGraphicsLayers();
  void RenderTextLayersOSD();

  // The render modes, voxel depth and tint, in the frame's order.
  void CheckRenderModeHGR();
  void CheckRenderModeDHGR();
  void CheckRenderModeGR();
  void CheckRenderModeLORES();
  void CheckRenderModeSHR();
  void CheckRenderModeSPECCY();
  void CheckVoxelDepth();
  void CheckTintMode();
  void CheckLayersForDirtyAllocs();
  void UpdateLighting(int mode);
  // Makes the next check of every family re-apply the slot's registers.
  void ForceReapply(int slot);
  // The slot's registers ask for the look the beam renderer draws too:
  // colour raster hi-res and double hi-res, the default lo-res blocks and
  // voxel depth, no tint.
  bool DefaultLook(int slot);
  // The layer format of the slot's current video mode, from the
  // descriptors drawn: the first active layer of the modes in the order the
  // interpreter names its mode; none in text alone.
  std::optional<int> ShownModeFormat(int slot) const;
  // One of the slot's text layers has a mouse selection going.
  bool Selecting(int slot) const;

  struct Slot {
    std::array<std::optional<types::LayerSpecMapped>, kLayers> textSpecs, graphicsSpecs;
    std::array<std::unique_ptr<video::TextLayer>, kLayers> text;
    std::array<std::unique_ptr<video::GraphicsLayer>, kLayers> graphics;
  };
  std::array<Slot, kSlots> slots;
  std::array<bool, kSlots * kLayers> textActive{}, graphicsActive{};
  std::array<bool, kSlots> slotVisible{};
  std::atomic<bool> fontChanged{false};
  bool shrActive = false;
  // The scene light (light 0 of the frame).
  pannory::LightSource* light = nullptr;
  // Scan-line values that count for the tint check (the unified frame's).
  double scanLineIntensity = 0.88;
  bool scanLinesDisabled = false;

  // Last-applied registers of the families without a process cell.
  std::array<std::uint64_t, kSlots> lastGR{}, lastZX{}, lastTint{};
  double lastScanIntensity = -1;
  bool lastScanDisabled = false;

 private:
  struct Family;
  bool CheckFamily(const Family& f, int slot, std::uint64_t value);
  void RunFamily(const Family& f);
  void RefreshTint(int slot, std::optional<types::VideoColor>& tint, bool& changed,
                   types::LayerSpecMapped& spec, bool* depthChanged);
  void BoundsCheck(video::TextLayer& l);
  void SetLevels(int style);
  std::uint64_t Reg(int slot, int word) { return mm_.ReadInterpreterMemory(slot, word); }
  // The slot's tint register as the layers apply it.
  std::uint64_t TintRegister(int slot);

  video::RenderContext& ctx_;
  memory::MemoryMap& mm_;
  SlotCameras& cams_;
  FrameHost& host_;
};

}  // namespace ambrel::frame
