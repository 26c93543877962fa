#include "encoding/ffpak/ffpak.h"

namespace ambrel::ffpak {

std::uint8_t* FFPackRaw(std::span<const std::uint8_t> data, std::uint8_t* o) {
  // Without a branch per byte: both bytes of an escape are written, and
  // the second is kept (overwritten next otherwise) only for an escape.
  for (std::uint8_t b : data) {
    const bool escape = b < 0x20 || b == 0xFF;
    o[0] = escape ? std::uint8_t{0xFF} : b;
    o[1] = static_cast<std::uint8_t>(b + 0x80);
    o += 1 + static_cast<int>(escape);
  }
  return o;
}

void FFPackTo(std::span<const std::uint8_t> data, Bytes& out) {
  // Room for every byte escaped, written through a pointer and cut back to
  // what was written (the recorder escapes every record it writes).
  const std::size_t start = out.size();
  out.resize(start + data.size() * 2);
  std::uint8_t* o = FFPackRaw(data, out.data() + start);
  out.resize(static_cast<std::size_t>(o - out.data()));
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
