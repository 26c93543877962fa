// The Apple II system helpers on a slot of plain RAM with its layers: text
// output through RealPut on the 80x48 screen with scrolling, a fan of
// hi-res lines, a flood fill of the whole hi-res screen, and dithering a
// 280x192 picture onto hi-res with every diffusion matrix and the Bayer
// matrix. Figures are per second of host time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/hardware/apple2helpers/dither.h"
#include "core/hardware/apple2helpers/draw.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/slot_test.h"
#include "core/hardware/apple2helpers/text.h"
#include "video/font/image.h"

namespace {

using namespace ambrel;
using apple2helpers::testing::TestSlot;

void BM_RealPut80x48WithScroll(benchmark::State& state) {
  TestSlot s(1);
  apple2helpers::TEXTMAX(s);
  if (apple2helpers::GetColumns(s) != 80 || apple2helpers::GetRows(s) != 48) {
    state.SkipWithError("the text screen is not 80x48");
    return;
  }
  std::int64_t chars = 0;
  for (auto _ : state) {
    // Two screens' worth: the second half scrolls on every line.
    for (int row = 0; row < 96; ++row) {
      for (int col = 0; col < 79; ++col) apple2helpers::RealPut(s, 'A' + (row + col) % 26);
      apple2helpers::RealPut(s, 13);
      chars += 80;
    }
  }
  state.counters["chars_per_s"] = benchmark::Counter(static_cast<double>(chars), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RealPut80x48WithScroll)->Unit(benchmark::kMillisecond);

void BM_HGRLineFan(benchmark::State& state) {
  TestSlot s(1);
  apple2helpers::HGRClear(s);
  std::int64_t lines = 0;
  for (auto _ : state) {
    // From the centre to every point of the border.
    for (int x = 0; x < 280; ++x) {
      apple2helpers::HGRLine(s, 140, 96, x, 0, 3);
      apple2helpers::HGRLine(s, 140, 96, x, 191, 3);
    }
    for (int y = 0; y < 192; ++y) {
      apple2helpers::HGRLine(s, 140, 96, 0, y, 3);
      apple2helpers::HGRLine(s, 140, 96, 279, y, 3);
    }
    lines += 2 * 280 + 2 * 192;
  }
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HGRLineFan)->Unit(benchmark::kMillisecond);

void BM_HGRFloodFillFullScreen(benchmark::State& state) {
  TestSlot s(1);
  const apple2helpers::ReadFunc read = [](const apple2helpers::Display& e, int x, int y) {
    return apple2helpers::HGRAt(e, x, y);
  };
  const apple2helpers::PlotFunc plot = [](const apple2helpers::Display& e, int x, int y, std::uint64_t c) {
    apple2helpers::HGRPlot(e, x, y, c);
  };
  apple2helpers::HGRClear(s);
  apple2helpers::FloodFill(s, 140, 96, 3, 279, 191, read, plot);
  // White reads back as the colour of its neighbours' pair, so the corners
  // are compared with the centre.
  const std::uint64_t filled = apple2helpers::HGRAt(s, 140, 96);
  for (auto [x, y] : {std::pair{0, 0}, {279, 0}, {0, 191}, {279, 191}}) {
    if (filled == 0 || apple2helpers::HGRAt(s, x, y) != filled) {
      state.SkipWithError("the fill does not reach the whole screen");
      return;
    }
  }
  std::uint64_t colour = 0;
  for (auto _ : state) {
    // Each pass fills the screen with the other colour, so no clear is
    // needed between passes.
    apple2helpers::FloodFill(s, 140, 96, colour, 279, 191, read, plot);
    colour = colour == 0 ? 3 : 0;
  }
  state.counters["screens_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HGRFloodFillFullScreen)->Unit(benchmark::kMillisecond);

// A 280x192 gradient with a fixed pattern of noise, as a PNG.
std::vector<std::uint8_t> Picture() {
  font::RGBAImage img(280, 192);
  std::uint32_t noise = 12345;
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 280; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 16) & 31) - 16;
      auto* p = img.At(x, y);
      p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / 279 + n, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / 191 + n, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(255 - x * 255 / 279 + n, 0, 255));
      p[3] = 255;
    }
  return font::EncodePNG(img);
}

// The eight hi-res colours on HGR1 at 280x192.
void HiresPage(TestSlot& s) {
  types::VideoPalette pal;
  pal.Items = {{0, 0, 0, 255},     {20, 245, 60, 255}, {255, 68, 253, 255}, {255, 255, 255, 255},
               {0, 0, 0, 255},     {255, 106, 60, 255}, {20, 207, 253, 255}, {255, 255, 255, 255}};
  auto* l = s.GetGFXLayerByID("HGR1");
  l->SetPaletteSize(pal.Items.size());
  l->SetPalette(pal);
  l->SetWidth(280);
  l->SetHeight(192);
  s.currentPage = "HGR1";
}

// Argument: the method number (-1 the zero matrix, 0 to 6 the diffusion
// matrices, 7 the Bayer matrix).
void BM_DitherHires(benchmark::State& state) {
  TestSlot s(1);
  HiresPage(s);
  const auto png = Picture();
  const int method = static_cast<int>(state.range(0));
  const auto matrix = apple2helpers::MatrixForMethod(method);
  for (auto _ : state) {
    const Error err = matrix ? apple2helpers::HGRDither(s, png, *matrix, false, 1.0f)
                             : apple2helpers::HGRDitherBayer4x4(s, png, false, 1.0f);
    if (err) {
      state.SkipWithError(err.message().c_str());
      return;
    }
  }
  state.counters["pictures_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DitherHires)->DenseRange(-1, 7)->Unit(benchmark::kMillisecond);

}  // namespace
