// Drawing a graphics layer: the dispatch by format and sub-format, the
// raster image with palette zones and the scan-line filter, voxel boxes,
// dots and the voxel cloud of cube layers.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/settings/settings.h"
#include "fmt/console.h"
#include "video/builders.h"
#include "video/graphicslayer.h"

namespace ambrel::video {

namespace {

bool TexturesFor(int format, int sub) {
  if (format == types::LF_LORES_LINEAR || format == types::LF_LORES_KORVEL)
    return sub == types::LSF_RASTER;
  return sub == 10 || sub == 11 || sub == 12 || sub == 13 || sub == 14;
}

bool VoxelsFor(int format, int sub) {
  if (format == types::LF_LORES_LINEAR || format == types::LF_LORES_KORVEL)
    return sub != types::LSF_RASTER;
  return sub == types::LSF_VOXELS;
}

}  // namespace

void GraphicsLayer::Render() {
  std::lock_guard l(flags->mu);
  DisableZones = Spec.GetMono() || Tint.has_value();
  GL& gl = ctx_->gl;
  gl.Enable(Cap::Texture2D);
  const double aspect = Controller.memUnpackFloat32(11);
  // A camera without an aspect (0 or not a number) leaves the layer's size.
  if (std::isfinite(aspect) && aspect > 0 && aspect != lastAspect) {
    lastAspect = aspect;
    glWidth = static_cast<float>(aspect * glHeight);
    CalcDims();
  }
  const int sub = Spec.GetSubFormat();
  EnsureBuffers();
  switch (Format) {
    case types::LF_LORES_LINEAR:
    case types::LF_LORES_KORVEL:
    case types::LF_HIRES_KORVEL:
    case types::LF_XHIRES_LINEAR:
    case types::LF_DHIRES_KORVEL:
    case types::LF_SUPER_HIRES:
    case types::LF_SPECTRUM:
      if (TexturesFor(Format, sub)) {
        RenderTextureLayers();
      } else if (VoxelsFor(Format, sub)) {
        // The meshes of every zone, colour and run width, made for a layer
        // the first time it draws as voxels.
        if (meshcache.empty()) meshcache.resize(kVoxelMeshes);
        RenderCubes();
      } else {
        RenderPoints();
      }
      break;
    case types::LF_VECTOR: DrawVectorData(LastVectorMap); break;
    case types::LF_CUBE: RenderCubeScreen(); break;
    default: break;
  }
  PosChanged = false;
  gl.Disable(Cap::Texture2D);
}

// ---- raster

GraphicsLayer::Col GraphicsLayer::getCol(int x, int y, int c,
                                         const settings::VideoPaletteZoneConfig* zones) const {
  if (Format == types::LF_SUPER_HIRES) {
    const int r = (c >> 8) & 15, g = (c >> 4) & 15, b = c & 15;
    const bool opaque = (c & 0xFFF) != 0;
    return {static_cast<std::uint8_t>(r * 16 + 15), static_cast<std::uint8_t>(g * 16 + 15),
            static_cast<std::uint8_t>(b * 16 + 15), static_cast<std::uint8_t>(opaque ? 255 : 0),
            opaque};
  }
  if (IsTransparentIndex(c)) return {0, 0, 0, 0, false};
  const auto base = Palette.Size() > 0 ? Palette.Get(c % Palette.Size()) : std::nullopt;
  if (!base) return {0, 0, 0, 0, false};
  Col out{base->Red, base->Green, base->Blue, base->Alpha, base->Alpha != 0};
  if (!DisableZones && zones != nullptr) {
    if (auto zc = zones->GetColorAt(x, y, c)) {
      out.r = zc->R, out.g = zc->G, out.b = zc->B, out.a = zc->A;
    }
  }
  return out;
}

bool GraphicsLayer::IsTransparentIndex(int c) const {
  return Format != types::LF_SUPER_HIRES &&
         std::find(TransparentIndex.begin(), TransparentIndex.end(), c) != TransparentIndex.end();
}

bool GraphicsLayer::Opaque(const types::VideoPalette& pal, int c) const {
  if (Format == types::LF_SUPER_HIRES) return (c & 0xFFF) != 0;
  return pal.Size() > 0 && pal.Get(c % pal.Size())->Alpha != 0 && !IsTransparentIndex(c);
}

void GraphicsLayer::PrepareColours() {
  zones_ = ZoneConfig();
  scan_ = ctx_->ScanLines();
  odd255_ = scan_.Odd({0, 0, 0, 255}).A;
  colCache_.clear();
  for (int i = 0; i < Palette.Size(); ++i) colCache_.push_back(getCol(-1, -1, i, nullptr));
}

void GraphicsLayer::FillTexels(int x, int y, Col col) {
  if (BitmapLayers.empty()) return;
  const Box b = GetPixelBox(x, y);
  if (col.opaque) {
    const accelimage::RGBA even{col.r, col.g, col.b, col.a};
    accelimage::RGBA odd = even;
    odd.A = col.a == 255 ? odd255_ : scan_.Odd(even).A;
    accelimage::FillRGBARows(BitmapLayers[0], b.x0, b.y0, b.x1, b.y1, even, odd);
  } else {
    accelimage::FillRGBA(BitmapLayers[0], b.x0, b.y0, b.x1, b.y1, {0, 0, 0, 0});
  }
  BitmapDirty[0].Add(b.y0, b.y1);
}

void GraphicsLayer::PlotPixel(int x, int y, int c) {
  if (subformat != types::LSF_RASTER || BitmapLayers.empty()) return;
  const bool zoned = zones_ && !DisableZones && zones_->GetZoneAt(x, y) != 0;
  if (Format != types::LF_SUPER_HIRES && !zoned && !colCache_.empty() && c >= 0 &&
      !IsTransparentIndex(c))
    return FillTexels(x, y, colCache_[c % colCache_.size()]);
  FillTexels(x, y, getCol(x, y, c, zones_.get()));
}

void GraphicsLayer::PlotRow(int y, const int* c, int n) {
  if (subformat != types::LSF_RASTER || BitmapLayers.empty() || n <= 0) return;
  (void)GetPixelBox(0, y);  // brings the whole-texel scale up to date
  accelimage::ImageRGBA& img = BitmapLayers[0];
  const int sx = scale_.sx, sy = scale_.sy;
  const bool fast = !(zones_ && !DisableZones) && sx > 0 && y >= 0 && n * sx <= img.Width &&
                    (y + 1) * sy <= img.Height;
  if (!fast) {
    for (int x = 0; x < n; ++x) PlotPixel(x, y, c[x]);
    return;
  }
  const int y0 = y * sy;
  if (Format == types::LF_SUPER_HIRES) {
    PlotRowSHR(img, y0, c, n);
    return;
  }
  const bool cached = !colCache_.empty();
  std::uint32_t px[2] = {0, 0};
  for (int x = 0; x < n; ++x) {
    // A run of one colour reuses its texel words.
    if (x == 0 || c[x] != c[x - 1]) {
      const Col col = cached && c[x] >= 0 && !IsTransparentIndex(c[x])
                          ? colCache_[static_cast<std::size_t>(c[x]) % colCache_.size()]
                          : getCol(x, y, c[x], nullptr);
      // As FillTexels: opaque colours take the scan-line alpha on odd rows,
      // anything else clears the texels.
      px[0] = px[1] = 0;
      if (col.opaque) {
        const accelimage::RGBA even{col.r, col.g, col.b, col.a};
        const std::uint8_t oddA = col.a == 255 ? odd255_ : scan_.Odd(even).A;
        const std::uint8_t e[4] = {col.r, col.g, col.b, col.a}, o[4] = {col.r, col.g, col.b, oddA};
        std::memcpy(&px[0], e, 4);
        std::memcpy(&px[1], o, 4);
      }
    }
    for (int ty = y0; ty < y0 + sy; ++ty) {
      std::uint8_t* p = &img.Pix[(static_cast<std::size_t>(ty) * img.Width + x * sx) * 4];
      const std::uint32_t v = px[ty & 1];
      for (int k = 0; k < sx; ++k, p += 4) std::memcpy(p, &v, 4);
    }
  }
  BitmapDirty[0].Add(y0, y0 + sy);
}

// Super hi-res colours are 12-bit RGB that getCol widens to 8 bits a
// channel (colour 0 transparent); a line changes colour at nearly every
// pixel, so the texel words are made inline, without the run test or a
// call, and written row by row.
void GraphicsLayer::PlotRowSHR(accelimage::ImageRGBA& img, int y0, const int* c, int n) {
  const int sx = scale_.sx, sy = scale_.sy;
  for (int ty = y0; ty < y0 + sy; ++ty) {
    const std::uint8_t alpha = (ty & 1) != 0 ? odd255_ : 255;
    std::uint8_t* p = &img.Pix[static_cast<std::size_t>(ty) * img.Width * 4];
    for (int x = 0; x < n; ++x) {
      const unsigned v = static_cast<unsigned>(c[x]) & 0xFFF;
      const std::uint8_t t[4] = {static_cast<std::uint8_t>(((v >> 8) & 15) * 16 + 15),
                                 static_cast<std::uint8_t>(((v >> 4) & 15) * 16 + 15),
                                 static_cast<std::uint8_t>((v & 15) * 16 + 15), alpha};
      std::uint32_t word = 0;
      if (v != 0) std::memcpy(&word, t, 4);
      for (int k = 0; k < sx; ++k, p += 4) std::memcpy(p, &word, 4);
    }
  }
  BitmapDirty[0].Add(y0, y0 + sy);
}

void GraphicsLayer::PlotPixelBlended(int x, int y, int c, int above, int below, int e1, int e2,
                                     int e3, int e4) {
  if (subformat != types::LSF_RASTER || BitmapLayers.empty()) return;
  const settings::VideoPaletteZoneConfig* zones = zones_.get();
  Col col = getCol(x, y, c, zones);
  auto excluded = [&](int v) { return v == e1 || v == e2 || v == e3 || v == e4; };
  if (!excluded(c)) {
    std::optional<Col> other;
    if (y < Height - 1 && !excluded(below))
      other = getCol(x, y + 1, below, zones);
    else if (y >= 1 && !excluded(above))
      other = getCol(x, y - 1, above, zones);
    if (other) {
      col.r = static_cast<std::uint8_t>((col.r + other->r) / 2);
      col.g = static_cast<std::uint8_t>((col.g + other->g) / 2);
      col.b = static_cast<std::uint8_t>((col.b + other->b) / 2);
    }
  }
  FillTexels(x, y, col);
}

void GraphicsLayer::RenderTextureLayers() {
  const types::VideoPalette pal = Spec.GetPalette();
  const auto pos = Spec.GetPos();
  GL& gl = ctx_->gl;
  gl.Enable(Cap::AlphaTest);
  gl.Enable(Cap::Blend);
  for (int i = 0; i < NumTextures && i < static_cast<int>(d.size()); ++i) {
    (void)SetSourceRows(gl, d[i].tex, BitmapLayers[i], BitmapDirty[i]);
    gl.BindTexture(d[i].tex.id);
    d[i].mesh.SetColor(1, 1, 1, 1);
    const auto pc = pal.Size() > 0 ? pal.Get(i) : std::nullopt;
    const float lift = pc ? pc->Offset / 10.0f * BoxHeight : 0;
    ctx_->batch.Begin(Prim::Triangles);
    ctx_->batch.Add(d[i].mesh, MPos.X + X + BitmapPosX + static_cast<float>(pos.X),
                    MPos.Y + Y + BitmapPosY + static_cast<float>(pos.Y),
                    lift + MPos.Z + Z + static_cast<float>(pos.Z));
    ctx_->batch.Flush();
  }
}

// ---- voxels

void GraphicsLayer::CheckVoxelWidths(const types::VideoPalette& pal,
                                     const settings::VideoPaletteZoneConfig* z) {
  const int zoneCount = z != nullptr ? std::min<int>(static_cast<int>(z->Zones.size()) + 1, 16) : 1;
  const bool doubled =
      Spec.GetSubFormat() == types::LSF_VOXELS && Spec.GetFormat() != types::LF_LORES_KORVEL;
  for (int i = 0; i < zoneCount; ++i) {
    for (int j = 0; j < pal.Size() && j < 24; ++j) {
      int depth;
      if (i == 0) {
        depth = pal.Items[j].Depth;
      } else {
        const auto& zone = z->Zones[i - 1];
        if (zone && zone->Palette && zone->Palette->Size() > 0)
          depth = zone->Palette->Get(j)->Depth;
        else
          depth = 20;
      }
      const int k = i * 24 + j;
      if (depth == lastVoxelDepths[k] && meshcache[i * 480 + j * 20]) continue;
      float df = BoxHeight * (depth != 0 ? depth : stdVoxelDepth) / 10.0f;
      if (doubled) df *= 2;
      lastVoxelDepthf[k] = df;
      fmt::Printf("Zone index %d, Color index %d, depth=%f\n", i, j, df);
      for (int w = 1; w <= 20; ++w) {
        Mesh m = GetCubeAsTriangles(w * BoxWidth, BoxHeight, df);
        // Boxes are drawn with no texture bound: coordinates into one
        // would only cost the vertex fetch.
        m.texcoords.clear();
        m.hasTexCoords = false;
        meshcache[i * 480 + j * 20 + w - 1] = std::move(m);
      }
      lastVoxelDepths[k] = static_cast<std::uint8_t>(depth);
    }
  }
}

const Mesh* GraphicsLayer::getMeshForWidth(int c, int w, int zone) {
  std::size_t i = Format == types::LF_SUPER_HIRES
                      ? static_cast<std::size_t>(w - 1)
                      : static_cast<std::size_t>(zone * 480 + c * 20 + w - 1);
  if (w < 1 || w > 20 || c < 0 || c >= 24 || zone < 0 || zone >= 16 || i >= meshcache.size() ||
      !meshcache[i]) {
    fmt::Printf("nil mesh for c=%d, w=%d\n", c, w);
    return nullptr;
  }
  return &*meshcache[i];
}

void GraphicsLayer::RenderCubes() {
  // A line of its own: other lines written during the frame stay whole.
  fmt::Printf("Frame begin\n");
  const auto zcfg = DisableZones ? nullptr : ZoneConfig();
  if (!PxMesh) PxMesh = GetCubeAsTriangles(BoxWidth, BoxHeight, BoxDepth);
  GL& gl = ctx_->gl;
  gl.BindTexture(0);
  const types::VideoPalette pal = Spec.GetPalette();
  const types::LayerRect b = Spec.GetBoundsRect();
  CheckVoxelWidths(pal, zcfg.get());
  gl.Enable(Cap::CullFace);
  // The faces of a band of rows are kept from frame to frame: a rebuild
  // makes again only the bands whose pixels changed, then joins every
  // band's faces into the layer's buffers.
  const std::size_t rows = static_cast<std::size_t>(std::max(Height, 0));
  const std::size_t band = static_cast<std::size_t>(kVoxelBand);
  const std::size_t bands = (rows + band - 1) / band;
  if (voxelBandFaces_.size() != bands) {
    voxelBandFaces_.assign(bands, {});
    geometryBuilt_ = false;
  }
  voxelRows_.resize(rows, 0);
  voxelEye_.resize(bands);
  Eye eye;
  {
    double proj[16], model[16];
    if (gl.Matrices(proj, model))
      if (const auto e = ViewerEye(proj, model))
        eye = {static_cast<float>((*e)[0]), static_cast<float>((*e)[1]),
               static_cast<float>((*e)[2])};
  }
  bool all = DepthChanged || Force() || !geometryBuilt_;
  // A full buffer goes on in another (JoinVoxelBands), so none flushes.
  for (MeshBuffer& m : mbos_) m.FlushCounter = 0;
  // Everything a box's place and colour come from besides its pixels: when
  // any of it moved, every row is made again.
  const auto pos = Spec.GetPos();
  voxelNow_.spec = pal.Items;
  voxelNow_.shown = Palette.Items;
  voxelNow_.bounds = b;
  voxelNow_.place = {MPos.X + X + BitmapPosX, MPos.Y + Y, MPos.Z + Z, UnitWidth, UnitHeight,
                     BoxHeight};
  voxelNow_.pos = {pos.X, pos.Y, pos.Z};
  voxelNow_.zones = zcfg.get();
  voxelNow_.offsets = UsePaletteOffsets;
  if (!(voxelNow_ == voxelBuilt_)) all = true;
  const bool anyRow = std::find(voxelRows_.begin(), voxelRows_.end(), 1) != voxelRows_.end();
  // A change that marked no row (a caller's own Changed) rebuilds them all.
  if (Changed && !anyRow) all = true;
  // Bands whose left-out faces the eye may see now are made again too.
  std::vector<std::uint8_t> stale;
  for (std::size_t i = 0; i < bands && !all; ++i) {
    if (voxelEye_[i].Holds(eye)) continue;
    if (stale.empty()) stale.assign(bands, 0);
    stale[i] = 1;
  }
  if (all || anyRow || !stale.empty()) {
    // The bands made again: those whose pixels changed, and those of their
    // neighbour rows, whose faces towards them may have come into view or
    // out of it.
    std::vector<std::uint8_t> make =
        stale.empty() ? std::vector<std::uint8_t>(bands, 0) : std::move(stale);
    for (std::size_t y = 0; y < rows; ++y) {
      if (!all && voxelRows_[y] == 0) continue;
      make[y / band] = 1;
      if (y > 0) make[(y - 1) / band] = 1;
      if (y + 1 < rows) make[(y + 1) / band] = 1;
    }
    std::fill(voxelRows_.begin(), voxelRows_.end(), 0);
    voxelExtent_.resize(rows * static_cast<std::size_t>(std::max(Width, 0)) * 2);
    voxelRuns_.clear();
    voxelRunStart_.assign(rows + 1, 0);
    VoxelColours colours;
    // Every row's boxes and extents first: a row's faces depend on the
    // rows beside it.
    for (std::size_t y = 0; y < rows; ++y) {
      voxelRunStart_[y] = voxelRuns_.size();
      if (make[y / band] != 0) MakeVoxelRuns(static_cast<int>(y), pal, b, zcfg.get(), colours);
    }
    voxelRunStart_[rows] = voxelRuns_.size();
    for (std::size_t i = 0; i < bands; ++i) {
      if (make[i] == 0) continue;
      AddVoxelFaces(static_cast<int>(i * band), static_cast<int>(std::min(rows, (i + 1) * band)),
                    voxelBandFaces_[i], eye);
    }
    JoinVoxelBands(gl);
    geometryBuilt_ = true;
    std::swap(voxelBuilt_, voxelNow_);
  }
  for (MeshBuffer& m : mbos_) m.Send();
  gl.Disable(Cap::CullFace);
  // The layer's faces go to the GL's rasterising now: a software GL fills
  // them on its own threads while the next layer is made, rather than all
  // layers' at the frame's end.
  gl.Flush();
  DepthChanged = false;
}

void GraphicsLayer::MakeVoxelRuns(int y, const types::VideoPalette& pal,
                                  const types::LayerRect& b,
                                  const settings::VideoPaletteZoneConfig* zcfg,
                                  VoxelColours& colours) {
  const int psize = pal.Size();
  auto drawn = [&](int idx) {
    if (idx < 0 || idx >= static_cast<int>(colours.opaque.size())) return Opaque(pal, idx);
    std::int8_t& o = colours.opaque[static_cast<std::size_t>(idx)];
    if (o < 0) o = Opaque(pal, idx) ? 1 : 0;
    return o == 1;
  };
  const auto pos = Spec.GetPos();
  float* ext = &voxelExtent_[static_cast<std::size_t>(y) * Width * 2];
  for (int x = 0; x < Width; ++x) {
    ext[2 * x] = std::numeric_limits<float>::infinity();
    ext[2 * x + 1] = -std::numeric_limits<float>::infinity();
  }
  if (y < b.Y0 || y > b.Y1) return;
  const int* pixels = &PixelData[static_cast<std::size_t>(y) * Width];
  // A row no zone reaches asks for no pixel's zone.
  bool zoned = false;
  if (zcfg != nullptr && y < zcfg->Height && zcfg->Width > 0) {
    const std::size_t from = static_cast<std::size_t>(y) * zcfg->Width;
    const std::size_t to = std::min(zcfg->PixelMapping.size(), from + zcfg->Width);
    zoned = from < to && std::any_of(zcfg->PixelMapping.begin() + from,
                                     zcfg->PixelMapping.begin() + to,
                                     [](std::uint8_t z) { return z != 0; });
  }
  auto zoneAt = [&](int x) {
    if (!zoned) return 0;
    const int zone = zcfg->GetZoneAt(x, y);
    return zone >= 16 ? 0 : zone;
  };
  // The parts of a box's place every run of the row shares, summed as the
  // whole sum would sum them.
  const auto rowX = MPos.X + X + BitmapPosX - (Width / 2) * UnitWidth;
  const auto rowY =
      MPos.Y + Y + (Height - y - 1) * UnitHeight + UnitHeight / 2 + static_cast<float>(pos.Y);
  // Runs of equal pixels, twenty at most, of one zone, that take part.
  for (int x = b.X0; x < Width;) {
    const int idx = pixels[x];
    if (!drawn(idx)) {
      ++x;
      continue;
    }
    const int zone = zoneAt(x);
    int p = x + 1;
    const int most = std::min(Width, x + 20);
    if (zoned)
      while (p < most && pixels[p] == idx && zoneAt(p) == zone) ++p;
    else
      while (p < most && pixels[p] == idx) ++p;
    const int runLen = p - x;
    // The run's colour and lift are its first pixel's.
    float rgba[4];
    float lift;
    if (Format == types::LF_SUPER_HIRES) {
      const Col c = getCol(x, y, idx, nullptr);
      rgba[0] = c.r / 255.0f, rgba[1] = c.g / 255.0f, rgba[2] = c.b / 255.0f,
      rgba[3] = c.a / 255.0f;
      lift = 0;
    } else if (auto zc = zone > 0 && zcfg ? zcfg->GetColorAt(x, y, idx) : nullptr) {
      rgba[0] = zc->R / 255.0f, rgba[1] = zc->G / 255.0f, rgba[2] = zc->B / 255.0f,
      rgba[3] = zc->A / 255.0f;
      lift = zc->Offset / 10.0f * BoxHeight;
    } else {
      const bool cached = idx >= 0 && idx < static_cast<int>(colours.known.size());
      std::array<float, 5> own;
      auto& rl = cached ? colours.rgbaLift[static_cast<std::size_t>(idx)] : own;
      if (!cached || !colours.known[static_cast<std::size_t>(idx)]) {
        const types::VideoColor pc = *Palette.Get(idx % std::max(Palette.Size(), 1));
        rl = {pc.Red / 255.0f, pc.Green / 255.0f, pc.Blue / 255.0f, pc.Alpha / 255.0f,
              UsePaletteOffsets ? pal.Get(idx % psize)->Offset / 10.0f * BoxHeight : 0};
        if (cached) colours.known[static_cast<std::size_t>(idx)] = true;
      }
      rgba[0] = rl[0], rgba[1] = rl[1], rgba[2] = rl[2], rgba[3] = rl[3];
      lift = rl[4];
    }
    const int cc = Format == types::LF_SUPER_HIRES ? 0 : (psize > 0 ? idx % psize : 0);
    const Mesh* mesh = getMeshForWidth(cc, runLen, zone);
    const int dc = cc > 23 ? 1 : cc;
    const float meshDepth = lastVoxelDepthf[zone * 24 + dc];
    float depth = meshDepth;
    if (zone > 0 && zcfg) {
      if (auto zc = zcfg->GetColorAt(p - 1, y, idx)) depth = zc->Depth / 10.0f * BoxHeight;
    }
    if (mesh != nullptr) {
      VoxelRun r{x, runLen, mesh, 0, 0, 0, {rgba[0], rgba[1], rgba[2], rgba[3]}};
      r.px = rowX + (p - runLen / 2.0f) * UnitWidth + static_cast<float>(pos.X);
      r.py = rowY;
      r.pz = MPos.Z + Z + lift + depth / 2 + static_cast<float>(pos.Z);
      voxelRuns_.push_back(r);
      // The box's z extent as its vertices have it (the mesh is made with
      // meshDepth, placed by depth).
      const float lo = r.pz - meshDepth / 2, hi = r.pz + meshDepth / 2;
      for (int k = x; k < p; ++k) ext[2 * k] = lo, ext[2 * k + 1] = hi;
    }
    x = p;
  }
}

bool GraphicsLayer::EyeRange::Holds(const Eye& e) const {
  if (!culled) return true;
  if (!e) return false;
  for (int i = 0; i < 3; ++i)
    if (!(lo[i] < (*e)[i] && (*e)[i] < hi[i])) return false;
  return true;
}

// Inline, as a face's every row asks for them.
inline int& GraphicsLayer::VoxelOpen(int f, int x) {
  // Front, back, left and right follow one another in CubeFace's order.
  const std::size_t slot = static_cast<std::size_t>(f - kCubeFront);
  return voxelOpen_[slot * (static_cast<std::size_t>(Width) + 1) + static_cast<std::size_t>(x)];
}

inline void GraphicsLayer::GoOnDown(std::vector<VoxelFace>& faces, const VoxelFace& face) {
  // A face upright in the screen plane's y (front, back, left, right)
  // goes on down over the next row where that row's box has it with the
  // same corners and colour: one quad, the rows' shared edges gone.
  if (face.face == kCubeTop || face.face == kCubeBottom) {
    faces.push_back(face);
    return;
  }
  int& o = VoxelOpen(face.face, face.edge);
  if (o >= 0) {
    VoxelFace& above = faces[static_cast<std::size_t>(o)];
    if (face.GoesOnFrom(above)) {
      above.GoOn(face);
      return;
    }
  }
  o = static_cast<int>(faces.size());
  faces.push_back(face);
}

void GraphicsLayer::AddVoxelFaces(int y0, int y1, std::vector<VoxelFace>& faces,
                                  const Eye& eye) {
  const std::size_t w = static_cast<std::size_t>(Width);
  // Whether the box of pixel x in `r` reaches at least from lo to hi.
  auto covers = [](const float* r, int x, float lo, float hi) {
    return r[2 * x] <= lo && r[2 * x + 1] >= hi;
  };
  auto coveredAlong = [&](const float* r, int x0, int n, float lo, float hi) {
    if (r == nullptr) return false;
    for (int x = x0; x < x0 + n; ++x)
      if (!covers(r, x, lo, hi)) return false;
    return true;
  };
  EyeRange& range = voxelEye_[static_cast<std::size_t>(y0 / kVoxelBand)];
  range.culled = false;
  range.lo.fill(-std::numeric_limits<float>::infinity());
  range.hi.fill(std::numeric_limits<float>::infinity());
  // A face is left out only when the eye is clearly behind its plane: one
  // nearly edge-on is left to the culling, whatever the rounding.
  const float tol =
      eye ? 1e-3f * (1 + std::max({std::abs((*eye)[0]), std::abs((*eye)[1]), std::abs((*eye)[2])}))
          : 0;
  // Leaves out face f when the eye is more than tol behind its plane:
  // along axis a, where the face lies at `at` and faces the side `sign`.
  auto turned = [&](std::uint32_t& keep, int f, int a, float at, float sign) {
    if ((keep & (1u << f)) == 0) return;
    const float e = (*eye)[static_cast<std::size_t>(a)];
    if (sign > 0 ? e >= at - tol : e <= at + tol) return;
    keep &= ~(1u << f);
    range.culled = true;
    auto& l = range.lo[static_cast<std::size_t>(a)];
    auto& h = range.hi[static_cast<std::size_t>(a)];
    if (sign > 0)
      h = std::min(h, at - tol);
    else
      l = std::max(l, at + tol);
  };
  // The face that may go on down (GoOnDown), by face and by the edge it
  // is kept at.
  faces.clear();
  voxelOpen_.assign(4 * (w + 1), -1);
  auto add = [&](const VoxelRun& r, int f, int y) {
    VoxelFace face{r.mesh, f, f == kCubeRight ? r.x0 + r.len : r.x0, y, y, {}, r.py, r.py,
                   {r.rgba[0], r.rgba[1], r.rgba[2], r.rgba[3]}};
    const float* v = r.mesh->vertices.data() + f * kCubeFaceVertices * 3;
    for (int q = 0; q < kQuadVertices; ++q) {
      const int k = kQuadCorners[q];
      face.xz[2 * q] = v[3 * k] + r.px, face.xz[2 * q + 1] = v[3 * k + 2] + r.pz;
    }
    GoOnDown(faces, face);
  };
  for (int y = y0; y < y1; ++y) {
    const float* row = &voxelExtent_[static_cast<std::size_t>(y) * w * 2];
    // Row y - 1 is drawn above row y.
    const float* above = y > 0 ? row - w * 2 : nullptr;
    const float* below = y + 1 < Height ? row + w * 2 : nullptr;
    const std::size_t first = voxelRunStart_[static_cast<std::size_t>(y)];
    const std::size_t last = voxelRunStart_[static_cast<std::size_t>(y) + 1];
    for (std::size_t i = first; i < last; ++i) {
      const VoxelRun& r = voxelRuns_[i];
      const float lo = row[2 * r.x0], hi = row[2 * r.x0 + 1];
      std::uint32_t keep = 0x3F;
      if (r.x0 > 0 && covers(row, r.x0 - 1, lo, hi)) keep &= ~(1u << kCubeLeft);
      if (r.x0 + r.len < Width && covers(row, r.x0 + r.len, lo, hi)) keep &= ~(1u << kCubeRight);
      if (coveredAlong(above, r.x0, r.len, lo, hi)) keep &= ~(1u << kCubeTop);
      if (coveredAlong(below, r.x0, r.len, lo, hi)) keep &= ~(1u << kCubeBottom);
      if (eye) {
        const float hw = r.len * BoxWidth / 2, hh = BoxHeight / 2;
        turned(keep, kCubeLeft, 0, r.px - hw, -1);
        turned(keep, kCubeRight, 0, r.px + hw, 1);
        turned(keep, kCubeBottom, 1, r.py - hh, -1);
        turned(keep, kCubeTop, 1, r.py + hh, 1);
        turned(keep, kCubeBack, 2, lo, -1);
        turned(keep, kCubeFront, 2, hi, 1);
      }
      for (int f = 0; f < 6; ++f)
        if (keep & (1u << f)) add(r, f, y);
    }
  }
}

void GraphicsLayer::JoinVoxelBands(GL& gl) {
  // The bands' faces in order, those that go on over a band's first row
  // joined to the face above them, as one band of every row would have
  // them. Within a band they are joined already, so only a face at a
  // band's first row finds one above to go on from.
  voxelFaces_.clear();
  voxelOpen_.assign(4 * (static_cast<std::size_t>(std::max(Width, 0)) + 1), -1);
  for (const std::vector<VoxelFace>& faces : voxelBandFaces_)
    for (const VoxelFace& face : faces) GoOnDown(voxelFaces_, face);
  std::size_t used = 0;
  auto next = [&]() -> MeshBuffer& {
    if (used == mbos_.size()) mbos_.emplace_back(gl);
    MeshBuffer& m = mbos_[used++];
    m.Begin(Prim::Quads);
    return m;
  };
  MeshBuffer* buf = &next();
  // The faces in the order their first rows had them, a quad each (a
  // software GL shades each vertex given: four, not the six of two
  // triangles); a corner's y is its top or bottom row's, as the box there
  // has it.
  for (const VoxelFace& face : voxelFaces_) {
    const std::size_t at = static_cast<std::size_t>(face.face) * kCubeFaceVertices * 3;
    const float* v = face.mesh->vertices.data() + at;
    float out[kQuadVertices * 3];
    for (int q = 0; q < kQuadVertices; ++q) {
      const int k = kQuadCorners[q];
      const float dy = v[3 * k + 1];
      out[3 * q] = face.xz[2 * q];
      out[3 * q + 1] = dy + (dy > 0 ? face.top : face.bottom);
      out[3 * q + 2] = face.xz[2 * q + 1];
    }
    // A full buffer goes on in another, never flushed on its own.
    if (buf->VertexCount() + kQuadVertices >= MeshBuffer::kCapacity) buf = &next();
    buf->AddFlat(out, kQuadVertices, face.mesh->normals.data() + at, face.rgba);
  }
  // Buffers a bigger picture needed before stay, empty.
  for (std::size_t i = used; i < mbos_.size(); ++i) mbos_[i].Begin(Prim::Quads);
}

// ---- dots

void GraphicsLayer::RenderPoints() {
  GL& gl = ctx_->gl;
  if (!PxMesh) {
    Mesh m = NewMesh(Prim::Points);
    m.Vertex3f(0, 0, 0);
    m.Color4f(1, 1, 1, 1);
    PxMesh = std::move(m);
  }
  gl.BindTexture(0);
  gl.PointSize(ctx_->pointSize);
  gl.Enable(Cap::PointSmooth);
  gl.Enable(Cap::Blend);
  const auto zcfg = DisableZones ? nullptr : ZoneConfig();
  if (!dots_) dots_ = std::make_unique<MeshBuffer>(gl);
  if (Changed || !geometryBuilt_ || Force()) {
    dots_->Begin(Prim::Points);
    const types::VideoPalette pal = Spec.GetPalette();
    const types::LayerRect b = Spec.GetBoundsRect();
    const auto pos = Spec.GetPos();
    const int step = Format == types::LF_DHIRES_KORVEL && !Spec.GetMono() ? 2 : 1;
    int last = -1;
    float rgba[4] = {0, 0, 0, 0};
    float lift = 0;
    for (int y = Height - 1; y >= 0; --y) {
      for (int x = 0; x < Width; x += step) {
        const int idx = PixelData[static_cast<std::size_t>(y) * Width + x];
        if (idx == 0 || x < b.X0 || y < b.Y0 || y > b.Y1) continue;
        if (!Opaque(pal, idx)) continue;
        if (idx != last || zcfg) {
          last = idx;
          if (Format == types::LF_SUPER_HIRES) {
            const Col c = getCol(x, y, idx, nullptr);
            rgba[0] = c.r / 255.0f, rgba[1] = c.g / 255.0f, rgba[2] = c.b / 255.0f, rgba[3] = 1;
            lift = 0;
          } else if (auto zc = zcfg ? zcfg->GetColorAt(x, y, idx) : nullptr) {
            rgba[0] = zc->R / 255.0f, rgba[1] = zc->G / 255.0f, rgba[2] = zc->B / 255.0f,
            rgba[3] = zc->A / 255.0f;
            lift = BoxHeight * zc->Offset / 10.0f;
          } else {
            const types::VideoColor pc = *Palette.Get(idx % std::max(Palette.Size(), 1));
            rgba[0] = pc.Red / 255.0f, rgba[1] = pc.Green / 255.0f, rgba[2] = pc.Blue / 255.0f,
            rgba[3] = pc.Alpha / 255.0f;
            lift = BoxHeight * pal.Get(idx % pal.Size())->Offset / 10.0f;
          }
        }
        float px = MPos.X + X + BitmapPosX - (Width / 2) * UnitWidth + (x + 0.5f) * UnitWidth +
                   static_cast<float>(pos.X);
        if (Format == types::LF_HIRES_KORVEL && idx >= 4) px += 0.5f * UnitWidth;
        const float py = MPos.Y + Y + (Height - y - 1) * UnitHeight + UnitHeight / 2 +
                         static_cast<float>(pos.Y);
        const float pz = MPos.Z + Z + lift + static_cast<float>(pos.Z);
        dots_->AddColored(*PxMesh, px, py, pz, rgba);
      }
    }
    geometryBuilt_ = true;
  }
  dots_->Send();
  gl.Disable(Cap::PointSmooth);
  gl.Disable(Cap::Blend);
}

// ---- voxel cloud

void GraphicsLayer::RenderCubeScreen() {
  GL& gl = ctx_->gl;
  gl.Color3f(1, 1, 1);
  gl.LineWidth(4);
  if (!PxMesh) PxMesh = GetCubeAsTriangles(BoxWidth, BoxHeight, BoxHeight);
  gl.BindTexture(0);
  MeshBuffer& batch = ctx_->batch;
  batch.Begin(Prim::Triangles);
  const auto pos = Spec.GetPos();
  const int psize = Palette.Size();
  for (const CubePoint& p : cubepoints) {
    float rgba[4] = {1, 1, 1, 1};
    if (psize > 0) {
      const types::VideoColor c = *Palette.Get(p.C % psize);
      rgba[0] = c.Red / 255.0f, rgba[1] = c.Green / 255.0f, rgba[2] = c.Blue / 255.0f,
      rgba[3] = c.Alpha / 255.0f;
    }
    const float x = static_cast<float>((p.X - (pos.X + Width / 2.0)) * UnitWidth) + BitmapPosX +
                    MPos.X;
    const float y = static_cast<float>((((Height - p.Y) % 256) - (pos.Y + Height / 2.0)) *
                                       UnitHeight) +
                    UnitHeight * Height / 2 + MPos.Y;
    const float z = static_cast<float>((-pos.Z - p.Z) * UnitDepth) + Height * UnitDepth / 2 + MPos.Z;
    batch.AddColored(*PxMesh, x, y, z, rgba);
  }
  batch.Flush();
}

}  // namespace ambrel::video
