#include "utils/compress.h"

#include <algorithm>
#include <atomic>

#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>

#include <limits>
#include <memory>

#include "utils/parallel.h"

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

namespace {

// The parallel compressor's slices, each one gzip member of its own at
// libdeflate's fastest level (on a full song about three and a half times
// the speed of zlib's default, and a stream about two and a half times as
// large).
// Each member's header carries an extra field (which every gzip reader
// skips) holding the member's length in bytes, so that the reader below
// finds the members, sizes the result from their trailers and expands
// them in parallel too.
constexpr std::size_t kSlice = 256 * 1024;
constexpr int kParallelLevel = 1;
// The member header: ID, deflate, an extra field, no time, fastest level,
// Unix; the extra field's length (8), then its one subfield "ML" of 4
// bytes, the member's length, written in at offset 16.
constexpr std::size_t kMemberHeader = 20;
constexpr std::size_t kMemberLength = 16;
constexpr std::size_t kTrailer = 8;
constexpr std::uint8_t kMemberStart[kMemberLength] = {0x1F, 0x8B, 8, 4, 0, 0, 0, 0, 4, 3, 8, 0, 'M', 'L', 4, 0};

std::uint32_t GetLE32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One member holding `data`; empty when the compressor fails.
Bytes CompressMember(std::span<const std::uint8_t> data) {
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> c(
      libdeflate_alloc_compressor(kParallelLevel), &libdeflate_free_compressor);
  if (!c) return {};
  Bytes out(kMemberHeader + libdeflate_deflate_compress_bound(c.get(), data.size()) + kTrailer);
  const std::size_t n = libdeflate_deflate_compress(c.get(), data.data(), data.size(), out.data() + kMemberHeader,
                                                    out.size() - kMemberHeader - kTrailer);
  if (n == 0) return {};
  const std::size_t length = kMemberHeader + n + kTrailer;
  std::copy(std::begin(kMemberStart), std::end(kMemberStart), out.begin());
  PutLE32(out.data() + kMemberLength, static_cast<std::uint32_t>(length));
  PutLE32(out.data() + kMemberHeader + n, libdeflate_crc32(0, data.data(), data.size()));
  PutLE32(out.data() + kMemberHeader + n + 4, static_cast<std::uint32_t>(data.size()));
  out.resize(length);
  return out;
}

// A member of the parallel compressor's stream: its place in the input,
// and from its trailer its expanded size and place in the result.
struct Member {
  std::size_t begin = 0, length = 0, offset = 0, size = 0;
};

// The members, when the input is such a stream whose sizes add up to no
// more than `limit`; nothing otherwise (another gzip file, or one whose
// lengths do not hold: the general reader takes it).
std::vector<Member> FindMembers(std::span<const std::uint8_t> data, std::size_t limit) {
  std::vector<Member> found;
  std::size_t at = 0, total = 0;
  while (at < data.size()) {
    const std::uint8_t* h = data.data() + at;
    if (data.size() - at < kMemberHeader + kTrailer || !std::equal(h, h + kMemberLength, kMemberStart)) return {};
    const std::size_t length = GetLE32(h + kMemberLength);
    if (length < kMemberHeader + kTrailer || length > data.size() - at) return {};
    const std::size_t size = GetLE32(h + length - 4);
    // Deflate expands at most about 1,032 times, so a larger size is a lie.
    if (size / 1100 > length || size > limit - total) return {};
    found.push_back({at, length, total, size});
    total += size;
    at += length;
  }
  return found;
}

}  // namespace

Bytes GZIPBytesParallel(std::span<const std::uint8_t> data) {
  const std::size_t slices = (data.size() + kSlice - 1) / kSlice;
  if (slices < 2) return GZIPBytes(data);
  std::vector<Bytes> members(slices);
  ParallelFor(slices, [&](std::size_t i) {
    members[i] = CompressMember(data.subspan(i * kSlice, std::min(kSlice, data.size() - i * kSlice)));
  });
  std::size_t total = 0;
  for (const Bytes& m : members) {
    if (m.empty()) return GZIPBytes(data);
    total += m.size();
  }
  Bytes out;
  out.reserve(total);
  for (const Bytes& m : members) out.insert(out.end(), m.begin(), m.end());
  return out;
}

Expanded UnGZIPBytesLimited(std::span<const std::uint8_t> data, std::size_t limit) {
  Expanded result;
  // The parallel compressor's members expand on several threads, each
  // straight into its place in the result.
  if (const std::vector<Member> members = FindMembers(data, limit); !members.empty()) {
    result.bytes.resize(members.back().offset + members.back().size);
    std::atomic<bool> good{true};
    ParallelFor(members.size(), [&](std::size_t i) {
      const Member& m = members[i];
      std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(
          libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
      std::size_t in = 0, got = 0;
      if (!d ||
          libdeflate_gzip_decompress_ex(d.get(), data.data() + m.begin, m.length, result.bytes.data() + m.offset,
                                        m.size, &in, &got) != LIBDEFLATE_SUCCESS ||
          in != m.length || got != m.size)
        good = false;
    });
    if (good) {
      result.complete = true;
      return result;
    }
    result.bytes.clear();
  }
  // The common case, one member whose trailer gives its size within the
  // limit, decodes in one call; anything else (several members, a size the
  // trailer misstates, a damaged stream) takes the bounded stream below.
  if (data.size() >= 18 && data[0] == 0x1F && data[1] == 0x8B) {
    const std::uint32_t size = GetLE32(data.data() + data.size() - 4);
    // Deflate expands at most about 1,032 times, so a larger size is a lie.
    if (size > 0 && size <= limit && size / 1100 <= data.size()) {
      std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(
          libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
      result.bytes.resize(size);
      std::size_t in = 0, got = 0;
      if (d && libdeflate_gzip_decompress_ex(d.get(), data.data(), data.size(), result.bytes.data(), size, &in,
                                             &got) == LIBDEFLATE_SUCCESS &&
          in == data.size() && got == size) {
        result.complete = true;
        return result;
      }
      result.bytes.clear();
    }
  }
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

Bytes ZlibBytesFast(std::span<const std::uint8_t> data) {
  // A compressor and its output room are kept per thread: a picture a
  // frame would otherwise pay for tables and fresh pages every time.
  struct Kept {
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> c{
        libdeflate_alloc_compressor(4), &libdeflate_free_compressor};
    std::unique_ptr<std::uint8_t[]> room;
    std::size_t size = 0;
  };
  thread_local Kept kept;
  if (!kept.c) return {};
  const std::size_t bound = libdeflate_zlib_compress_bound(kept.c.get(), data.size());
  if (bound > kept.size) {
    kept.room.reset(new std::uint8_t[bound]);
    kept.size = bound;
  }
  const std::size_t n =
      libdeflate_zlib_compress(kept.c.get(), data.data(), data.size(), kept.room.get(), kept.size);
  return Bytes(kept.room.get(), kept.room.get() + n);
}

}  // namespace ambrel::utils
