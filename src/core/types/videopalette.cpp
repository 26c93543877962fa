#include "core/types/videopalette.h"

namespace ambrel::types {

std::optional<VideoColor> VideoPalette::Get(int index) const {
  if (Items.empty()) return std::nullopt;
  int i = index % Size();
  if (i < 0) return std::nullopt;
  return Items[static_cast<std::size_t>(i)];
}

void VideoPalette::FromRGB12(std::span<const int> values) {
  Items.clear();
  for (int v : values) {
    auto ch = [](int nib) { return static_cast<std::uint8_t>((nib & 15) * 16 + 15); };
    VideoColor c;
    c.Red = ch(v >> 8);
    c.Green = ch(v >> 4);
    c.Blue = ch(v);
    c.Alpha = v == 0 ? 0 : 255;
    c.Offset = 0;
    c.Depth = 20;
    Items.push_back(c);
  }
}

VideoPalette VideoPalette::Desaturate() const { return Tint(255, 255, 255); }

VideoPalette VideoPalette::Tint(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
  VideoPalette out;
  for (const auto& c : Items) {
    int y = (c.Red + c.Green + c.Blue) / 3;
    auto scale = [y](std::uint8_t f) {
      return static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(f) / 255.0f * static_cast<float>(y)));
    };
    VideoColor n;
    n.Red = scale(r);
    n.Green = scale(g);
    n.Blue = scale(b);
    n.Alpha = c.Alpha;
    out.Items.push_back(n);
  }
  return out;
}

std::vector<std::uint8_t> VideoPalette::MarshalBinary() const {
  std::vector<std::uint8_t> out;
  out.reserve(1 + 6 * Items.size());
  out.push_back(static_cast<std::uint8_t>(Items.size() % 256));
  for (const auto& c : Items) {
    auto b = c.MarshalBinary();
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

Error VideoPalette::UnmarshalBinary(std::span<const std::uint8_t> data) {
  if (data.empty()) return Error("Not enough data");
  std::size_t n = data[0];
  if (data.size() < 1 + 6 * n) return Error("Not enough data");
  std::vector<VideoColor> items(n);
  for (std::size_t k = 0; k < n; ++k) items[k].UnmarshalBinary(data.subspan(1 + 6 * k, 6));
  Items = std::move(items);
  return {};
}

int VideoPalette::GetMatch(Color16 c, bool perceptual) {
  auto& cache = perceptual ? PCache : ECache;
  if (auto it = cache.find(c.Key()); it != cache.end()) return it->second;
  VideoColor probe;
  probe.Red = static_cast<std::uint8_t>(c.R >> 8);
  probe.Green = static_cast<std::uint8_t>(c.G >> 8);
  probe.Blue = static_cast<std::uint8_t>(c.B >> 8);
  probe.Alpha = 255;
  int best = -1;
  double bestDist = 999999999.0;
  for (std::size_t i = 0; i < Items.size(); ++i) {
    double d = perceptual ? probe.PerceptualDistance(Items[i]) : probe.EuclideanDistance(Items[i]);
    if (d < bestDist) {
      bestDist = d;
      best = static_cast<int>(i);
    }
  }
  cache[c.Key()] = best;
  return best;
}

std::string VideoPalette::String() const {
  std::string out;
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (i) out += ';';
    out += Items[i].String();
  }
  return out;
}

}  // namespace ambrel::types
