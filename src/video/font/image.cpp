#include "video/font/image.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstring>

#include "fmt/format.h"

namespace ambrel::font {

Result<RGBAImage> DecodePNG(std::span<const std::uint8_t> data, int maxWidth, int maxHeight) {
  if (data.size() > static_cast<std::size_t>(INT32_MAX)) return Error("image too large");
  // stb reads many formats; only a PNG is asked for.
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data.size() < sizeof kSignature || std::memcmp(data.data(), kSignature, sizeof kSignature) != 0) {
    return Error("png: not a PNG picture");
  }
  // stb sizes its buffer for the compressed picture from the chunks' own
  // lengths: a chunk that claims more bytes than the file holds is refused
  // here, before it can ask for a gigabyte.
  for (std::size_t at = sizeof kSignature; at + 8 <= data.size();) {
    const std::uint64_t length = (std::uint64_t{data[at]} << 24) | (std::uint64_t{data[at + 1]} << 16) |
                                 (std::uint64_t{data[at + 2]} << 8) | data[at + 3];
    if (length + 12 > data.size() - at) return Error("png: the picture is damaged (a chunk runs past its end)");
    if (std::memcmp(data.data() + at + 4, "IEND", 4) == 0) break;
    at += length + 12;
  }
  const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
  const int len = static_cast<int>(data.size());
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(bytes, len, &w, &h, &comp)) {
    return Error(fmt::Sprintf("png: %s", stbi_failure_reason()));
  }
  if (w <= 0 || h <= 0) return Error("png: the picture has no pixels");
  if ((maxWidth > 0 && w > maxWidth) || (maxHeight > 0 && h > maxHeight)) {
    return Error(fmt::Sprintf("image too large: %dx%d (at most %dx%d)", w, h, maxWidth, maxHeight));
  }
  if (static_cast<std::int64_t>(w) * h > kMaxPNGPixels) {
    return Error(fmt::Sprintf("image too large: %dx%d (at most %d pixels)", w, h, kMaxPNGPixels));
  }
  stbi_uc* pix = stbi_load_from_memory(bytes, len, &w, &h, &comp, 4);
  if (pix == nullptr) return Error(fmt::Sprintf("png: %s", stbi_failure_reason()));
  if (w <= 0 || h <= 0) {
    stbi_image_free(pix);
    return Error("png: the picture has no pixels");
  }
  RGBAImage img(w, h);
  std::memcpy(img.Pix.data(), pix, img.Pix.size());
  stbi_image_free(pix);
  return img;
}

std::vector<std::uint8_t> EncodePNG(const RGBAImage& img) {
  std::vector<std::uint8_t> out;
  auto append = [](void* ctx, void* data, int size) {
    auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
    const auto* b = static_cast<const std::uint8_t*>(data);
    o->insert(o->end(), b, b + size);
  };
  stbi_write_png_to_func(append, &out, img.Width, img.Height, 4, img.Pix.data(), img.Width * 4);
  return out;
}

}  // namespace ambrel::font
