// Drawn frames of the frame driver through the real OpenGL in a hidden
// 1024 x 576 window (run under xvfb-run for Mesa's llvmpipe): per scene the
// time of one video sync plus one drawn frame, glFinish included, with its
// 50th, 95th and 99th percentiles, the frames a second that gives and the
// vertices a frame hands to the driver. The goal is 60 fps with ten slots
// of text and raster graphics, the 99th percentile under 16.7 ms. The
// video sync's own time (the bus-sync hold of OnVideoSync) is measured
// apart. Every frame the screens change, so the layers redraw what a
// running machine would make them redraw; the ten-slot scenes give each
// slot memory of its own and change all ten
// (40-column text over raster hi-res, or 80 x 48 text over voxels), with
// the frame's time a slot beside it.
//
// The window has no layout of its own for several slots: each shown slot
// is drawn over the whole play rectangle, moved by its master layer
// position, under its own cameras, so ten slots left where they start
// cover one another. A program that shows ten slots at once places them
// itself (its master layer position and camera zoom); the ten-slot scenes
// do the same, as a wall of tiles four across and three down (slots 0-9
// in reading order), each slot's layers where its machine put them (at
// no offset of their own) and its cameras zoomed to 0.3, so each slot's
// picture fills its tile as a user watching ten slots sees it.
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/framedriver.h"
#include "core/memory/softregisters.h"
#include "core/types/layerspecmm.h"
#include "core/types/slotmemory.h"
#include "testsupport/descriptor.h"
#include "testsupport/gl_window.h"
#include "testsupport/memory.h"
#include "video/gl_opengl.h"
#include "video/led.h"

namespace {

using namespace ambrel;
using namespace ambrel::frame;


struct Host : FrameHost {
  bool Splash() const override { return false; }
  bool HostReady() const override { return true; }
  int SelectedSlot() const override { return 0; }
  bool PureBoot(int) const override { return machine; }
  std::optional<accelimage::ImageRGBA> UnifiedFrame(int) const override { return frame; }
  std::uint64_t UnifiedFrameCount(int) const override { return count; }
  std::array<int, 2> FramebufferSize() const override { return {1024, 576}; }
  LayerPos MasterLayerPos(int slot) const override { return pos[static_cast<std::size_t>(slot)]; }
  std::optional<accelimage::ImageRGBA> frame;
  std::array<LayerPos, kSlots> pos{};
  bool machine = false;
  std::uint64_t count = 0;
};

enum Scene { kText40, kText80OSD, kHGRDots, kHGRRaster, kHGRVoxels1, kHGRVoxels9, kDHGR, kSHR,
             kUnified, kTenSlots, kTenSlotsVoxels };

struct Rig {
  memory::MemoryMap mm;
  video::OpenGL gl;
  // The cursor and flash phases follow the frames, a 60th of a second
  // each, so that the snapshots of two runs match.
  video::RenderContext ctx{gl, [this] {
    return std::int64_t{1'700'000'000'000'000'000} + tick * std::int64_t{16'666'667};
  }};
  Host host;
  FrameDriver drv{ctx, mm, host,
                  [](const std::string&) -> Result<std::vector<std::uint8_t>> {
                    return Error("no files");
                  },
                  video::assetBytes};
  int tick = 0;
  bool text = true;  // false: the text layer stays empty, showing the graphics
  bool tiled = false;  // the ten slots, each in its tile

