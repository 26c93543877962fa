/*
 * Turns one layer's screen memory into drawing data: a grid of colours in PixelData for screens,
 * lists of shapes or points for vectors and cubes. Memory writes only mark scan lines in
 * LineFlags; Fetch gathers those marks, copies memory or decodes extended hi-res lines, and Update
 * then brings the format's data up to date on the render side. StorePixel notes real differences,
 * so an unchanged screen need not be rebuilt. Sprites are painted over the decoded grid last, and
 * the rows they cover are decoded again on the next Update. SetSubFormat, SetVoxelDepth and
 * CalcDims drop cached meshes, because those depend on the box sizes.
 */
#include "video/graphicslayer.h"

#include <algorithm>
#include <cstring>

#include "core/hires/hgr.h"
#include "core/memory/mmu.h"
#include "core/memory/softregisters.h"
#include "core/settings/settings.h"
#include "core/types/slotmemory.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/error.h"
#include "video/korvel.h"

namespace ambrel::video {

using types::LayerFormat;

// ---- line flags

std::pair<bool, bool> LineFlags::ProcessEvent(const std::string&, int address, memory::Word*,
                                              int) {
  // The address is made relative to the screen block, so `offset` has to be set before the
  // listener is registered. Writes below the block are ignored.
  const int rel = address - offset;
  // The last 8 bytes of every 128-byte group are the screen holes.
  if (rel >= 0 && rel % 128 < 120) {
    // Hi-res memory does not store its lines in order, so the line comes from the decoder's own
    // mapping rather than from a division.
    const int line = hires::HiresOffsetToScanline(rel % 8192);
    if (line >= 0 && line < kScanLines) lines[line].store(true, std::memory_order_relaxed);
  }
  return {true, true};
}

void LineFlags::VideoRAMUpdateSHR(int addr) {
  std::lock_guard l(mu);
  const int i = addr - offset;
  if (i < 0) return;
  if (i <= 31999) {
    if (i / 160 < kScanLines) lines[i / 160].store(true, std::memory_order_relaxed);
    force.store(false, std::memory_order_relaxed);
  } else if (i <= 32255) {
    // There are 256 words in this range but only 200 lines, so the last 56 mark nothing.
    if (i - 32000 < kScanLines) lines[i - 32000].store(true, std::memory_order_relaxed);
    force.store(false, std::memory_order_relaxed);
  } else {
    force.store(true, std::memory_order_relaxed);
  }
}

// ---- construction

std::unique_ptr<GraphicsLayer> NewGraphicsLayer(RenderContext& ctx, int width, int height,
                                                LayerFormat format,
                                                memory::MemoryControlBlock block,
                                                types::LayerSpecMapped spec, float glWidth,
                                                float glHeight) {
  return std::make_unique<GraphicsLayer>(ctx, width, height, format, std::move(block),
                                         std::move(spec), glWidth, glHeight);
}

// Controller and sc are built from Spec.Mm, so Spec must stay declared ahead of them in the class:
// members are initialised in declaration order, not in the order written here.
GraphicsLayer::GraphicsLayer(RenderContext& ctx, int width, int height, LayerFormat format,
                             memory::MemoryControlBlock block, types::LayerSpecMapped spec,
                             float glw, float glh)
    : Buffer(std::move(block)),
      Width(width),
      Height(height),
      Format(format),
      Spec(std::move(spec)),
      Controller(types::NewOrbitController(Spec.Mm, 0)),
      sc(Spec.Mm, memory::OSpriteController),
      flags(std::make_shared<LineFlags>()),
      ctx_(&ctx) {
  // Offset() and the listeners below rely on a first segment, so a block without one is refused
  // before anything is registered.
  if (Buffer.Segments() == 0) throw Failure("graphics layer without screen memory");
  // The memory listener is given a bare pointer to the flags, so the context gets a share of them
  // as well.
  ctx.KeepAlive(flags);
  flags->offset = Offset();
  const int slot = Slot();
  // The NTSC switch is read once, here. The width of 560 then selects the double hi-res decoder
  // below, and so which hi-res path Update takes for this layer's whole life.
  if (format == types::LF_HIRES_KORVEL && ctx.switches.HGRNTSC[slot % kSlots]) Width = 560;
  // Sizes outside what a screen can be would make every grid walk unsafe.
  Width = std::clamp(Width, 0, 4096);
  Height = std::clamp(Height, 0, 4096);
  glWidth = glw, glHeight = glh;
  BitmapPosX = 0.5f * glw;
  BitmapPosY = 0.5f * glh;
  // Needs the clamped sizes and the GL sizes set above, as it divides one by the other.
  CalcDims();
  scandata.assign(kScanLines, {});
  id_ = Spec.GetID();

  auto words = types::NewMcbWords(Buffer);
  memory::MemoryMap* mm = Buffer.GetMM();
  auto addListener = [&] {
    if (mm == nullptr || !mm->HasMemory(slot)) return;
    const int start = Offset();
    const int end = start + 8192;
    // A block from 0x2000 ends at 0x4000, page 64, and is accepted; one from 0xE000 ends at
    // 0x10000, page 256, and gets no listener.
    if (end / 256 >= 256) return;  // listeners live in the 64K CPU space only
    // A label of this layer's own, so that replacing the layer removes
    // exactly its listener.
    listenerLabel_ = fmt::Sprintf("%s@%p", id_, static_cast<const void*>(this));
    mm->BlockMapper(slot).AddListener({memory::MA_WRITE, start, end, listenerLabel_, flags.get()});
  };
  switch (format) {
    case types::LF_LORES_KORVEL:
      // Double lo-res is recognised by its 80 columns alone; MakeUpdatesLORES then uses another
      // address mapping and rotates the colours of even columns.
      DoubleRes = Width == 80;
      UsePaletteOffsets = true;
      break;
    case types::LF_HIRES_KORVEL:
      if (Width == 560) {
        dhgr_ = std::make_shared<hires::DHGRScreen>(words);
        HControl = dhgr_;
      } else {
        HControl = std::make_shared<hires::HGRScreen>(words);
      }
      UsePaletteOffsets = true;
      addListener();
      break;
    case types::LF_XHIRES_LINEAR:
      HControl = std::make_shared<hires::IndexedVideoBuffer>(words, Width, Height);
      UsePaletteOffsets = true;
      break;
    case types::LF_DHIRES_KORVEL:
      // A layer with this id gets neither decoder nor listener, and Update skips a double hi-res
      // layer whose dhgr_ is null.
      if (id_ != "COMB") {
        dhgr_ = std::make_shared<hires::DHGRScreen>(words);
        HControl = dhgr_;
        addListener();
      }
      UsePaletteOffsets = true;
      break;
    case types::LF_CUBE:
      PxMesh.reset();
      // An active cube layer decodes its points at once, so they are there before the first
      // Update.
      if (Spec.GetActive()) MakeUpdatesCUBES();
      break;
    case types::LF_SPECTRUM:
      // Whole texels a pixel, whatever the border's size.
      if (Width > 0 && Height > 0) ScreenTexW = 2 * Width, ScreenTexH = 2 * Height;
      break;
    case types::LF_SUPER_HIRES: {
      Buffer.SetUseMM(false);
      shr_ = std::make_shared<hires::SuperHiResBuffer>(words, 640, 200);
      HControl = shr_;
      // Two texel rows for each of the 200 lines; 640 columns map one to one and 320 columns two
      // to one, so GetPixelBox keeps whole-number scales.
      ScreenTexW = 640, ScreenTexH = 400;
      UsePaletteOffsets = true;
      if (mm != nullptr && mm->HasMemory(slot)) {
        // Free removes only the labelled listener, not these callbacks. Each therefore holds its
        // own share of the flags and captures nothing of the layer itself.
        std::shared_ptr<LineFlags> f = flags;
        // Eight banks of 4K make 32768 words, the range that VideoRAMUpdateSHR divides at 32000
        // and 32256.
        for (int bank = 18; bank <= 25; ++bank)
          mm->SetWriteListener4K(slot, bank,
                                 [f](int off, memory::Word*) { f->VideoRAMUpdateSHR(off); });
      }
      break;
    }
    default:
      break;
  }
  // Forced, because the spec already holds this sub-format and the call would otherwise return at
  // once, leaving the raster unrequested and the lines unmarked.
  SetSubFormat(Spec.GetSubFormat(), true);
  Palette = Spec.GetPalette();
  Fetch();
}

GraphicsLayer::~GraphicsLayer() { Free(); }

// Can be called again, as Done and then the destructor do: the textures and the label are emptied
// on the first pass, so the second finds nothing to release.
void GraphicsLayer::Free() {
  DeleteTextures();
  // The voxel and dot buffers go with the textures; a later draw makes them again.
  mbos_.clear();
  dots_.reset();
  geometryBuilt_ = false;
  memory::MemoryMap* mm = Buffer.GetMM();
  if (!listenerLabel_.empty() && mm != nullptr && mm->HasMemory(Slot()))
    mm->BlockMapper(Slot()).RemoveListeners(listenerLabel_);
  listenerLabel_.clear();
}

// The raster request is withdrawn even when there is no texture yet. EnsureBuffers then makes none
// until SetSubFormat asks again, which is why SetSubFormat sets the request after this call.
void GraphicsLayer::DeleteTextures() {
  rasterWanted_ = false;
  if (NumTextures == 0 && d.empty()) return;
  std::vector<TextureID> ids;
  // Id 0 stands for no texture, so such entries are left out of the GL call.
  for (const Decal& dc : d)
    if (dc.tex.id != 0) ids.push_back(dc.tex.id);
  if (!ids.empty()) ctx_->gl.DeleteTextures(ids);
  d.clear();
  BitmapLayers.clear();
  BitmapDirty.clear();
  NumTextures = 0;
}

std::uint64_t GraphicsLayer::SlotWord(int offset) const { return Spec.Mm->Read(offset); }

// Gives null when the slot is out of range or the slot has no entry for this format; callers must
// test for it.
std::shared_ptr<settings::VideoPaletteZoneConfig> GraphicsLayer::ZoneConfig() const {
  const int slot = Slot();
  if (slot < 0 || slot >= settings::kSlots) return nullptr;
  auto all = settings::SlotZoneConfigs[slot].Get();
  return Format < all.size() ? all[Format] : nullptr;
}

// Works out the size of one pixel's box in GL units, with 0 for an empty dimension instead of a
// division by zero. Call it again after any change to the grid or GL sizes. BoxDepth is left as it
// is, since SetVoxelDepth derives that from BoxHeight.
void GraphicsLayer::CalcDims() {
  UnitWidth = BoxWidth = Width > 0 ? glWidth / Width : 0;
  UnitHeight = UnitDepth = BoxHeight = Height > 0 ? glHeight / Height : 0;
  for (Decal& dc : d) dc.mesh = RasterPlane();
  PxMesh.reset();
  std::fill(meshcache.begin(), meshcache.end(), std::nullopt);
  geometryBuilt_ = false;  // the kept faces point into the boxes
  Changed = true;
}

// Gives the texels from x0, y0 up to x1, y1, where the next pixel's box begins, so neighbours
// neither overlap nor leave gaps. With 560 x 192 pixels on 1120 x 384 texels both scales are 2,
// and pixel (3, 5) gets 6, 10, 8, 12.
GraphicsLayer::Box GraphicsLayer::GetPixelBox(int x, int y) const {
  // Whole texels a pixel (every Apple II and Spectrum screen): no rounding.
  // The scale is worked out once per size, not per pixel.
  PixelScale& k = scale_;
  // The cached scale is keyed on all four sizes, since these are public fields that may change
  // without any call. A scale of 0 means the sizes do not divide evenly.
  if (k.width != Width || k.height != Height || k.texW != ScreenTexW || k.texH != ScreenTexH) {
    k = {Width, Height, ScreenTexW, ScreenTexH, 0, 0};
    if (Width > 0 && Height > 0 && ScreenTexW % Width == 0 && ScreenTexH % Height == 0) {
      k.sx = ScreenTexW / Width;
      k.sy = ScreenTexH / Height;
    }
  }
  if (k.sx > 0) return {x * k.sx, y * k.sy, (x + 1) * k.sx, (y + 1) * k.sy};
  // Uneven sizes are cut down to whole texels: 300 pixels on 1120 texels scale by 3.73, so pixel 0
  // covers 0 to 3 and pixel 1 covers 3 to 7. Both edges use the same formula, which keeps them
  // joined.
  const float sx = Width > 0 ? static_cast<float>(ScreenTexW) / Width : 0;
  const float sy = Height > 0 ? static_cast<float>(ScreenTexH) / Height : 0;
  Box b{static_cast<int>(x * sx), static_cast<int>(y * sy), static_cast<int>((x + 1) * sx),
        static_cast<int>((y + 1) * sy)};
  if (b.x0 > b.x1) std::swap(b.x0, b.x1);
  if (b.y0 > b.y1) std::swap(b.y0, b.y1);
  return b;
}

void GraphicsLayer::Clear() {
  std::fill(PixelData.begin(), PixelData.end(), 0);
  Changed = false;
}

// The checked way into the grid: coordinates outside it are dropped, which StorePixel does not do
// itself.
void GraphicsLayer::Plot(int x, int y, int c) {
  if (x < 0 || y < 0 || x >= Width || y >= Height) return;
  StorePixel(x, y, c);
}

// Callers keep x and y inside the grid, and EnsureBuffers must have sized it. Only a value that
// differs raises Changed and marks its row, so decoding the same picture twice costs no rebuild of
// voxel boxes.
void GraphicsLayer::StorePixel(int x, int y, int c) {
  int& p = PixelData[static_cast<std::size_t>(y) * Width + x];
  if (p != c) {
    p = c;
    Changed = true;
    // The row marks may be shorter than the grid, or empty, so the size is tested first.
    if (static_cast<std::size_t>(y) < voxelRows_.size()) voxelRows_[static_cast<std::size_t>(y)] = 1;
  }
}

// ---- sub-format and voxel depth

void GraphicsLayer::SetSubFormat(int s, bool force) {
  // Switching sub-format throws away everything drawn in the old style and arranges for a complete
  // decode. Without `force`, asking for the current one does nothing.
  if (s == Spec.GetSubFormat() && !force) return;
  SetForce(true);
  DeleteTextures();
  if (s == types::LSF_RASTER) {
    // Only a request: the image and texture are made by EnsureBuffers on the next Update.
    rasterWanted_ = true;
  } else {
    Palette = Spec.GetPalette();
  }
  for (int y = 0; y < std::min(Height, kScanLines); ++y)
    flags->lines[y].store(true, std::memory_order_relaxed);
  // Must come before SetVoxelDepth, which reads the sub-format back from the spec to decide
  // whether to double the depth.
  Spec.SetSubFormat(static_cast<types::LayerSubFormat>(s & 0xFF));
  SetVoxelDepth(static_cast<int>(SlotWord(memory::OVoxelDepth) & 0xFF));
  PxMesh.reset();
  std::fill(meshcache.begin(), meshcache.end(), std::nullopt);
  geometryBuilt_ = false;  // the kept faces point into the boxes
  Changed = true;
  // With the grid zeroed, formats that skip unchanged words would leave it blank, hence the force
  // set after it.
  std::fill(PixelData.begin(), PixelData.end(), 0);
  SetForce(true);
}

// Makes what is missing and keeps the rest, so Update can call it every time. NumTextures serves
// as the sign that the raster image exists; DeleteTextures puts it back to 0.
void GraphicsLayer::EnsureBuffers() {
  if (PixelData.empty()) PixelData.assign(static_cast<std::size_t>(Width) * Height, 0);
  if (PreviousBuffer.empty()) PreviousBuffer.assign(static_cast<std::size_t>(Buffer.Size()), 0);
  if (!rasterWanted_ || NumTextures != 0) return;
  const int w = ScreenTexW + 2, h = ScreenTexH;
  NumTextures = 1;
  BitmapLayers.assign(1, accelimage::ImageRGBA(w, h));
  BitmapDirty.assign(1, {});
  Decal dc;
  dc.tex = NewTextureBlank(ctx_->gl, w, h, 0, 0, 0, 0);
  (void)SetSourceSame(ctx_->gl, dc.tex, BitmapLayers[0]);
  dc.mesh = RasterPlane();
  d.push_back(std::move(dc));
}

// The image is two texels wider than the screen it holds: the plane takes
// only the screen's texels across, so the last column shows as wide as the
// others rather than squeezed out by the spare ones.
Mesh GraphicsLayer::RasterPlane() const {
  // With 1120 screen texels in a 1122-wide image, u ends at 1120 / 1122, about 0.998, instead of
  // 1.
  Mesh m = GetPlaneAsTrianglesInv(glWidth, glHeight);
  const float u = static_cast<float>(ScreenTexW) / static_cast<float>(ScreenTexW + 2);
  // Texture coordinates lie as u, v pairs; the step of 2 scales u and leaves v alone, as the image
  // has no spare rows.
  for (std::size_t i = 0; i < m.texcoords.size(); i += 2) m.texcoords[i] *= u;
  return m;
}

// A depth of 2 makes boxes 3 times as deep as they are high, or 6 times for voxels outside lo-res
// Korvel, and sets stdVoxelDepth to 30. BoxHeight has to be current, so CalcDims goes first when
// both are needed.
void GraphicsLayer::SetVoxelDepth(int dep) {
  BoxDepth = BoxHeight * (1 + dep);
  if (Spec.GetSubFormat() == types::LSF_VOXELS && Spec.GetFormat() != types::LF_LORES_KORVEL)
    BoxDepth = 2 * BoxHeight * (1 + dep);
  PxMesh.reset();
  std::fill(meshcache.begin(), meshcache.end(), std::nullopt);
  geometryBuilt_ = false;  // the kept faces point into the boxes
  // The lo-res grid is kept because MakeUpdatesLORES skips words equal to PreviousBuffer, and
  // zeroed pixels would not come back without a force. Hi-res lines do come back, through the
  // flags set below.
  if (Format != types::LF_LORES_KORVEL) std::fill(PixelData.begin(), PixelData.end(), 0);
  flags->SetAll();
  fscanchanged.fill(true);
  Changed = DepthChanged = true;
  stdVoxelDepth = static_cast<std::uint8_t>(10 * dep + 10);
}

// ---- fetch and update

void GraphicsLayer::Fetch() {
  // Update has the same test, so a unified slot neither fetches nor decodes here. Super hi-res,
  // vectors and cubes have no case below: they read their buffer during Update.
  if (ctx_->switches.Unified[Slot() % kSlots] && Format != types::LF_SUPER_HIRES) return;
  switch (Format) {
    case types::LF_LORES_LINEAR:
    case types::LF_LORES_KORVEL: FetchUpdatesLORES(); break;
    case types::LF_HIRES_KORVEL:
    case types::LF_DHIRES_KORVEL: FetchUpdatesHGRLike(); break;
    case types::LF_XHIRES_LINEAR: FetchUpdatesXHGR(); break;
    case types::LF_SPECTRUM:
      // The 6,912 screen bytes and the border's colour a line after them,
      // taken while no machine writes.
      FetchWords(kZXScreenBytes + kZXBorderLines);
      // The exchange stands first in the condition so that it runs, and clears the flag, even for
      // a line already marked.
      for (int y = 0; y < kScanLines; ++y)
        fscanchanged[y] = flags->lines[y].exchange(false, std::memory_order_relaxed) || fscanchanged[y];
      break;
    default: break;
  }
}

void GraphicsLayer::FetchUpdatesLORES() { FetchWords(4096); }

// The word count matters only on the first call, when the watcher is made. A layer keeps one
// format, so later calls pass the same count.
void GraphicsLayer::FetchWords(int words) {
  if (!watched) watched = std::make_unique<WatchedWords>(Buffer, words);
  watched->Refresh(framedata);
}

// Moves the marks to fscanchanged, where they gather until an Update decodes the line. Reading and
// clearing in one atomic step means a mark set in between is not lost. The bytes themselves are
// read later, by the decoder.
void GraphicsLayer::FetchUpdatesHGRLike() {
  for (int y = 0; y < kScanLines; ++y)
    if (flags->lines[y].exchange(false, std::memory_order_relaxed)) fscanchanged[y] = true;
}

// This format has no write marks, so each fetch decodes all its lines into scandata, and
// MakeUpdatesXHGR only copies them to the grid.
void GraphicsLayer::FetchUpdatesXHGR() {
  if (!HControl) return;
  const bool mono = Spec.GetMono();
  for (int y = 0; y < std::min(Height, kScanLines); ++y) {
    auto words = Buffer.ReadSlice(70 * y, 70 * y + 70);
    // A block that ends early gives fewer words; the rest of the line is filled with zeros, so the
    // decoder gets its full 70.
    words.resize(70);
    auto cols = HControl->ColorsForScanLine(words, mono);
    scandata[y].assign(cols.begin(), cols.end());
  }
}

// The order matters: buffers first, then zones and tint, then the colour lookup that depends on
// them, then the decoder. The force flag is dropped at the end, so one request gives one full
// redraw.
void GraphicsLayer::Update() {
  const int slot = Slot() % kSlots;
  if (ctx_->switches.Unified[slot] && Format != types::LF_SUPER_HIRES) return;
  EnsureBuffers();
  subformat = Spec.GetSubFormat();
  if (auto z = ZoneConfig(); z && z->Updated) {
    SetForce(true);
    z->Updated = false;
  }
  // Kept in a local because the flag is cleared below and the screen decoders reset Changed; the
  // last lines use it to report a change even when no index differs.
  const bool tintChanged = TintChanged;
  if (TintChanged) {
    Palette = Spec.GetPalette();
    if (Tint) {
      // Super hi-res pixels are RGB values rather than palette indices, so tinting the palette
      // would not reach them. Their tint goes to the decoder as factors: red 255 becomes 1.0.
      if (Format != types::LF_SUPER_HIRES) {
        Palette = Palette.Desaturate().Tint(Tint->Red, Tint->Green, Tint->Blue);
      } else if (shr_) {
        shrTint_ = true;
        shrTintRGB_[0] = Tint->Red / 255.0f;
        shrTintRGB_[1] = Tint->Green / 255.0f;
        shrTintRGB_[2] = Tint->Blue / 255.0f;
      }
      // The tint is used up here. A later TintChanged with no Tint set therefore means removal,
      // and the plain palette loaded above stays.
      Tint.reset();
    } else if (Format == types::LF_SUPER_HIRES) {
      shrTint_ = false;
      shrTintRGB_[0] = shrTintRGB_[1] = shrTintRGB_[2] = 1;
    }
    TintChanged = false;
    // Lo-res compares words and has no line marks, so it needs the force; the formats in the next
    // test redraw through their line flags.
    if (Format == types::LF_LORES_KORVEL) SetForce(true);
    if (Format == types::LF_HIRES_KORVEL || Format == types::LF_DHIRES_KORVEL ||
        Format == types::LF_SUPER_HIRES)
      flags->SetAll();
  }
  // Has to follow the palette change above, or the colours kept for this update would be the old
  // ones.
  PrepareColours();
  switch (Format) {
    case types::LF_LORES_LINEAR:
    case types::LF_LORES_KORVEL: MakeUpdatesLORES(subformat == types::LSF_RASTER); break;
    case types::LF_HIRES_KORVEL:
      if (dhgr_)
        MakeUpdatesKrvHGRViaDHGR();
      else
        MakeUpdatesKrvHGR();
      break;
    case types::LF_XHIRES_LINEAR: MakeUpdatesXHGR(); break;
    case types::LF_VECTOR: MakeUpdatesVECTOR(); break;
    case types::LF_SUPER_HIRES: MakeUpdatesSHR(); break;
    case types::LF_SPECTRUM: MakeUpdatesZXVideo(); break;
    case types::LF_DHIRES_KORVEL:
      if (dhgr_) MakeUpdatesKrvDHGR();
      break;
    case types::LF_CUBE: MakeUpdatesCUBES(); break;
    default: break;
  }
  if (tintChanged && !Changed) Changed = true;
  SetForce(false);
}

std::uint64_t GraphicsLayer::FrameWord(std::int64_t i) const {
  return i >= 0 && i < static_cast<std::int64_t>(framedata.size()) ? framedata[i] : 0;
}

// Remembers the bounds as it compares, so a decoder may ask only once per update: a second call
// with the same bounds says no.
bool GraphicsLayer::BoundsChanged(const types::LayerRect& b) {
  const bool changed = !(b == lastBounds);
  lastBounds = b;
  return changed;
}

// ---- lo-res

void GraphicsLayer::MakeUpdatesLORES(bool raster) {
  // Each memory word covers two rows, the low four bits the upper and the next four the lower. A
  // word is decoded when it differs from PreviousBuffer, on a force, or on a row a sprite covered.
  Changed = false;
  const types::LayerRect b = Spec.GetBoundsRect();
  // The bounds are compared, and remembered, only for a raster; other sub-formats ignore them.
  const bool bchanged = raster && BoundsChanged(b);
  const bool force = Force() || bchanged;
  if (PreviousBuffer.size() < 4096) PreviousBuffer.resize(4096, 0);
  for (int y = 0; y < Height; ++y) {
    // Rows 4 and 5 both give 4 and so share their words.
    const int r = 2 * (y / 2);
    const bool sline = y < kScanLines && sscanchanged[y];
    for (int x = 0; x < Width; ++x) {
      std::int64_t off;
      if (Format == types::LF_LORES_LINEAR)
        off = baseOffsetLinear(2 * x, r, Width, Height);
      else if (DoubleRes)
        off = baseOffsetKrvAlt(x, r);
      else
        off = baseOffsetKrv(2 * x, r);
      if (off < 0 || off >= 4096) continue;
      const std::uint64_t dw = FrameWord(off);
      std::uint64_t& p = PreviousBuffer[off];
      if (p == dw && !force && !sline) continue;
      Changed = true;
      // Pixels outside the layer's bounds are drawn as colour 0, and their word still counts as
      // seen once the lower row is done.
      if (raster && (x < b.X0 || x > b.X1 || y < b.Y0 || y > b.Y1)) {
        PlotPixel(x, y, 0);
        StorePixel(x, y, 0);
        if (y % 2 == 1) p = dw;
        continue;
      }
      int top = static_cast<int>(dw % 16), bottom = static_cast<int>((dw / 16) % 16);
      // Even double lo-res columns hold their colour bits rotated, so they are turned left by one:
      // 9 (1001) becomes 2 + 1 = 3 (0011).
      if (DoubleRes && x % 2 == 0) {
        top = ((top * 2) % 16) + top / 8;
        bottom = ((bottom * 2) % 16) + bottom / 8;
      }
      const int c = y % 2 == 0 ? top : bottom;
      StorePixel(x, y, c);
      if (raster) PlotPixel(x, y, c);
      // The word is remembered only on the odd row. Doing it on the even one would make the row
      // below look unchanged and keep its old colour.
      if (y % 2 == 1) p = dw;
    }
    // Cleared before the sprites are painted, because UpdateSpriteData marks the rows for the next
    // update.
    if (y < kScanLines) sscanchanged[y] = false;
  }
  UpdateSpriteData();
}

// ---- hi-res

namespace {

// Widens each of the low seven bits to two, as a double hi-res line has twice the dots: 5 (101)
// becomes 0x33 (110011). Bit 7 is not a dot and is dropped.
std::uint32_t Double7(std::uint32_t b) {
  std::uint32_t out = 0;
  for (int k = 0; k < 7; ++k)
    if (b & (1u << k)) out |= 3u << (2 * k);
  return out;
}

// Patterns for every pair of hi-res bytes, worked out once. A colour index is the carry, the first
// byte and the second byte; its value holds 28 dots, lowest first, with the carry for the next
// pair in bit 28. The mono table has neither shift nor carry.
struct PatternTables {
  std::vector<std::uint32_t> colour, mono;
  PatternTables() : colour(512 * 256), mono(65536) {
    for (std::uint32_t hi = 0; hi < 512; ++hi) {
      const std::uint32_t f = hi & 0xFF, carry = hi >> 8;
      for (std::uint32_t s = 0; s < 256; ++s) {
        std::uint32_t g1 = Double7(f), g2 = Double7(s);
        // A set high bit moves the byte's dots by half a hi-res pixel, which is one place in the
        // doubled pattern.
        if (f & 0x80) g1 <<= 1;
        if (s & 0x80) g2 <<= 1;
        if ((f & 0x40) && (s & 1)) g2 |= 1;
        std::uint32_t v = g1 | (g2 << 14);
        // A shift leaves bit 0 empty, and a lit last dot of the previous pair flows into it. With
        // byte 0x81 the doubled 3 shifts to 6, and the carry makes it 7.
        if (carry && ((f & 0x80) || (f & 1))) v |= 1;
        if (s & 0x40) v |= 1u << 28;
        colour[hi * 256 + s] = v;
      }
    }
    for (std::uint32_t f = 0; f < 256; ++f)
      for (std::uint32_t s = 0; s < 256; ++s) mono[f * 256 + s] = Double7(f) | (Double7(s) << 14);
  }
};

const PatternTables& Patterns() {
  static const PatternTables t;  // built once, read-only afterwards
  return t;
}

}  // namespace

// Turns 40 hi-res bytes into the 80 seven-bit groups of a double hi-res line, two bytes to four
// groups. A shorter line is treated as if zeros followed. The carry starts at 0, so lines do not
// affect each other.
std::vector<std::uint8_t> GraphicsLayer::ConvertHGRToDHGRPattern(
    std::span<const std::uint64_t> line, bool mono) {
  const PatternTables& t = Patterns();
  std::vector<std::uint8_t> out;
  out.reserve(80);
  std::uint32_t carry = 0;
  for (int i = 0; i < 20; ++i) {
    const std::uint32_t f = 2 * i < static_cast<int>(line.size()) ? line[2 * i] & 0xFF : 0;
    const std::uint32_t s = 2 * i + 1 < static_cast<int>(line.size()) ? line[2 * i + 1] & 0xFF : 0;
    const std::uint32_t v = mono ? t.mono[f * 256 + s] : t.colour[((f | (carry << 8)) * 256) + s];
    if (!mono) carry = (v >> 28) & 1;
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>((v >> (7 * k)) & 0x7F));
  }
  return out;
}

