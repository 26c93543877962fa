// Extended picture, sprite, voxel and lettering commands, each called as a
// program calls it:
// - `@image.draw` of a 1024x768 PNG into HGR1 and SHR1 (goal 50 pictures a
//   second into HGR1 on one core; allocations per picture pixel shown, the
//   goal being none per pixel while dithering);
// - a sprite setter, `@sprite.xpos` (goal 10 million calls a second);
// - a stamp of a 24x21 sprite at scale 4;
// - 131,068 `@cube.plot` calls (goal 5 million plots a second);
// - 40 typeset letters at scale 8 on HGR1;
// - `@fill.point` flooding a blank HGR1 and SHR1 page and `@fill.screen` on
//   SHR1 (goal 20 million plotted pixels a second on one core, with no
//   allocation per pixel).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "core/dialect/applesoft/fake_interpreter_test.h"
#include "core/dialect/plus_registrar.h"
#include "core/hardware/apple2helpers/draw.h"
#include "core/hires/shr.h"
#include "core/plus/plus.h"
#include "core/types/cubemode.h"
#include "core/types/layerspecmm.h"
#include "core/types/videopalette.h"
#include "files/files.h"
#include "files/tempdir_test.h"
#include "runestring/runestring.h"
#include "video/font/image.h"

namespace {

using ambrel::applesoft::testing::FakeInterpreter;
namespace types = ambrel::types;

const bool kInstalled = (ambrel::dialect::SetPlusRegistrar(&ambrel::plus::RegisterFunctions), true);

// A 1024x768 gradient with a fixed pattern of noise, as a PNG.
std::vector<std::uint8_t> Picture() {
  constexpr int W = 1024, H = 768;
  ambrel::font::RGBAImage img(W, H);
  std::uint32_t noise = 12345;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 16) & 31) - 16;
      auto* p = img.At(x, y);
      p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / (W - 1) + n, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / (H - 1) + n, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(255 - x * 255 / (W - 1) + n, 0, 255));
      p[3] = 255;
    }
  return ambrel::font::EncodePNG(img);
}

// The process's file system in a folder of its own, holding the picture.
struct PictureHome {
  ambrel::files::testing::TempDir dir;
  ambrel::files::testing::ScopedHome home{dir.path()};
  PictureHome() { (void)ambrel::files::Files().WriteBytesViaProvider("local", "bench1024.png", Picture()); }
};
PictureHome& Home() {
  static PictureHome h;
  return h;
}

// A slot showing the page, with the page's palette.
struct PageSlot : FakeInterpreter {
  explicit PageSlot(const std::string& page) {
    types::LayerSpecMapped* l = GetGFXLayerByID(page);
    if (page == "SHR1") {
      auto shr = std::make_shared<ambrel::hires::SuperHiResBuffer>(std::make_shared<types::WordVector>(0x8000));
      shr->setVideoPalette(0, ambrel::hires::kBuiltinSHRPalette);
      l->HControl = shr;
      l->SetWidth(320);
      l->SetHeight(200);
    } else {
      types::VideoPalette pal;
      pal.Items = {{0, 0, 0, 255},     {20, 245, 60, 255},  {255, 68, 253, 255}, {255, 255, 255, 255},
                   {0, 0, 0, 255},     {255, 106, 60, 255}, {20, 207, 253, 255}, {255, 255, 255, 255}};
      l->SetPaletteSize(pal.Items.size());
      l->SetPalette(pal);
      l->SetWidth(280);
      l->SetHeight(192);
    }
    l->SetActive(true);
    currentPage = page;
  }
};

