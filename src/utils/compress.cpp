#include "utils/compress.h"

#include <lzma.h>
#include <zlib.h>

#include <limits>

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

Bytes XZBytes(std::span<const std::uint8_t> data) {
  Bytes out(lzma_stream_buffer_bound(data.size()));
  std::size_t pos = 0;
  if (lzma_easy_buffer_encode(LZMA_PRESET_DEFAULT, LZMA_CHECK_CRC64, nullptr, data.data(),
                              data.size(), out.data(), &pos, out.size()) != LZMA_OK)
    return {};
  out.resize(pos);
  return out;
}

Expanded UnXZBytesLimited(std::span<const std::uint8_t> data, std::size_t limit) {
  Expanded result;
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&z, kXZDecoderMemLimit, LZMA_CONCATENATED) != LZMA_OK) return result;
  z.next_in = data.data();
  z.avail_in = data.size();
  std::uint8_t chunk[kChunk];
  lzma_ret rc = LZMA_OK;
  while (rc == LZMA_OK) {
    z.next_out = chunk;
    z.avail_out = kChunk;
    rc = lzma_code(&z, LZMA_FINISH);
    std::size_t produced = kChunk - z.avail_out;
    if (result.bytes.size() + produced > limit) {
      result.bytes.insert(result.bytes.end(), chunk, chunk + (limit - result.bytes.size()));
      result.truncated = true;
      break;
    }
    result.bytes.insert(result.bytes.end(), chunk, chunk + produced);
  }
  result.complete = rc == LZMA_STREAM_END;
  lzma_end(&z);
  return result;
}

Bytes UnXZBytes(std::span<const std::uint8_t> data) {
  return UnXZBytesLimited(data, kNoLimit).bytes;
}

}  // namespace ambrel::utils
