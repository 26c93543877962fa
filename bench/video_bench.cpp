// The video layers' frame work: `Fetch` inside the bus sync (the goal is
// below 0.2 ms a slot), full redraws in `Update` for each screen kind, a
// full 80 x 48 text redraw, a voxel rebuild of a 280 x 192 screen and a
// scene of 10,000 vectors. Ten slots redrawn in full every frame must fit a
// 16.7 ms frame on one core. `BM_TenSlots` draws ten slots that all change
// every frame, as ten running programs make them: a line of 80 x 48 text
// printed (goal 0.5 ms a slot), the whole text screen rewritten (a scroll),
// or a hi-res voxel scene with a byte stored in each of its top 64 rows
// (goal 2 ms a slot; only those rows are made again). GL calls go to a GL
// that does nothing, so the figures are the CPU side alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "core/memory/memorymap.h"
#include "testsupport/descriptor.h"
#include "testsupport/memory.h"
#include "core/types/layerspecmm.h"
#include "core/types/slotmemory.h"
#include "video/graphicslayer.h"
#include "video/textlayer.h"

namespace {

using namespace ambrel;
using namespace ambrel::video;

class NullGL final : public GL {
 public:
  TextureID CreateTexture(int, int, const std::uint8_t*) override { return ++next_; }
  void DeleteTextures(std::span<const TextureID>) override {}
  void TexSubImage(TextureID, int, int, const std::uint8_t* p) override {
    benchmark::DoNotOptimize(p);
  }
  void BindTexture(TextureID) override {}
  void Enable(Cap) override {}
  void Disable(Cap) override {}
  void Color3f(float, float, float) override {}
  void LineWidth(float) override {}
  void PointSize(float) override {}
  void DrawArrays(Prim, int, const float* v, const float*, const float*, const float*) override {
    benchmark::DoNotOptimize(v);
  }
  BufferID CreateBuffer() override { return ++nextBuffer_; }
  void DeleteBuffers(std::span<const BufferID>) override {}
  void BufferArrays(BufferID, int, const float* v, const float*, const float*,
                    const float*) override {
    benchmark::DoNotOptimize(v);
  }
  void DrawBuffer(Prim, BufferID) override {}
  void MatrixMode(MatrixStack) override {}
  void LoadIdentity() override {}
  void MultMatrix(const double*) override {}
  void Translate(double, double, double) override {}
  void PushMatrix() override {}
  void PopMatrix() override {}
  void Viewport(int, int, int, int) override {}
  void ClearColor(float, float, float, float) override {}
  void ClearDepth(double) override {}
  void Clear(bool, bool) override {}
  void SetDepthFunc(DepthFunc) override {}
  void AlphaFunc(float) override {}
  void SmoothShadingNicest() override {}
  void Color4f(float, float, float, float) override {}
  void Light(int, const float*, const float*, const float*) override {}
  void Flush() override {}
  void ReadPixels(int, int, int w, int h, std::uint8_t* out) override {
    std::fill(out, out + static_cast<std::size_t>(w) * h * 4, 0);
  }
  int MaxTextureSize() override { return 8192; }

 private:
  TextureID next_ = 0;
  BufferID nextBuffer_ = 0;
};

struct Bench {
  memory::MemoryMap mm;
  types::WordBlockPtr words = types::NewSlotWords(mm, 0);
  NullGL gl;
  RenderContext ctx{gl};