  types::VideoPalette Palette() {
    types::VideoPalette p;
    for (int i = 0; i < 16; ++i)
      p.Items.push_back({static_cast<std::uint8_t>(i * 16), 80, 160, 255, 0, 0});
    return p;
  }
  void Layer(int slot, bool graphics, int i, const std::string& id, int format, int sub, int w,
             int h, std::vector<memory::MemoryRange> mem) {
    mm.CreateMemoryHint(slot, id, std::move(mem));
    const types::VideoPalette pal = Palette();
    auto s = testsupport::WriteDescriptor(types::NewSlotWords(mm, slot), graphics, i, id, format,
                                          sub, w, h, &pal);
    if (!tiled) s.SetPos(699.84, 480, 0);
    s.SetDirty(true);
  }
  void Slot(int s, Scene scene) {
    mm.AllocateSlot(s);  // slot 0 has memory from the start, the others get it here
    testsupport::MapRAM(mm, s);
    mm.WriteInterpreterMemory(s, memory::OActiveState, 1);
    for (int a = 0x400; a < 0xC000; ++a) mm.WriteInterpreterMemory(s, a, (a * 37 + 11) & 0xFF);
    const bool wide = scene == kText80OSD || scene == kTenSlotsVoxels;
    Layer(s, false, 0, "TEXT", types::LF_TEXT_KORVEL, 0, wide ? 80 : 40, wide ? 48 : 24,
          {{0x30000, 4096}});
    for (int i = 0; i < 80 * 48; ++i)
      mm.WriteInterpreterMemory(s, 0x30000 + i, text ? (0x80 | (i % 64)) | (15 << 16) : 0);
    if (scene == kText80OSD) {
      Layer(s, false, 1, "OOSD", types::LF_TEXT_KORVEL, 0, 80, 48, {{0x31000, 4096}});
      for (int i = 0; i < 80 * 4; ++i)
        mm.WriteInterpreterMemory(s, 0x31000 + i, (0x80 | (i % 64)) | (14 << 16));
    }
    switch (scene) {
      case kHGRDots: Layer(s, true, 0, "HGR1", 5, 0, 280, 192, {{0x2000, 8192}}); break;
      case kHGRRaster:
      case kTenSlots: Layer(s, true, 0, "HGR1", 5, 11, 280, 192, {{0x2000, 8192}}); break;
      case kHGRVoxels1:
      case kHGRVoxels9:
      case kTenSlotsVoxels:
        Layer(s, true, 0, "HGR1", 5, 15, 280, 192, {{0x2000, 8192}});
        mm.WriteInterpreterMemory(s, memory::OVoxelDepth, scene == kHGRVoxels9 ? 8 : 0);
        break;
      case kDHGR: Layer(s, true, 0, "DHR1", 8, 11, 560, 192, {{0x2000, 8192}, {0x12000, 8192}}); break;
      case kSHR: Layer(s, true, 0, "SHR1", 16, 11, 640, 200, {{0x12000, 32768}}); break;
      default: break;
    }
  }
  explicit Rig(Scene scene, bool withText = true) : text(withText) {
    drv.OnCreateWindow();
    tiled = scene == kTenSlots || scene == kTenSlotsVoxels;
    const int slots = tiled ? 10 : 1;
    for (int s = 0; s < slots; ++s) Slot(s, scene);
    if (tiled) Tile(slots);
    if (scene == kUnified) {
      host.machine = true;  // a machine-mode slot: its beam frame
      host.frame = accelimage::ImageRGBA(560, 192);
    }
  }
  // Slot s in its tile of a 4 x 3 wall: its picture moved to the tile's
  // centre (in play-rectangle widths and heights) and its cameras zoomed
  // to fit the tile, as a program arranging the slots would.
  void Tile(int slots) {
    constexpr int kAcross = 4, kDown = 3;
    constexpr double kZoom = 0.3;
    for (int s = 0; s < slots; ++s) {
      host.pos[static_cast<std::size_t>(s)] = {(s % kAcross + 0.5) / kAcross - 0.5,
                                               (s / kAcross + 0.5) / kDown - 0.5};
      Cameras& c = drv.cameras.Of(s);
      c.hud->Cam.SetZoom(kZoom * HUDCameraDefaults().Zoom);
      for (int n = 0; n < kLayerCameras; ++n)
        c.layers[n]->Cam.SetZoom(kZoom * LayerCameraDefaults(n).Zoom);
    }
  }
  // Each machine's stores between frames: a byte in each of the top 64
  // screen rows and forty text cells.
  void Change() {
    ++tick;
    for (int s = 0; s < 10 && mm.HasMemory(s); ++s) {
      for (int a = 0x2000; a < 0x4000; a += 128) mm.WriteInterpreterMemory(s, a, (tick + s) & 0x7F);
      const int row = tick % 24;
      for (int x = 0; x < 40 && text; ++x)
        mm.WriteInterpreterMemory(s, 0x30000 + row * 40 + x, (0x80 | ((tick + x) % 64)) | (15 << 16));
    }
    if (host.frame) {
      host.frame->Pix[(tick % (560 * 192)) * 4] = static_cast<std::uint8_t>(tick);
      ++host.count;  // a machine publishes a new frame each frame
    }
  }
};

void Percentiles(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p95_ms"] = at(0.95);
  state.counters["p99_ms"] = at(0.99);
  state.counters["fps"] = 1000.0 / at(0.50);
}

// Times the rig's frames after the first few (which build the layers and
// their textures), `between` run before each: its percentiles and the
// vertices a frame.
template <class Between>
void TimeFrames(benchmark::State& state, Rig& rig, Between between) {
  for (int i = 0; i < 3; ++i) {
    rig.drv.OnVideoSync();
    rig.drv.OnRenderWindow();
  }
  glFinish();
  std::vector<double> ms;
  const std::uint64_t vertices0 = rig.gl.VerticesDrawn();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    between();
    rig.drv.OnVideoSync();
    rig.drv.OnRenderWindow();
    glFinish();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  Percentiles(state, ms);
  if (!ms.empty())
    state.counters["vertices"] = static_cast<double>(rig.gl.VerticesDrawn() - vertices0) / ms.size();
}

void BM_DrawnFrame(benchmark::State& state) {
  testsupport::HiddenGLWindow w(1024, 576, "ambrel render bench");
  if (!w.ok()) {
    state.SkipWithError("no display for an OpenGL context (run under xvfb-run)");
    return;
  }
  const auto scene = static_cast<Scene>(state.range(0));
  Rig rig(scene);
  TimeFrames(state, rig, [&] { rig.Change(); });
  if (scene == kTenSlots || scene == kTenSlotsVoxels)
    state.counters["p50_ms_per_slot"] = state.counters["p50_ms"].value / 10;
}

// A still picture under moving cameras: the ten voxel slots with nothing
// written between frames, each slot's layer cameras strafing to and fro
// across half a tile's picture in 16 frames (moving 1), or standing
// (moving 0), so the cost of the eye's moving alone shows.
void BM_EyeMoves(benchmark::State& state) {
  testsupport::HiddenGLWindow w(1024, 576, "ambrel render bench");
  if (!w.ok()) {
    state.SkipWithError("no display for an OpenGL context (run under xvfb-run)");
    return;
  }
  Rig rig(kTenSlotsVoxels);
  const double step = state.range(0) != 0 ? 40 : 0;
  TimeFrames(state, rig, [&] {
    ++rig.tick;
    const double d = rig.tick / 16 % 2 == 0 ? step : -step;
    for (int s = 0; s < 10; ++s)
      for (auto& cam : rig.drv.cameras.Of(s).layers) cam->Cam.Strafe(d);
  });
}

void BM_VideoSyncHold(benchmark::State& state) {
  testsupport::HiddenGLWindow w(1024, 576, "ambrel render bench");
  if (!w.ok()) {
    state.SkipWithError("no display for an OpenGL context (run under xvfb-run)");
    return;
  }
  Rig rig(kTenSlots);
  rig.drv.OnRenderWindow();  // builds the layers
  std::vector<double> ms;
  for (auto _ : state) {
    rig.Change();
    const auto t0 = std::chrono::steady_clock::now();
    rig.drv.OnVideoSync();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  Percentiles(state, ms);
}

// With AMBREL_RENDER_SNAPSHOTS set to a folder, each scene's frame after a
// fixed number of changes is read back and written there (scene-N-F.rgba,
// bottom row first; scene-Ng-F.rgba the same without text, showing what the
// text covers), so a change to the drawing can be checked to leave the
// pictures as they were; without it the run is skipped.
void BM_Snapshots(benchmark::State& state) {
  const char* dir = std::getenv("AMBREL_RENDER_SNAPSHOTS");
  if (dir == nullptr) {
    state.SkipWithError("AMBREL_RENDER_SNAPSHOTS names no folder");
    return;
  }
  testsupport::HiddenGLWindow w(1024, 576, "ambrel render bench");
  if (!w.ok()) {
    state.SkipWithError("no display for an OpenGL context (run under xvfb-run)");
    return;
  }
  for (auto _ : state) {
    for (int run = 0; run <= 2 * kTenSlotsVoxels + 1; ++run) {
      const int scene = run / 2;
      const bool text = run % 2 == 0;
      if (!text && scene < kHGRDots) continue;
      Rig rig(static_cast<Scene>(scene), text);
      for (int frame = 1; frame <= 30; ++frame) {
        if (frame > 3) rig.Change();
        rig.drv.OnVideoSync();
        rig.drv.OnRenderWindow();
        if (frame != 3 && frame != 30) continue;
        std::vector<std::uint8_t> px(1024 * 576 * 4);
        rig.gl.ReadPixels(0, 0, 1024, 576, px.data());
        const std::string path = std::string(dir) + "/scene-" + std::to_string(scene) +
                                 (text ? "-" : "g-") + std::to_string(frame) + ".rgba";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
          std::fwrite(px.data(), 1, px.size(), f);
          std::fclose(f);
        }
      }
    }
  }
}

// AMBREL_RENDER_ITERATIONS fixes the frames each scene draws, so that two
// runs under callgrind differ by a known number of frames (on a loaded
// machine instruction counts tell more than times).
void FixedFrames(benchmark::internal::Benchmark* b) {
  if (const char* n = std::getenv("AMBREL_RENDER_ITERATIONS")) b->Iterations(std::atoi(n));
}

}  // namespace

BENCHMARK(BM_Snapshots)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawnFrame)
    ->ArgName("scene")
    ->DenseRange(kText40, kTenSlotsVoxels)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(FixedFrames);
BENCHMARK(BM_EyeMoves)
    ->ArgName("moving")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(FixedFrames);
BENCHMARK(BM_VideoSyncHold)->Unit(benchmark::kMicrosecond)->UseRealTime();