void GraphicsLayer::MakeUpdatesKrvHGR() { MakeUpdatesHires(false); }
void GraphicsLayer::MakeUpdatesKrvHGRViaDHGR() { MakeUpdatesHires(true); }

// Both hi-res decoders: directly (280 indices a line) or, with NTSC colour,
// through the double hi-res decoder (560 indices in palette entries 8-23).
void GraphicsLayer::MakeUpdatesHires(bool ntsc) {
  Changed = false;
  types::LayerRect b = Spec.GetBoundsRect();
  // The NTSC blank test below does not look at X1. Fixing it here keeps a change of X1 alone from
  // decoding every line again.
  if (ntsc) b.X1 = static_cast<std::uint16_t>(Width - 1);
  const bool bchanged = BoundsChanged(b);
  const bool mono = Spec.GetMono();
  const bool vb = ctx_->switches.VertBlend[Slot() % kSlots];
  const int lines = std::min(Height, 192);
  // One entry more than there are lines, so that marking the line below the last one stays inside.
  std::vector<bool> plot(static_cast<std::size_t>(lines) + 1, false);
  std::vector<std::uint64_t> words(40);
  for (int y = 0; y < lines; ++y) {
    const bool decode = fscanchanged[y] || sscanchanged[y] || bchanged || Force();
    fscanchanged[y] = sscanchanged[y] = false;
    if (!decode) continue;
    plot[y] = true;
    // With vertical blend a line's look depends on its neighbours, so a decoded line has the ones
    // above and below painted again too.
    if (vb) {
      if (y > 0) plot[y - 1] = true;
      plot[y + 1] = true;
    }
    std::vector<int>& line = scandata[y];
    const bool blank = ntsc ? (b.X0 > 1 || Width == 1 || y < b.Y0 || y > b.Y1)
                            : !(b.X0 <= 1 && b.X1 != 0 && b.Y0 <= y && y <= b.Y1);
    line.assign(Width, 0);
    if (!blank && Buffer.Size() > 0) {
      // An x of 7 gives the offset that MakeUpdatesKrvDHGR uses for its main bytes; x 0 would give
      // the aux ones.
      const std::int64_t base = ntsc ? dhgr_->XYToOffset(7, y) : HControl->XYToOffset(0, y);
      for (int i = 0; i < 40; ++i) words[i] = Buffer.Read(static_cast<int>(base + i));
      if (ntsc) {
        const auto pattern = ConvertHGRToDHGRPattern(words, mono);
        const std::vector<std::uint64_t> bytes(pattern.begin(), pattern.end());
        const auto cols = dhgr_->ColorsForScanLine(bytes, mono);
        for (int x = 0; x < Width && x < static_cast<int>(cols.size()); ++x) {
          const int c = static_cast<int>(cols[x]);
          // Colour 5 (0101) rotates to 10 (1010) and is stored as 18.
          line[x] = ((c * 8) % 16) + (c / 2) % 8 + 8;  // rotated right, moved to 8-23
        }
      } else {
        const auto cols = HControl->ColorsForScanLine(words, mono);
        for (int x = 0; x < Width && x < static_cast<int>(cols.size()); ++x)
          line[x] = static_cast<int>(cols[x]);
      }
    }
    for (int x = 0; x < Width; ++x) StorePixel(x, y, line[x]);
  }
  if (subformat == types::LSF_RASTER) {
    // Vertical blend never mixes black or white: 0, 4, 3, 7 directly, the
    // ends of entries 8-23 through the double hi-res decoder.
    const int e[4] = {ntsc ? 8 : 0, ntsc ? 8 : 4, ntsc ? 23 : 3, ntsc ? 23 : 7};
    // Painting is a second pass because blending reads the grid rows above and below, which must
    // already hold this update's pixels.
    for (int y = 0; y < lines; ++y) {
      if (!plot[y]) continue;
      const int* row = &PixelData[static_cast<std::size_t>(y) * Width];
      if (!vb) {
        PlotRow(y, row, Width);
        continue;
      }
      for (int x = 0; x < Width; ++x) {
        // The first and last lines have no neighbour on one side and blend with index 0 there.
        const int above = y > 0 ? row[x - Width] : 0;
        const int below = y + 1 < lines ? row[x + Width] : 0;
        PlotPixelBlended(x, y, row[x], above, below, e[0], e[1], e[2], e[3]);
      }
    }
  }
  UpdateSpriteData();
}

