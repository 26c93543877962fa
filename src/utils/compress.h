// In-memory compression: gzip at the default level and xz at its default
// settings. Decompression never fails: it returns what it produced before a
// fault in the stream, and an empty list for input that is not a stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ambrel::utils {

using Bytes = std::vector<std::uint8_t>;

Bytes GZIPBytes(std::span<const std::uint8_t> data);
// gzip at a fast level on several threads, for large documents saved while
// the user waits: a gzip member for each 256 KiB, compressed in parallel,
// each marking its length in an extra field of its header, which lets
// UnGZIPBytesLimited expand them in parallel too. Any gzip reader reads the
// members as one stream; larger than GZIPBytes gives (on a song about two
// and a half times). Up to 256 KiB it is GZIPBytes.
Bytes GZIPBytesParallel(std::span<const std::uint8_t> data);
Bytes UnGZIPBytes(std::span<const std::uint8_t> data);
Bytes XZBytes(std::span<const std::uint8_t> data);
Bytes UnXZBytes(std::span<const std::uint8_t> data);
// xz at its fastest preset (0): for large images written while the user
// waits (a slot's 8 MiB memory image), at about five times the speed of
// the default and a larger stream.
Bytes XZBytesFast(std::span<const std::uint8_t> data);
// A zlib stream (the wrapping a PNG's picture data takes) at a fast level,
// for pictures encoded while a caller waits for a frame.
Bytes ZlibBytesFast(std::span<const std::uint8_t> data);

// The same, with a bound on what decompression may produce: a stream that
// would expand past `limit` bytes stops there and `truncated` is set. For
// input from peers, so that a small stream cannot exhaust memory.
// `complete` is set only when every stream in the input ended cleanly, so a
// caller that must not use a partial result (a cut or damaged file) can
// tell. An xz stream whose header asks for more decoder memory than
// kXZDecoderMemLimit is refused rather than allocated.
struct Expanded {
  Bytes bytes;
  bool truncated = false;
  bool complete = false;
};
inline constexpr std::uint64_t kXZDecoderMemLimit = 256ull << 20;
Expanded UnGZIPBytesLimited(std::span<const std::uint8_t> data, std::size_t limit);
Expanded UnXZBytesLimited(std::span<const std::uint8_t> data, std::size_t limit);

}  // namespace ambrel::utils
