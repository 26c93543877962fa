// The renderer-side object of one graphics layer of one slot. It watches
// the layer's screen memory, turns it into a grid of palette indices
// (`PixelData`; super hi-res: 12-bit RGB values) and draws that grid as a
// flat raster texture, round points, voxel boxes, vector geometry or a
// voxel cloud, by the layer's format and sub-format.
//
// Driven by the frame loop: `Fetch` on every video sync inside the bus
// sync, then `Update` and `Render` on the render thread while drawing.
// Machine threads reach the layer only through its scan-line flags
// (`LineFlags`), set by the memory listener of hi-res and double hi-res
// screens and by the super hi-res write callback; the flags are relaxed
// atomics, and the super hi-res decoder, its callback and `Render` share
// the flags' lock. A missed or doubled flag costs one redraw of a line.
//
// Formats: 2, 3 lo-res (linear, Korvel; 80 columns is double lo-res),
// 5 hi-res (through the double hi-res decoder with NTSC colour), 6 linear
// extended hi-res, 7 vectors, 8 double hi-res, 9 voxel cube, 16 super
// hi-res, 17 Spectrum. Every other format is inert.
//
// One position mapping holds for every render style: the descriptor's
// position words +22, +23, +24 are x, y and z. Voxel and dot geometry lives
// in buffers of the layer's own, so layers never rebuild each other's.
#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "accelimage/image.h"
#include "core/hires/dhr.h"
#include "core/hires/hgrcontrollable.h"
#include "core/hires/indexedvideobuffer.h"
#include "core/hires/shr.h"
#include "core/memory/memorycontrolblock.h"
#include "core/memory/memorymap.h"
#include "core/types/layerspecmm.h"
#include "core/types/ocamera.h"
#include "core/types/spriteconfig.h"
#include "core/types/vectors.h"
#include "video/context.h"
#include "video/mesh.h"
#include "video/watchedwords.h"

namespace ambrel::video {

inline constexpr int kScanLines = 200;

// A Spectrum screen's block: the bitmap and attributes, then the border's
// colour on each line of the picture, kZXBorderAbove lines above the paper
// to as many below it (the machine writes them as the beam passes).
inline constexpr int kZXScreenBytes = 6912;
inline constexpr int kZXBorderAbove = 48;
inline constexpr int kZXBorderLines = 192 + 2 * kZXBorderAbove;

// The line flags machine threads set: written on the machine's thread,
// read and cleared on the render thread.
class LineFlags final : public memory::MemoryEventProcessor {
 public:
  std::pair<bool, bool> ProcessEvent(const std::string& label, int address, memory::Word* value,
                                     int action) override;
  // The super hi-res write callback (slot-relative word address).
  void VideoRAMUpdateSHR(int addr);
  void SetAll() {
    for (auto& f : lines) f.store(true, std::memory_order_relaxed);
  }

  std::array<std::atomic<bool>, kScanLines> lines{};
  std::atomic<bool> force{false};
  int offset = 0;  // the screen block's offset in the slot
  std::mutex mu;   // the layer lock
};

struct Decal {
  Mesh mesh;
  Texture tex;
};

class GraphicsLayer {
 public:
  GraphicsLayer(RenderContext& ctx, int width, int height, types::LayerFormat format,
                memory::MemoryControlBlock block, types::LayerSpecMapped spec, float glWidth,
                float glHeight);
  ~GraphicsLayer();
  GraphicsLayer(const GraphicsLayer&) = delete;
  GraphicsLayer& operator=(const GraphicsLayer&) = delete;

  void Fetch();
  void Update();
  void Render();
  void SetSubFormat(int s, bool force);
  void SetVoxelDepth(int d);
  void CalcDims();
  void Clear();
  void Free();
  void Done() { Free(); }
  struct Box {
    int x0, y0, x1, y1;
  };
  Box GetPixelBox(int x, int y) const;
  static std::vector<std::uint8_t> ConvertHGRToDHGRPattern(std::span<const std::uint64_t> line,
                                                           bool mono);
  std::vector<int> ZXColorsForScanline(std::span<const std::uint64_t> words, int y) const;
  void Plot(int x, int y, int c);