// ---- double hi-res and extended hi-res

void GraphicsLayer::MakeUpdatesKrvDHGR() {
  Changed = false;
  const types::LayerRect b = Spec.GetBoundsRect();
  const bool bchanged = BoundsChanged(b);
  const int slot = Slot() % kSlots;
  const int highBit = ctx_->switches.DHGRHighBit[slot];
  bool all = bchanged;
  // The decoder switches are compared with their last values, as changing one alters the colours
  // of every line without any memory write. The RGB card is looked at only while the high-bit
  // setting is 0.
  if (highBit != lastHighBit_) {
    lastHighBit_ = highBit;
    all = true;
  }
  if (highBit == 0 && ctx_->switches.RGBCard[slot] != lastRGBCard_) {
    lastRGBCard_ = ctx_->switches.RGBCard[slot];
    all = true;
  }
  if (Force()) all = true;
  const bool mono = Spec.GetMono();
  const int lines = std::min(Height, kScanLines);
  std::vector<std::uint64_t> bytes(80);
  for (int y = 0; y < lines; ++y) {
    if (!(fscanchanged[y] || sscanchanged[y] || all)) continue;
    fscanchanged[y] = sscanchanged[y] = false;
    // A line is read from two places and interleaved: aux byte 0, main byte 0, aux byte 1 and so
    // on, 80 bytes in all.
    const std::int64_t aux = dhgr_->XYToOffset(0, y), main = dhgr_->XYToOffset(7, y);
    for (int i = 0; i < 40; ++i) {
      bytes[2 * i] = Buffer.Read(static_cast<int>(aux + i));
      bytes[2 * i + 1] = Buffer.Read(static_cast<int>(main + i));
    }
    auto cols = subformat == types::LSF_VOXELS ? dhgr_->ColorsForScanLineOld(bytes, mono)
                                               : dhgr_->ColorsForScanLine(bytes, mono);
    scandata[y].assign(cols.begin(), cols.end());
    // Filled with zeros or cut to the grid's width, so the loop below can index it without a test.
    scandata[y].resize(Width, 0);
    rowScratch_.resize(static_cast<std::size_t>(std::max(Width, 0)));
    for (int x = 0; x < Width; ++x) {
      // Bounds are applied to the grid only; scandata keeps the whole decoded line.
      const bool inside = x >= b.X0 && x <= b.X1 && y >= b.Y0 && y <= b.Y1;
      const int c = inside ? scandata[y][x] : 0;
      rowScratch_[static_cast<std::size_t>(x)] = c;
      StorePixel(x, y, c);
    }
    PlotRow(y, rowScratch_.data(), Width);
  }
  UpdateSpriteData();
}

