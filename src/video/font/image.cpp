#include "video/font/image.h"

#include <cstdlib>
#include <cstring>

#include "fmt/format.h"
#include "utils/compress.h"

// stb's PNG writer is compiled here, private to this file, with libdeflate
// as its compressor and one row filter: its own deflate and its search of
// every filter on every row take about 100 ms for a window's picture,
// which the control API's capture must answer within two frames.
namespace {
unsigned char* DeflateForPNG(unsigned char* data, int len, int* outLen, int /*quality*/) {
  const ambrel::utils::Bytes z =
      ambrel::utils::ZlibBytesFast({data, static_cast<std::size_t>(len)});
  auto* out = static_cast<unsigned char*>(std::malloc(z.empty() ? 1 : z.size()));
  if (out == nullptr || z.empty()) {
    std::free(out);
    *outLen = 0;
    return nullptr;
  }
  std::memcpy(out, z.data(), z.size());
  *outLen = static_cast<int>(z.size());
  return out;
}
}  // namespace
#define STBIW_ZLIB_COMPRESS DeflateForPNG
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <stb/stb_image.h>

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
  // "Up": a screen's rows repeat the row above more than anything else.
  // Set once, before the first picture, whichever thread encodes it.
  static const bool kUpFilter = (stbi_write_force_png_filter = 2, true);
  (void)kUpFilter;
  if (stbi_write_png_to_func(append, &out, img.Width, img.Height, 4, img.Pix.data(), img.Width * 4) == 0) {
    out.clear();
  }
  return out;
}

}  // namespace ambrel::font
