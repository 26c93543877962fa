#include "encoding/ffpak/ffpak.h"

namespace ambrel::ffpak {

void FFPackTo(std::span<const std::uint8_t> data, Bytes& out) {
  out.reserve(out.size() + data.size() + data.size() / 8);
  for (std::uint8_t b : data) {
    if (b < 0x20 || b == 0xFF) {
      out.push_back(0xFF);
      out.push_back(static_cast<std::uint8_t>(b + 0x80));
    } else {
      out.push_back(b);
    }
  }
}

Bytes FFPack(std::span<const std::uint8_t> data) {
  Bytes out;
  FFPackTo(data, out);
  return out;
}

void FFUnpackTo(std::span<const std::uint8_t> data, Bytes& out) {
  out.reserve(out.size() + data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == 0xFF && i + 1 < data.size()) {
      out.push_back(static_cast<std::uint8_t>(data[i + 1] + 0x80));
      ++i;
    } else {
      out.push_back(data[i]);
    }
  }
}

Bytes FFUnpack(std::span<const std::uint8_t> data) {
  Bytes out;
  FFUnpackTo(data, out);
  return out;
}

}  // namespace ambrel::ffpak