void GraphicsLayer::MakeUpdatesXHGR() {
  Changed = false;
  for (int y = 0; y < std::min(Height, kScanLines); ++y) {
    const std::vector<int>& line = scandata[y];
    for (int x = 0; x < Width && x < static_cast<int>(line.size()); ++x) {
      StorePixel(x, y, line[x]);
      PlotPixel(x, y, line[x]);
    }
  }
}

// ---- super hi-res, Spectrum, vectors, cubes

void GraphicsLayer::MakeUpdatesSHR() {
  // Held for the whole decode, sprites included, so the write callback waits rather than marking
  // lines halfway through.
  std::lock_guard l(flags->mu);
  if (shr_) shr_->SetTint(shrTint_, shrTintRGB_[0], shrTintRGB_[1], shrTintRGB_[2]);
  const int slot = Slot() % kSlots;
  const bool redraw = ctx_->switches.SHRRedraw[slot];
  if (redraw) SetForce(true);
  Changed = false;
  if (shr_) {
    const bool force = Force();
    std::vector<std::uint64_t>& scan = shrScan_;
    for (int y = 0; y < std::min(Height, kScanLines); ++y) {
      // Lines a sprite covered are repainted from memory like written ones.
      const bool flagged = flags->lines[y].exchange(false, std::memory_order_relaxed) ||
                           sscanchanged[y];
      sscanchanged[y] = false;
      if (!flagged && !force) continue;
      // The decoder expects 161 words: the line's control word first, then its 160 bytes of
      // pixels.
      scan[0] = Buffer.Read(32000 + y);
      for (int i = 0; i < 160; ++i) scan[1 + i] = Buffer.Read(y * 160 + i);
      shr_->ColorsForScanLine(scan, shrColours_);
      const auto& cols = shrColours_;
      const int n = std::min(Width, static_cast<int>(cols.size()));
      rowScratch_.resize(static_cast<std::size_t>(std::max(n, 0)));
      for (int x = 0; x < n; ++x) {
        const int c = static_cast<int>(cols[x]);
        rowScratch_[static_cast<std::size_t>(x)] = c;
        StorePixel(x, y, c);
      }
      PlotRow(y, rowScratch_.data(), n);
    }
  }
  UpdateSpriteData();
  if (redraw) ctx_->switches.SHRRedraw[slot] = false;
}