  Bench() {
    testsupport::MapRAM(mm, 0);
    for (int a = 0x400; a < 0xC000; ++a) mm.WriteInterpreterMemory(0, a, (a * 37 + 11) & 0xFF);
    for (int a = 0x12000; a < 0x1A000; ++a) mm.WriteInterpreterMemory(0, a, (a * 13 + 5) & 0xFF);
  }
  types::LayerSpecMapped Spec(bool graphics, const std::string& id, int format, int sub, int w,
                              int h) {
    types::VideoPalette p;
    for (int i = 0; i < 16; ++i)
      p.Items.push_back({static_cast<std::uint8_t>(i * 16), 80, 160, 255, 0, 0});
    return testsupport::WriteDescriptor(words, graphics, 0, id, format, sub, w, h, &p);
  }
  std::unique_ptr<GraphicsLayer> Layer(const std::string& id, int format, int sub, int w, int h,
                                       int start, int len, int start2 = -1, int len2 = 0) {
    memory::MemoryControlBlock b(&mm, 0, false);
    b.Add(start, len);
    if (start2 >= 0) b.Add(start2, len2);
    return NewGraphicsLayer(ctx, w, h, static_cast<types::LayerFormat>(format), b,
                            Spec(true, id, format, sub, w, h), 1399.68f, 960);
  }
};

enum Kind { kLores, kHGR, kHGRNTSC, kDHGR, kSHR, kZX };

std::unique_ptr<GraphicsLayer> Make(Bench& b, Kind k, int sub) {
  switch (k) {
    case kLores: return b.Layer("GR01", types::LF_LORES_KORVEL, sub, 40, 48, 0x400, 4096);
    case kHGR: return b.Layer("HGR1", types::LF_HIRES_KORVEL, sub, 280, 192, 0x2000, 8192);
    case kHGRNTSC:
      b.ctx.switches.HGRNTSC[0] = true;
      return b.Layer("HGR1", types::LF_HIRES_KORVEL, sub, 280, 192, 0x2000, 8192);
    case kDHGR:
      return b.Layer("DHR1", types::LF_DHIRES_KORVEL, sub, 560, 192, 0x2000, 8192, 0x12000, 8192);
    case kSHR: return b.Layer("SHR1", types::LF_SUPER_HIRES, sub, 640, 200, 0x12000, 32768);
    case kZX: return b.Layer("ZXS1", types::LF_SPECTRUM, sub, 256, 192, 0x4000, 6912);
  }
  return nullptr;
}

const char* Name(Kind k) {
  static const char* names[] = {"lores", "hgr", "hgr-ntsc", "dhgr", "shr", "zx"};
  return names[k];
}

void BM_Fetch(benchmark::State& state) {
  Bench b;
  const Kind k = static_cast<Kind>(state.range(0));
  auto l = Make(b, k, types::LSF_RASTER);
  for (auto _ : state) {
    l->flags->SetAll();  // every line written since the last sync
    l->Fetch();
  }
  state.SetLabel(Name(k));
}
BENCHMARK(BM_Fetch)->DenseRange(kLores, kZX)->Unit(benchmark::kMicrosecond);

void BM_FetchText(benchmark::State& state) {
  Bench b;
  memory::MemoryControlBlock blk(&b.mm, 0, false);
  blk.Add(0x400, 4096);
  TextLayer t(b.ctx, 80, 48, blk, b.Spec(false, "TEXT", 1, 0, 80, 48), std::nullopt, 1399.68f, 960);
  for (auto _ : state) t.Fetch();
}
BENCHMARK(BM_FetchText)->Unit(benchmark::kMicrosecond);

void BM_UpdateFullRedraw(benchmark::State& state) {
  Bench b;
  const Kind k = static_cast<Kind>(state.range(0));
  auto l = Make(b, k, types::LSF_RASTER);
  for (auto _ : state) {
    l->SetSubFormat(types::LSF_RASTER, false);
    l->flags->SetAll();
    l->flags->force = true;
    l->Fetch();
    l->Update();
    l->Render();
  }
  state.SetLabel(Name(k));
}
BENCHMARK(BM_UpdateFullRedraw)->DenseRange(kLores, kZX)->Unit(benchmark::kMillisecond);

void BM_TextFullRedraw(benchmark::State& state) {
  Bench b;
  memory::MemoryControlBlock blk(&b.mm, 0, false);
  blk.Add(0x400, 4096);
  for (int i = 0; i < 4096; ++i) b.mm.WriteInterpreterMemory(0, 0x400 + i, (0xC1 + i % 26) | (15 << 16));
  TextLayer t(b.ctx, 80, 48, blk, b.Spec(false, "TEXT", 1, 1, 80, 48), std::nullopt, 1399.68f, 960);
  t.Fetch();
  for (auto _ : state) {
    t.NeedRefresh = true;
    t.Update();
    t.Render();
  }
}
BENCHMARK(BM_TextFullRedraw)->Unit(benchmark::kMillisecond);

void BM_VoxelRebuild(benchmark::State& state) {
  Bench b;
  auto l = Make(b, kHGR, types::LSF_VOXELS);
  l->Fetch();
  l->Update();
  l->Render();  // the first build takes the buffers' memory: not timed
  for (auto _ : state) {
    // A change that marks no row: every row is made again, as when the
    // whole screen changed.
    l->Changed = true;
    l->Render();
  }
}
BENCHMARK(BM_VoxelRebuild)->Unit(benchmark::kMillisecond);

void BM_VectorScene(benchmark::State& state) {
  Bench b;
  auto l = b.Layer("VCTR", types::LF_VECTOR, 0, 40, 48, 0x8000, 0x1000);
  l->LastVectorMap.clear();
  for (int i = 0; i < 10000; ++i) {
    const float f = static_cast<float>(i % 100);
    const types::VectorType type = i % 4 == 0 ? types::VT_LINE : i % 4 == 1 ? types::VT_TRIANGLE
                                   : i % 4 == 2 ? types::VT_QUAD : types::VT_CUBE;
    std::vector<float> xyz(type == types::VT_CUBE ? 24 : 12, f);
    for (std::size_t j = 0; j < xyz.size(); j += 3) xyz[j] += static_cast<float>(j);
    l->LastVectorMap[type].push_back(types::NewVector(type, i % 16, xyz));
  }
  l->LastVectorSize = 2;
  for (auto _ : state) l->Render();
}
BENCHMARK(BM_VectorScene)->Unit(benchmark::kMillisecond);

enum TenSlotScene { kTenTextLine, kTenTextScroll, kTenVoxels };

// Ten slots of one map, each with its own layer, drawn one frame after the
// other as the frame loop does: every slot's memory changes before each
// frame, then each layer fetches, updates and renders.
struct TenSlots {
  static constexpr int kSlots = 10;
  static constexpr int kText = 0x30000;
  memory::MemoryMap mm;
  NullGL gl;
  RenderContext ctx{gl};
  std::vector<std::unique_ptr<TextLayer>> text;
  std::vector<std::unique_ptr<GraphicsLayer>> voxels;
  TenSlotScene scene;
  int tick = 0;