  // Renderer record (fields named as the frame loop and tests know them).
  float X = 0, Y = 0, Z = 0;
  memory::MemoryControlBlock Buffer;
  int Width, Height;
  float UnitWidth = 0, UnitHeight = 0, UnitDepth = 0;
  float BoxWidth = 0, BoxHeight = 0, BoxDepth = 0;
  types::LayerFormat Format;
  bool PosChanged = false;
  types::LayerPos MPos;
  types::LayerSpecMapped Spec;
  std::optional<types::VideoColor> Tint;
  bool TintChanged = false;
  types::OrbitCameraData Controller;
  double lastAspect = 0;
  std::vector<int> PixelData;
  bool Changed = false, DepthChanged = false;
  std::vector<std::uint64_t> PreviousBuffer;
  std::shared_ptr<hires::HGRControllable> HControl;
  int LastVectorSize = -1;
  std::map<types::VectorType, std::vector<types::VectorPtr>> LastVectorMap;
  bool DoubleRes = false, UsePaletteOffsets = false;
  std::vector<Decal> d;
  int NumTextures = 0;
  std::vector<accelimage::ImageRGBA> BitmapLayers;
  std::vector<DirtyRows> BitmapDirty;  // rows written since the upload, a bitmap
  int ScreenTexW = 1120, ScreenTexH = 384;
  types::VideoPalette Palette;
  float BitmapPosX, BitmapPosY;
  std::vector<std::vector<int>> scandata;
  float glWidth, glHeight;
  std::vector<std::uint64_t> framedata;
  // framedata's source for lo-res and Spectrum screens: only the pages
  // written since the last fetch are read. Made at the first fetch.
  std::unique_ptr<WatchedWords> watched;
  std::array<bool, kScanLines> fscanchanged{}, sscanchanged{};
  types::LayerRect lastBounds;
  std::uint8_t lastVoxelDepths[384] = {};
  float lastVoxelDepthf[384] = {};
  std::uint8_t stdVoxelDepth = 10;
  struct CubePoint {
    int X, Y, Z, C;
  };
  std::vector<CubePoint> cubepoints;
  bool DisableZones = false;
  // Colour indices drawn as transparent whatever their palette entry says
  // (the frame loop sets them by the layer's format); super hi-res values
  // are colours, not indices, and ignore the list.
  std::vector<int> TransparentIndex;
  types::SpriteController sc;
  int subformat = 0;
  std::shared_ptr<LineFlags> flags;  // scanchanged, Force, the layer lock

 private:
  friend class GraphicsLayerTestPeer;
  int Slot() const { return Buffer.Index(); }
  int Offset() const { return Buffer.Segments() > 0 ? Buffer.GStart(0) : 0; }
  std::uint64_t SlotWord(int offset) const;
  bool Force() const { return flags->force.load(std::memory_order_relaxed); }
  bool IsTransparentIndex(int c) const;
  // Whether colour index `c` of the palette is drawn at all.
  bool Opaque(const types::VideoPalette& pal, int c) const;
  void SetForce(bool on) { flags->force.store(on, std::memory_order_relaxed); }
  std::shared_ptr<settings::VideoPaletteZoneConfig> ZoneConfig() const;

  // decoding
  void FetchUpdatesLORES();
  void FetchWords(int words);
  void FetchUpdatesHGRLike();
  void FetchUpdatesXHGR();
  void MakeUpdatesLORES(bool raster);
  void MakeUpdatesKrvHGR();
  void MakeUpdatesKrvHGRViaDHGR();
  void MakeUpdatesHires(bool ntsc);
  void MakeUpdatesKrvDHGR();
  void MakeUpdatesXHGR();
  void MakeUpdatesSHR();
  void MakeUpdatesZXVideo();
  void MakeUpdatesVECTOR();
  void MakeUpdatesCUBES();
  void UpdateSpriteData();
  std::uint64_t FrameWord(std::int64_t i) const;
  bool BoundsChanged(const types::LayerRect& b);
  void StorePixel(int x, int y, int c);