// Decodes one paper line, y from 0 to 191, into palette indices. Entries past column 255 stay 0,
// and words missing from a short copy count as 0.
std::vector<int> GraphicsLayer::ZXColorsForScanline(std::span<const std::uint64_t> words,
                                                    int y) const {
  std::vector<int> out(std::max(Width, 0), 0);
  // Line Height would read past the 6,912-byte screen; only 0..Height-1 exist.
  if (y < 0 || y >= Height || y >= 192) return out;
  // Flashing cells swap ink and paper in the second half of each second, by the context's clock.
  const bool flashPhase = (ctx_->NowNs() % 1000000000) > 499999999;
  for (int c = 0; c < 32; ++c) {
    const std::size_t bi = ((y & 0xC0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2) | c;
    const std::size_t ai = 6144 + (y / 8) * 32 + c;
    const int bits = bi < words.size() ? static_cast<int>(words[bi] & 0xFF) : 0;
    const int attr = ai < words.size() ? static_cast<int>(words[ai] & 0xFF) : 0;
    const int bright = (attr >> 6) & 1;
    // Brightness picks the upper eight colours for both: attribute 0x47 gives ink 15 and paper 8.
    int ink = bright * 8 + (attr & 7), paper = bright * 8 + ((attr >> 3) & 7);
    if ((attr & 0x80) && flashPhase) std::swap(ink, paper);
    for (int k = 0; k < 8; ++k) {
      const int x = 8 * c + k;
      if (x < static_cast<int>(out.size())) out[x] = (bits & (0x80 >> k)) ? ink : paper;
    }
  }
  return out;
}

void GraphicsLayer::MakeUpdatesZXVideo() {
  // Every line is decoded on each update, without looking at the marks, since flashing changes
  // colours with no memory write. StorePixel still keeps an unchanged picture from raising
  // Changed.
  Changed = false;
  // A grid wider and taller than the paper shows the border around it, the
  // paper in the middle; each line takes the border colour the machine
  // last showed on its line of the picture (kZXBorderAbove lines above the
  // paper), kept after the screen bytes. A block without them: black.
  const int left = std::max(0, (Width - 256) / 2), top = std::max(0, (Height - 192) / 2);
  rowScratch_.resize(static_cast<std::size_t>(std::max(Width, 0)));
  for (int y = 0; y < Height; ++y) {
    const int pictureLine = y - top + kZXBorderAbove;
    const std::size_t at = static_cast<std::size_t>(kZXScreenBytes + std::max(pictureLine, 0));
    const int border = pictureLine >= 0 && pictureLine < kZXBorderLines && at < framedata.size()
                           ? static_cast<int>(framedata[at] & 7)
                           : 0;
    std::fill(rowScratch_.begin(), rowScratch_.end(), border);
    if (y >= top && y - top < 192) {
      const auto paper = ZXColorsForScanline(framedata, y - top);
      // A grid narrower than the paper has left = 0 and takes only the first Width columns.
      std::copy_n(paper.begin(), std::min(256, Width - left), rowScratch_.begin() + left);
    }
    for (int x = 0; x < Width; ++x) StorePixel(x, y, rowScratch_[static_cast<std::size_t>(x)]);
    PlotRow(y, rowScratch_.data(), Width);
  }
}

void GraphicsLayer::MakeUpdatesVECTOR() {
  // Reading the list and clearing its dirty word happen under one lock for this slot.
  std::lock_guard l(types::VectorLock(static_cast<std::int64_t>(Slot()) * 0x100000));
  const std::uint64_t n = Buffer.Read(0);
  const std::uint64_t dirty = Buffer.Read(1);
  // The count is limited before it is multiplied so the key fits an int; ten vectors give 142.
  // LastVectorSize starts at -1, which no key equals, so the first update decodes.
  const int key = static_cast<int>(std::min<std::uint64_t>(n, 0x7FFFFFF) * 14 + 2);
  if (LastVectorSize != key || dirty != 0) {
    const auto words = Buffer.ReadSlice(0, Buffer.Size());
    types::VectorList list;
    std::map<types::VectorType, std::vector<types::VectorPtr>> map;
    // If the list cannot be read the map stays empty and replaces the old one, so the earlier
    // shapes are gone too.
    if (!list.UnmarshalBinary(words))
      for (auto& v : list.items) map[v->Type].push_back(v);
    LastVectorMap = std::move(map);
    Buffer.Write(1, 0);
    Changed = true;
  }
  LastVectorSize = key;
}

void GraphicsLayer::MakeUpdatesCUBES() {
  const std::uint64_t n = Buffer.Read(0) & 0x7FFFFFFF;
  const std::uint64_t redraw = Buffer.Read(1);
  // Nothing to do while the count is the same and no redraw is asked for. The masked count is
  // never -1, so the first call gets past this.
  if (static_cast<int>(n) == LastVectorSize && redraw == 0) return;
  cubepoints.clear();
  // Two points share a word after the two header words; this limit keeps a large count from
  // reading beyond the block.
  const std::int64_t slots = std::max<std::int64_t>(0, (Buffer.Size() - 2) * 2);
  for (std::int64_t s = 0; s <= static_cast<std::int64_t>(n) && s < slots; ++s) {
    const std::uint64_t w = Buffer.Read(static_cast<int>(2 + s / 2));
    // Even points sit in the upper half of the word. 0x01020305 is X 1, Y 2, Z 3 in colour 5;
    // colour 0 marks an empty point.
    const std::uint32_t v = static_cast<std::uint32_t>(s % 2 == 0 ? w >> 32 : w);
    const int c = v & 0xFF;
    if (c != 0)
      cubepoints.push_back({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF),
                            static_cast<int>((v >> 8) & 0xFF), c});
  }
  LastVectorSize = static_cast<int>(n);
  Changed = true;
}

