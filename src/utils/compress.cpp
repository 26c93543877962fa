#include "utils/compress.h"

#include <algorithm>

#include <lzma.h>
#include <zlib.h>

#include <limits>
#include <memory>

namespace ambrel::utils {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
}  // namespace

Bytes GZIPBytes(std::span<const std::uint8_t> data) {
  z_stream z{};
  // 15 window bits plus 16 asks zlib for a gzip header and trailer.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Expanded UnGZIPBytesLimited(std::span<const std::uint8_t> data, std::size_t limit) {
  Expanded result;
  std::size_t offset = 0;
  // Concatenated members read as one stream, as gzip -dc reads them.
  while (offset < data.size()) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) break;
    z.next_in = const_cast<Bytef*>(data.data() + offset);
    z.avail_in = static_cast<uInt>(data.size() - offset);
    std::uint8_t chunk[kChunk];
    int rc = Z_OK;
    while (rc == Z_OK) {
      z.next_out = chunk;
      z.avail_out = kChunk;
      rc = inflate(&z, Z_NO_FLUSH);
      std::size_t produced = kChunk - z.avail_out;
      if (result.bytes.size() + produced > limit) {
        result.bytes.insert(result.bytes.end(), chunk, chunk + (limit - result.bytes.size()));
        result.truncated = true;
        inflateEnd(&z);
        return result;
      }
      result.bytes.insert(result.bytes.end(), chunk, chunk + produced);
      if (rc == Z_BUF_ERROR && produced > 0) rc = Z_OK;
    }
    std::size_t consumed = z.total_in;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || consumed == 0) {
      result.complete = false;
      break;
    }
    result.complete = true;
    offset += consumed;
  }
  return result;
}

Bytes UnGZIPBytes(std::span<const std::uint8_t> data) {
  return UnGZIPBytesLimited(data, kNoLimit).bytes;
}

namespace {

Bytes XZAtPreset(std::span<const std::uint8_t> data, std::uint32_t preset) {
  // The worst-case bound is left uninitialised: only the pages the encoder
  // writes are ever touched, which for a large, well-compressing image is
  // a small part of it.
  const std::size_t bound = lzma_stream_buffer_bound(data.size());
  std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[bound]);
  std::size_t pos = 0;
  if (lzma_easy_buffer_encode(preset, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(),
                              buf.get(), &pos, bound) != LZMA_OK)
    return {};
  return Bytes(buf.get(), buf.get() + pos);
}

}  // namespace

Bytes XZBytes(std::span<const std::uint8_t> data) { return XZAtPreset(data, LZMA_PRESET_DEFAULT); }

Bytes XZBytesFast(std::span<const std::uint8_t> data) { return XZAtPreset(data, 0); }

Expanded UnXZBytesLimited(std::span<const std::uint8_t> data, std::size_t limit) {
  Expanded result;
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&z, kXZDecoderMemLimit, LZMA_CONCATENATED) != LZMA_OK) return result;
  z.next_in = data.data();
  z.avail_in = data.size();
  // The decoder writes straight into the result, which doubles as it
  // fills: large images (8 MiB slot memories) are not copied chunk by chunk.
  // One byte beyond the limit is room to see that the stream goes on.
  Bytes& out = result.bytes;
  const std::size_t cap = limit == kNoLimit ? limit : limit + 1;
  std::size_t used = 0;
  lzma_ret rc = LZMA_OK;
  while (rc == LZMA_OK) {
    if (used == out.size()) {
      if (out.size() >= cap) break;
      out.resize(std::min(cap, std::max<std::size_t>(kChunk, out.size() * 2)));
    }
    z.next_out = out.data() + used;
    z.avail_out = out.size() - used;
    rc = lzma_code(&z, LZMA_FINISH);
    used = out.size() - z.avail_out;
  }
  if (used > limit) {
    used = limit;
    result.truncated = true;
  }
  out.resize(used);
  result.complete = rc == LZMA_STREAM_END && !result.truncated;
  lzma_end(&z);
  return result;
}

Bytes UnXZBytes(std::span<const std::uint8_t> data) {
  return UnXZBytesLimited(data, kNoLimit).bytes;
}

}  // namespace ambrel::utils