  // raster
  struct Col {
    std::uint8_t r, g, b, a;
    bool opaque;
  };
  Col getCol(int x, int y, int c, const settings::VideoPaletteZoneConfig* zones) const;
  void PlotPixel(int x, int y, int c);
  void PlotPixelBlended(int x, int y, int c, int above, int below, int e1, int e2, int e3, int e4);
  void FillTexels(int x, int y, Col col);
  // PlotPixel for pixels 0..n-1 of row y, with the texel box and the
  // colours worked out once for the row where no palette zone applies.
  void PlotRow(int y, const int* c, int n);
  void RenderTextureLayers();
  // The pixel grid, the words last drawn and (as a raster) the image and
  // its texture are made the first time the layer draws: a screen that
  // never shows (a second page, a mode a program leaves unused, a slot
  // drawn by its beam renderer) holds none of them.
  void EnsureBuffers();
  // The plane a raster image is drawn on, sampling the screen's own texels.
  Mesh RasterPlane() const;
  bool rasterWanted_ = false;
  void DeleteTextures();

  // voxels, points, cubes, vectors
  void CheckVoxelWidths(const types::VideoPalette& pal, const settings::VideoPaletteZoneConfig* z);
  const Mesh* getMeshForWidth(int c, int w, int zone);
  void RenderCubes();
  void RenderPoints();
  void RenderCubeScreen();
  void DrawVectorData(const std::map<types::VectorType, std::vector<types::VectorPtr>>& map);

  void PrepareColours();