// ---- sprites

namespace {
constexpr int kSHRSpriteColors[16] = {0x000, 0x777, 0x841, 0x82D, 0x00F, 0x090, 0xF70, 0xE00,
                                      0xFBA, 0xFF0, 0x1F0, 0x4EF, 0xEBF, 0x78F, 0xCCC, 0xFFF};
}

// Runs after the lines are decoded, because it paints over them. The rows it touches are marked in
// sscanchanged, so the next update restores them from memory and a moved sprite leaves no trail.
void GraphicsLayer::UpdateSpriteData() {
  const int slot = Slot();
  if (slot < 0 || slot >= settings::kSlots || !settings::SpritesEnabled[slot]) return;
  const bool shr1 = id_ == "SHR1";
  const bool mode640 = shr1 && Buffer.Size() > 32000 && (Buffer.Read(32000) & 0x80);
  const bool wide = (id_.rfind("SHR", 0) == 0 || id_.rfind("DHR", 0) == 0) && !mode640;
  const int f = wide ? 2 : 1;
  for (int n : sc.GetEnabledIndexes()) {
    const types::SpriteAttr a = sc.GetSpriteAttr(n);
    const types::SpriteData px = sc.GetSpriteData(n);
    const int s = a.Scale + 1;
    // A bounds size of 0 means the full 24 x 24 sprite.
    const int size = a.BoundsSize == 0 ? 24 : a.BoundsSize;
    for (int sy = a.BoundsY; sy < std::min(a.BoundsY + size, 24); ++sy) {
      for (int sx = a.BoundsX; sx < std::min(a.BoundsX + size, 24); ++sx) {
        int c = px[sx][sy];
        if (c == 0) continue;
        // Colour 0 in the sprite is see-through and was skipped above; a colour set on the sprite
        // replaces all its others.
        if (a.Color != 0) c = a.Color;
        for (int m = 0; m < s; ++m) {
          const int Yt = a.Y + (sy - a.BoundsY) * s + m;
          for (int l = 0; l < s; ++l) {
            // With X 10, scale setting 1 (s = 2) and f = 2, the sprite's fourth column starts at 2
            // * (10 + 6) = 32 and fills columns 32 to 35.
            const int Xt = f * (a.X + (sx - a.BoundsX) * s + l);
            int v = c;
            // The SHR1 grid holds 12-bit colours, so the sprite's index is looked up in the table;
            // other screens store the index itself.
            if (shr1) {
              v = mode640 ? kSHRSpriteColors[(std::array<int, 4>{8, 12, 0, 4}[Xt % 4]) + c % 4]
                          : kSHRSpriteColors[c & 15];
            }
            for (int k = 0; k < f; ++k) {
              const int X = Xt + k;
              if (X >= 0 && X < Width && Yt >= 0 && Yt < Height) {
                PlotPixel(X, Yt, v);
                StorePixel(X, Yt, v);
              }
            }
          }
          if (Yt >= 0 && Yt < kScanLines) sscanchanged[Yt] = true;
        }
      }
    }
  }
}

}  // namespace ambrel::video