// Argument 0: HGR1, 1: SHR1.
void BM_ImageDraw(benchmark::State& state) {
  Home();
  const std::string page = state.range(0) == 0 ? "HGR1" : "SHR1";
  PageSlot e(page);
  std::int64_t allocations = 0;
  for (auto _ : state) {
    const std::int64_t before = ambrel::bench::AllocationCount();
    e.Type({"@image.draw{\"/local/bench1024.png\"}"});
    allocations += ambrel::bench::AllocationCount() - before;
  }
  int lit = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) lit += e.GetGFXLayerByID(page)->HControl->ColorAt(x, y) != 0;
  if (lit == 0) return state.SkipWithError("the picture drew nothing");
  const double pixels = page == "HGR1" ? 280.0 * 192.0 : 320.0 * 200.0;
  state.SetLabel(page);
  state.counters["pictures_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["allocs_per_picture"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.counters["allocs_per_pixel"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations()) / pixels;
  if (page == "HGR1") state.counters["goal_pictures_per_s"] = 50;
}
BENCHMARK(BM_ImageDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The command object of a key and its argument tokens, called as the
// evaluator calls it: each call hands over a list of its own holding the
// argument tokens, which the command may rewrite, and drops it after. The
// list's storage is kept between calls (making it is the evaluator's cost,
// not the command's); its references are taken and let go every call.
struct Call {
  std::shared_ptr<ambrel::interfaces::Functioner> f;
  types::TokenList args;
  Call(FakeInterpreter& e, const std::string& key, const std::string& args_text)
      : f(e.d->PlusFunctions.GetFunctionByNameContext("", key).function),
        args(e.d->Tokenize(ambrel::runestring::Cast(args_text))) {
    f->SetEntity(&e);
  }
  // False when the command failed: the figure would be of the failure.
  bool operator()(const types::TokenList& a) {
    handed.Content.assign(a.Content.begin(), a.Content.end());
    handed.Open = a.Open;
    const bool ok = !f->FunctionExecute(&handed);
    handed.Clear();
    return ok;
  }
  types::TokenList handed;
};

void BM_SpriteSetter(benchmark::State& state) {
  FakeInterpreter e;
  Call c(e, "@sprite.xpos{", "1,10");
  std::int64_t allocations = 0;
  for (auto _ : state) {
    const std::int64_t before = ambrel::bench::AllocationCount();
    if (!c(c.args)) return state.SkipWithError("@sprite.xpos failed");
    allocations += ambrel::bench::AllocationCount() - before;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["goal_items_per_second"] = 10e6;
  state.counters["allocs_per_call"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SpriteSetter);

// A full 24x21 sprite stamped at scale 4 on HGR1 (96x84 dots).
void BM_SpriteStampScale4(benchmark::State& state) {
  PageSlot e("HGR1");
  e.Type({"@sprite.define{1,\"" + std::string(96, 'F') + "\"}", "@sprite.scale{1,4}"});
  Call c(e, "@sprite.stamp{", "1,20,20,3");
  for (auto _ : state)
    if (!c(c.args)) return state.SkipWithError("@sprite.stamp failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpriteStampScale4)->Unit(benchmark::kMicrosecond);

// 131,068 plots over a cube of 65,536 words, each at its own voxel, with
// the argument values an expression evaluator hands over (shared number
// tokens).
void BM_CubePlot(benchmark::State& state) {
  FakeInterpreter e;
  auto d = std::make_unique<types::LayerSpecMapped>(types::NewLayerSpecMapped(e.words, true, 7));
  d->SetID("CUBE");
  d->CubeControl = std::make_shared<types::CubeScreen>(0, 65536, std::make_shared<types::WordVector>(65536));
  d->SetActive(true);
  types::CubeScreen& cube = *d->CubeControl;
  e.gfx.push_back(std::move(d));
  Call c(e, "@cube.plot{", "");
  std::vector<types::TokenPtr> numbers;
  for (int i = 0; i < 256; ++i) numbers.push_back(types::NewToken(types::TokenType::NUMBER, std::to_string(i)));
  constexpr int kPlots = 131'068;
  types::TokenList a;
  for (auto _ : state) {
    for (int i = 0; i < kPlots; ++i) {
      a.Content = {numbers[static_cast<std::size_t>(i & 255)], numbers[static_cast<std::size_t>((i >> 8) & 255)],
                   numbers[static_cast<std::size_t>((i >> 16) & 1)], numbers[5]};
      if (!c(a)) return state.SkipWithError("@cube.plot failed");
    }
  }
  if (cube.ColorAt(255, 255, 0) != 5) return state.SkipWithError("the plots left no voxels");
  state.SetItemsProcessed(state.iterations() * kPlots);
  state.counters["goal_items_per_second"] = 5e6;
}
BENCHMARK(BM_CubePlot)->Unit(benchmark::kMillisecond);

// Floods a blank page from its corner, the page cleared (untimed) before
// each call; the plotted pixels are counted on the last page, since a
// hi-res fill stops where a neighbour's artefact colour differs.
// Argument 0: HGR1 (white), 1: SHR1.
void BM_FillPoint(benchmark::State& state) {
  const bool shr = state.range(0) == 1;
  const std::string page = shr ? "SHR1" : "HGR1";
  PageSlot e(page);
  auto* screen = e.GetGFXLayerByID(page)->HControl.get();
  const int w = shr ? 320 : 280, h = shr ? 200 : 192;
  Call fill(e, "@fill.point{", shr ? "0,0,1" : "0,0,3");
  std::int64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    screen->Clear(0);
    state.ResumeTiming();
    const std::int64_t before = ambrel::bench::AllocationCount();
    if (!fill(fill.args)) return state.SkipWithError("@fill.point failed");
    allocations += ambrel::bench::AllocationCount() - before;
  }
  double pixels = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels += screen->ColorAt(x, y) != 0;
  if (pixels < 0.9 * w * h) return state.SkipWithError("the fill fell short");
  state.SetLabel(page);
  state.counters["pixels_per_fill"] = pixels;
  state.counters["pixels_per_s"] =
      benchmark::Counter(pixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["allocs_per_pixel"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations()) / pixels;
  state.counters["goal_pixels_per_s"] = 20e6;
}
BENCHMARK(BM_FillPoint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FillScreenSHR(benchmark::State& state) {
  PageSlot e("SHR1");
  Call c(e, "@fill.screen{", "5");
  std::int64_t allocations = 0;
  for (auto _ : state) {
    const std::int64_t before = ambrel::bench::AllocationCount();
    if (!c(c.args)) return state.SkipWithError("@fill.screen failed");
    allocations += ambrel::bench::AllocationCount() - before;
  }
  if (e.GetGFXLayerByID("SHR1")->HControl->ColorAt(319, 199) != 5) return state.SkipWithError("nothing filled");
  constexpr double kPixels = 320.0 * 200.0;
  state.counters["pixels_per_s"] =
      benchmark::Counter(kPixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["allocs_per_pixel"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations()) / kPixels;
  state.counters["goal_pixels_per_s"] = 20e6;
}
BENCHMARK(BM_FillScreenSHR)->Unit(benchmark::kMicrosecond);

// 40 letters at scale 8 (each 56 dots wide): most fall off the screen,
// whose edge cuts the dot loops.
void BM_Typeset40LettersScale8(benchmark::State& state) {
  PageSlot e("HGR1");
  ambrel::apple2helpers::ResetGraphicsText();
  e.Type({"@typeset.width{8}", "@typeset.height{8}"});
  Call pos(e, "@typeset.pos{", "0,0");
  Call print(e, "@typeset.print{", "\"" + std::string(40, 'A') + "\"");
  for (auto _ : state)
    if (!pos(pos.args) || !print(print.args)) return state.SkipWithError("@typeset failed");
  state.SetItemsProcessed(state.iterations() * 40);
  ambrel::apple2helpers::ResetGraphicsText();
}
BENCHMARK(BM_Typeset40LettersScale8)->Unit(benchmark::kMicrosecond);

}  // namespace