  explicit TenSlots(TenSlotScene s) : scene(s) {
    types::VideoPalette p;
    for (int i = 0; i < 16; ++i)
      p.Items.push_back({static_cast<std::uint8_t>(i * 16), 80, 160, 255, 0, 0});
    for (int slot = 0; slot < kSlots; ++slot) {
      mm.AllocateSlot(slot);
      testsupport::MapRAM(mm, slot);
      const types::WordBlockPtr words = types::NewSlotWords(mm, slot);
      memory::MemoryControlBlock b(&mm, slot, false);
      if (scene == kTenVoxels) {
        for (int a = 0x2000; a < 0x4000; ++a) mm.WriteInterpreterMemory(slot, a, (a * 37 + 11) & 0xFF);
        b.Add(0x2000, 8192);
        voxels.push_back(NewGraphicsLayer(
            ctx, 280, 192, types::LF_HIRES_KORVEL, b,
            testsupport::WriteDescriptor(words, true, 0, "HGR1", types::LF_HIRES_KORVEL,
                                         types::LSF_VOXELS, 280, 192, &p),
            1399.68f, 960));
      } else {
        for (int i = 0; i < 80 * 48; ++i)
          mm.WriteInterpreterMemory(slot, kText + i, (0xC1 + i % 26) | (15 << 16));
        b.Add(kText, 4096);
        text.push_back(std::make_unique<TextLayer>(
            ctx, 80, 48, b,
            testsupport::WriteDescriptor(words, false, 0, "TEXT", types::LF_TEXT_LINEAR, 0, 80, 48,
                                         &p),
            std::nullopt, 1399.68f, 960));
      }
    }
    Frame();  // builds the textures and the first geometry
  }
  // What each slot's program stores between two frames.
  void Change() {
    ++tick;
    for (int slot = 0; slot < kSlots; ++slot) {
      switch (scene) {
        case kTenTextLine: {
          const int row = tick % 48;
          for (int x = 0; x < 80; ++x)
            mm.WriteInterpreterMemory(slot, kText + row * 80 + x,
                                      (0xC1 + (x + tick) % 26) | (15 << 16));
          break;
        }
        case kTenTextScroll:
          for (int i = 0; i < 80 * 48; ++i)
            mm.WriteInterpreterMemory(slot, kText + i, (0xC1 + (i + tick) % 26) | (15 << 16));
          break;
        case kTenVoxels:
          for (int a = 0x2000; a < 0x4000; a += 128)
            mm.WriteInterpreterMemory(slot, a, (tick + slot) & 0x7F);
          break;
      }
    }
  }
  void Frame() {
    for (auto& t : text) t->Fetch();
    for (auto& v : voxels) v->Fetch();
    for (auto& t : text) {
      t->Update();
      t->Render();
    }
    for (auto& v : voxels) {
      v->Update();
      v->Render();
    }
  }
};

void BM_TenSlots(benchmark::State& state) {
  TenSlots rig(static_cast<TenSlotScene>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    rig.Change();  // the machines' stores, not the drawing
    state.ResumeTiming();
    rig.Frame();
  }
  static const char* names[] = {"text-line", "text-scroll", "voxels"};
  state.SetLabel(names[state.range(0)]);
  // CPU seconds a slot (the frame's time over its ten slots).
  state.counters["per_slot"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * TenSlots::kSlots,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TenSlots)->DenseRange(kTenTextLine, kTenVoxels)->Unit(benchmark::kMillisecond);

}  // namespace
