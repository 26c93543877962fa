// The control-byte escape of the line protocols. `FFPack` makes any byte
// string safe to send as one CR LF-terminated line: every byte below 0x20
// and the byte 0xFF become 0xFF followed by (byte + 0x80) mod 0x100, so an
// escaped string never holds CR or LF. `FFUnpack` reverses it; it accepts
// any byte after 0xFF and keeps a trailing lone 0xFF as it is.
//
// Pure functions without state.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ambrel::ffpak {

using Bytes = std::vector<std::uint8_t>;

Bytes FFPack(std::span<const std::uint8_t> data);
Bytes FFUnpack(std::span<const std::uint8_t> data);

// Appends the escape of data to out (the writers build a line in place).
void FFPackTo(std::span<const std::uint8_t> data, Bytes& out);
// Writes the escape of data from `out`, which has room for twice as many
// bytes; the end of what was written.
std::uint8_t* FFPackRaw(std::span<const std::uint8_t> data, std::uint8_t* out);
// Appends the unescaped data to out (readers reuse one buffer).
void FFUnpackTo(std::span<const std::uint8_t> data, Bytes& out);

}  // namespace ambrel::ffpak