  RenderContext* ctx_;
  std::string id_;
  // Per update: the zone configuration, the palette's colours and the
  // scan-line effect, looked up once rather than per pixel.
  std::shared_ptr<settings::VideoPaletteZoneConfig> zones_;
  std::vector<Col> colCache_;
  // A row's scratch of colour numbers.
  std::vector<int> rowScratch_;
  // A super hi-res line's words and colours, kept between lines and frames.
  std::vector<std::uint64_t> shrScan_ = std::vector<std::uint64_t>(161);
  std::vector<std::uint32_t> shrColours_;
  void PlotRowSHR(accelimage::ImageRGBA& img, int y0, const int* c, int n);
  ScanLineFilter scan_;
  std::uint8_t odd255_ = 255;
  // The whole-texel scale of a pixel and the sizes it was worked out for.
  struct PixelScale {
    int width = -1, height = -1, texW = -1, texH = -1, sx = 0, sy = 0;
  };
  mutable PixelScale scale_;
  std::string listenerLabel_;
  std::shared_ptr<hires::SuperHiResBuffer> shr_;
  std::shared_ptr<hires::DHGRScreen> dhgr_;
  std::optional<Mesh> PxMesh;
  static constexpr std::size_t kVoxelMeshes = 16 * 24 * 20;  // zones x colours x widths
  std::vector<std::optional<Mesh>> meshcache;
  // This layer's own voxel buffers: all its faces, in as many buffers as
  // they fill (one but for the largest pictures). A face the same in the
  // rows below it is drawn once for all of them.
  std::vector<MeshBuffer> mbos_;
  // Rows made again together: a changed row makes its band and the bands
  // of the rows beside it again, so a band is few rows; fewer, and joining
  // the bands costs more than making rows again would.
  static constexpr int kVoxelBand = 4;
  // Rows whose pixels changed since their boxes were made (1: changed).
  std::vector<std::uint8_t> voxelRows_;
  // A row's boxes between their making and their faces' going into the
  // row's buffer.
  struct VoxelRun {
    int x0, len;
    const Mesh* mesh;
    float px, py, pz;
    float rgba[4];
  };
  std::vector<VoxelRun> voxelRuns_;
  std::vector<std::size_t> voxelRunStart_;  // a row's first run; one past the last row's end
  // The z extent (low, high) of the box each pixel belongs to, row by
  // row; a pixel with no box has an empty one. A face that a neighbouring
  // box of at least its extent covers is never seen and not drawn.
  std::vector<float> voxelExtent_;
  // Whether a colour index is drawn, and its boxes' colour and lift
  // outside any zone, for the small indices a screen uses worked out once
  // a rebuild (opaque -1, known false: not yet).
  struct VoxelColours {
    std::array<std::int8_t, 64> opaque;
    std::array<bool, 64> known;
    std::array<std::array<float, 5>, 64> rgbaLift;
    VoxelColours() { opaque.fill(-1), known.fill(false); }
  };
  void MakeVoxelRuns(int y, const types::VideoPalette& pal, const types::LayerRect& b,
                     const settings::VideoPaletteZoneConfig* zcfg, VoxelColours& colours);
  // The eye in the layer's space, when the view has one (ViewerEye).
  using Eye = std::optional<std::array<float, 3>>;
  // A row's faces turned from the eye are left out, as the culling would
  // drop them: the row stays right while the eye lies strictly inside the
  // box of eye positions from which every face left out is still turned
  // away (no face left out: any eye, or none).
  struct EyeRange {
    bool culled = false;
    std::array<float, 3> lo{}, hi{};
    bool Holds(const Eye& e) const;
  };
  std::vector<EyeRange> voxelEye_;  // a band's
  // A face of a band's boxes, reaching down over as many rows as the box
  // below had the same one: its corners' x and z (the first row's box
  // has them), the y of its top and bottom rows' boxes.
  struct VoxelFace {
    const Mesh* mesh;
    int face, edge;  // edge: the x its box's run keeps it at (a side face's)
    int firstRow, lastRow;
    float xz[8];  // x, z of its quad's four corners
    float top, bottom;
    float rgba[4];
    // Whether this face, in the row below `above`'s last, is the same
    // face going on (the same corners and colour).
    bool GoesOnFrom(const VoxelFace& above) const {
      return above.lastRow == firstRow - 1 && std::memcmp(above.xz, xz, sizeof xz) == 0 &&
             std::memcmp(above.rgba, rgba, sizeof rgba) == 0;
    }
    void GoOn(const VoxelFace& below) { lastRow = below.lastRow, bottom = below.bottom; }
  };
  std::vector<std::vector<VoxelFace>> voxelBandFaces_;  // a band's, kept between rebuilds
  std::vector<VoxelFace> voxelFaces_;                   // every band's, joined
  std::vector<int> voxelOpen_;  // per side face and edge: the face a row below may go on with
  int& VoxelOpen(int face, int x);
  // Adds `face` to `faces`, or lets the face above it in `faces` go on
  // down over it.
  void GoOnDown(std::vector<VoxelFace>& faces, const VoxelFace& face);
  void AddVoxelFaces(int y0, int y1, std::vector<VoxelFace>& faces, const Eye& eye);
  // Joins the bands' faces into the layer's buffers.
  void JoinVoxelBands(GL& gl);
  // What the voxel boxes were last made from besides the pixels, and the
  // same for this frame.
  struct VoxelInputs {
    std::vector<types::VideoColor> spec, shown;
    types::LayerRect bounds;
    std::array<float, 6> place{};
    std::array<double, 3> pos{};
    const void* zones = nullptr;
    bool offsets = false;
    bool operator==(const VoxelInputs&) const = default;
  };
  VoxelInputs voxelBuilt_, voxelNow_;
  std::unique_ptr<MeshBuffer> dots_;  // and its dot buffer
  bool geometryBuilt_ = false;
  int lastHighBit_ = -1;
  bool lastRGBCard_ = false;
  int lastCubeFlag_ = -1;
  bool shrTint_ = false;
  float shrTintRGB_[3] = {1, 1, 1};
};

// The frame loop's constructor call.
std::unique_ptr<GraphicsLayer> NewGraphicsLayer(RenderContext& ctx, int width, int height,
                                                types::LayerFormat format,
                                                memory::MemoryControlBlock block,
                                                types::LayerSpecMapped spec, float glWidth,
                                                float glHeight);

}  // namespace ambrel::video
