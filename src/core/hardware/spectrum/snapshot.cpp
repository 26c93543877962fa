/*
 * Reads .z80 snapshots of versions 1 to 3 and writes version 3. `ReadProgram` fetches the bytes
 * from disk or from the file provider and passes them to `DecodeZ80`, which fills the registers
 * and a set of 16K pages keyed by the format's page numbers. The two encoders share `HeaderV3` and
 * append their memory blocks to it; the 48K one stores pages raw, the 128K one packs them with
 * `CompressPageZ80`, whose output `Z80Decompress` undoes.
 */
#include "core/hardware/spectrum/snapshot.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/files.h"
#include "fmt/format.h"

namespace ambrel::spectrum {

namespace {

constexpr int kPageBytes = 16384;

struct HardwareModel {
  const char* name;
  int kind;  // 0 refused, 48 or 128
};

// The same id means different machines in the two versions: 3 is a 128k in version 2 but the
// refused 48k + M.G.T in version 3. Ids above 6 are refused as unknown.
HardwareModel Model(int version, int id) {
  static constexpr HardwareModel kV2[] = {{"48k", 48},   {"48k + If.1", 48},   {"SamRam", 0},
                                          {"128k", 128}, {"128k + If.1", 128}, {"unknown", 0},
                                          {"unknown", 0}};
  static constexpr HardwareModel kV3[] = {{"48k", 48},          {"48k + If.1", 48},
                                          {"SamRam", 0},        {"48k + M.G.T", 0},
                                          {"128k", 128},        {"128k + If.1", 128},
                                          {"128k + M.G.T", 0}};
  if (id < 0 || id > 6) return {"unknown", 0};
  return version == 2 ? kV2[id] : kV3[id];
}

}  // namespace

// ED ED count value stands for `count` copies of `value`, so ED ED 05 00 gives five zeroes.
// Everything else is copied, including an ED ED with fewer than two bytes after it.
std::vector<std::uint8_t> Z80Decompress(const std::uint8_t* d, std::size_t n) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < n;) {
    if (i + 4 <= n && d[i] == 0xED && d[i + 1] == 0xED) {
      out.insert(out.end(), d[i + 2], d[i + 3]);
      i += 4;
    } else {
      out.push_back(d[i++]);
    }
  }
  return out;
}

// `r` counts the repeats after the first byte and stops at 254, so the stored count `r + 1` fits a
// byte. Ordinary runs are packed from five bytes up, since a packed run takes four; runs of ED are
// packed from two, because a plain ED ED would read as a marker.
std::vector<std::uint8_t> CompressPageZ80(const std::uint8_t* p) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < kPageBytes;) {
    const std::uint8_t v = p[i];
    int r = 0;
    while (i + 1 + r < kPageBytes && r < 254 && p[i + 1 + r] == v) ++r;
    if (v == 0xED) {
      if (r >= 1) {
        out.insert(out.end(), {0xED, 0xED, std::uint8_t(r + 1), 0xED});
        i += r + 1;
      } else {
        // The byte after a single ED is written plainly and never starts a run. Otherwise ED and
        // then a packed run would give ED ED ED 05, which the decoder would take for a run of 0xED
        // copies of 05. ED and six zeroes thus become ED 00 ED ED 05 00.
        out.push_back(0xED);
        if (i + 1 < kPageBytes) out.push_back(p[i + 1]);
        i += 2;
      }
    } else if (r < 4) {
      out.push_back(v);
      ++i;
    } else {
      out.insert(out.end(), {0xED, 0xED, std::uint8_t(r + 1), v});
      i += r + 1;
    }
  }
  return out;
}

Result<Z80Snapshot> DecodeZ80(const std::vector<std::uint8_t>& d) {
  if (d.size() < 30) return Error(fmt::Sprintf("Not enough data: got only %d", d.size()));
  if (d.size() > kMaxSnapshotBytes)
    return Error(fmt::Sprintf("file too large for a snapshot: %d bytes", d.size()));
  Z80Snapshot s;
  Z80State& c = s.CPU;
  // Words are stored low byte first.
  auto w = [&](std::size_t at) { return std::uint16_t(d[at] | d[at + 1] << 8); };
  c.RegA = d[0];
  c.RegF = d[1];
  c.RegC = d[2];
  c.RegB = d[3];
  c.RegL = d[4];
  c.RegH = d[5];
  c.RegPC = w(6);
  c.RegSP = w(8);
  c.RegI = d[10];
  // A flag byte of 255 is read as 1: bit 7 of R set, border 0, memory not compressed.
  std::uint8_t flags = d[12] == 255 ? 1 : d[12];
  // Byte 11 gives only the low seven bits of R; the top one is bit 0 of the flags.
  c.RegR = std::uint8_t((d[11] & 0x7F) | ((flags & 1) << 7));
  s.Border = (flags >> 1) & 7;
  const bool compressed = flags & 0x20;
  c.RegE = d[13];
  c.RegD = d[14];
  c.RegCx = d[15];
  c.RegBx = d[16];
  c.RegEx = d[17];
  c.RegDx = d[18];
  c.RegLx = d[19];
  c.RegHx = d[20];
  c.RegAx = d[21];
  c.RegFx = d[22];
  c.RegIY = w(23);
  c.RegIX = w(25);
  c.IFF1 = d[27] ? 1 : 0;
  c.IFF2 = d[28] ? 1 : 0;
  if (d[29] & 0x04) return Error("Issue 2 not supported");
  s.JoystickMode = d[29] & 0xC0;
  const int im = d[29] & 3;
  // The unused value 3 falls back to interrupt mode 0.
  c.ModeINT = std::uint8_t(im == 1 || im == 2 ? im : 0);

  // A PC of zero here is the sign of a version 2 or 3 file, whose real PC stands in the extra
  // header.
  if (c.RegPC != 0) {  // version 1
    if (compressed) {
      // The block ends with the marker 00 ED ED 00.
      const std::size_t end = d.size() >= 34 ? d.size() - 4 : 30;
      auto mem = Z80Decompress(d.data() + 30, end - 30);
      // Only a full 48K or 16K image is accepted; the resize below fills the missing upper 32K of
      // a 16K machine with zeroes.
      if (mem.size() != 49152 && mem.size() != 16384)
        return Error(fmt::Sprintf("v1 load incorrect 16/48k compressed length: got %d", mem.size()));
      mem.resize(49152, 0);
      for (int k = 0; k < 3; ++k)
        s.MemPages[k == 0 ? 8 : k == 1 ? 4 : 5] =
            std::vector<std::uint8_t>(mem.begin() + k * kPageBytes, mem.begin() + (k + 1) * kPageBytes);
    } else {
      // A file cut short is damaged, not a smaller machine.
      if (d.size() < 30 + 3 * std::size_t(kPageBytes))
        return Error(fmt::Sprintf("file truncated: got %d of %d bytes", d.size(), 30 + 3 * kPageBytes));
      // The image runs upward from address 0x4000, and its three parts are pages 8, 4 and 5 in
      // that order.
      for (int k = 0; k < 3; ++k) {
        const auto* at = d.data() + 30 + k * kPageBytes;
        s.MemPages[k == 0 ? 8 : k == 1 ? 4 : 5] = std::vector<std::uint8_t>(at, at + kPageBytes);
      }
    }
    return s;
  }

  if (d.size() < 32) return Error("file truncated in the extra header");
  const int n = w(30);
  if (n != 23 && n != 54 && n != 55) return Error(fmt::Sprintf("Unrecognized Z80 header length: %d", n));
  // From here on at least 55 bytes are present, which covers the model, the ports and the sixteen
  // AY registers read below.
  if (d.size() < std::size_t(32 + n)) return Error("file truncated in the extra header");
  c.RegPC = w(32);
  s.ModifyHardware = d[37] & 0x80;
  const int version = n == 23 ? 2 : 3;
  const HardwareModel m = Model(version, d[34]);
  if (m.kind == 0)
    return Error(fmt::Sprintf("Unsupported hardware model (v%d) of %s", version, m.name));
  s.Is128K = m.kind == 128;
  if (s.Is128K) s.Port7ffd = d[35];
  s.IF1Paged = d[36] == 255;
  s.AYEmulation = d[37] & 0x04;
  s.REmulation = d[37] & 0x01;
  if (s.AYEmulation) {
    s.Portfffd = d[38];
    std::copy(d.begin() + 39, d.begin() + 55, s.AYRegs.begin());
  }
  if (n > 23) {
    // The low counter runs down within a quarter of a frame, 17,472 T-states on a 48K and 17,727
    // on a 128K. With both fields zero a 48K gets 17,472 + 17,471 = 34,943; with 3 and 17,471 it
    // gets 0, the start of the frame. The remainder keeps an oversized counter inside its quarter.
    const int q = (s.Is128K ? 70908 : 69888) / 4;
    const int low = w(55);
    c.Tstates = ((d[57] + 1) % 4) * q + (q - 1) - (low % q);
    if (n == 55) s.Port1ffd = d[86];
  }
  std::size_t p = std::size_t(32 + n);
  // Each block is a two-byte length, a page number and the data. One or two bytes left over at the
  // end are ignored.
  while (p + 3 <= d.size()) {
    const int len = w(p) == 0xFFFF ? kPageBytes : w(p);
    const int page = d[p + 2];
    if (p + 3 + std::size_t(len) > d.size()) return Error("file truncated during memory block read");
    const auto* at = d.data() + p + 3;
    std::vector<std::uint8_t> bytes;
    // Reached by the length 0xFFFF and by an exact 16,384; both mean an unpacked page.
    if (len == kPageBytes) {
      bytes.assign(at, at + kPageBytes);
    } else {
      bytes = Z80Decompress(at, std::size_t(len));
      if (bytes.size() < std::size_t(kPageBytes))
        return Error(fmt::Sprintf("only got %d bytes for page %d", bytes.size(), page));
      // Output beyond 16K is cut off, while a shorter page has already been refused.
      bytes.resize(kPageBytes);
    }
    // If a page occurs twice, the later block wins.
    s.MemPages[page] = std::move(bytes);
    p += 3 + std::size_t(len);
  }
  return s;
}

Result<Z80Snapshot> ReadProgram(const std::string& path) {
  std::error_code ec;
  std::vector<std::uint8_t> bytes;
  if (std::filesystem::exists(path, ec)) {
    if (!std::filesystem::is_regular_file(path, ec)) return Error("not a regular file: " + path);
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return Error("cannot read " + path + ": " + ec.message());
    if (size > kMaxSnapshotBytes)
      return Error(fmt::Sprintf("file too large for a snapshot: %d bytes", size));
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error("cannot open " + path);
    // One byte past the limit at most, should the file grow meanwhile.
    bytes.resize(kMaxSnapshotBytes + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // The read normally hits the end of the file, so `gcount` and not the stream state tells how
    // much arrived. A file that grew past the limit keeps its extra byte and is refused by
    // `DecodeZ80`.
    bytes.resize(std::size_t(in.gcount()));
  } else {
    // Nothing on disk under this path, so it is split at the last slash for the provider. A bare
    // name gets an empty folder.
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    files::ContentResult r = files::Files().ReadBytesViaProvider(folder, name);
    if (r.error) return r.error;
    bytes = std::move(r.record.Content);
  }
  return DecodeZ80(bytes);
}

namespace {
// Bytes 0-33 of a version 3 file (PC 0 in the first header, the real PC in
// the extra one; the extra header's T-state bytes 0, the middle of a frame).
std::vector<std::uint8_t> HeaderV3(const Z80State& c, int border) {
  // 32 bytes up to and including the length word, plus the 55 that it announces.
  std::vector<std::uint8_t> out(87, 0);
  auto w = [&](std::size_t at, std::uint16_t v) {
    out[at] = std::uint8_t(v);
    out[at + 1] = std::uint8_t(v >> 8);
  };
  out[0] = c.RegA;
  out[1] = c.RegF;
  out[2] = c.RegC;
  out[3] = c.RegB;
  out[4] = c.RegL;
  out[5] = c.RegH;
  w(6, 0);
  w(8, c.RegSP);
  out[10] = c.RegI;
  out[11] = c.RegR & 0x7F;
  // Border 7 with bit 7 of R set gives 14 + 1 = 15. Bit 5, the compression flag of version 1,
  // stays clear.
  out[12] = std::uint8_t((border & 7) * 2 + ((c.RegR & 0x80) ? 1 : 0));
  out[13] = c.RegE;
  out[14] = c.RegD;
  out[15] = c.RegCx;
  out[16] = c.RegBx;
  out[17] = c.RegEx;
  out[18] = c.RegDx;
  out[19] = c.RegLx;
  out[20] = c.RegHx;
  out[21] = c.RegAx;
  out[22] = c.RegFx;
  w(23, c.RegIY);
  w(25, c.RegIX);
  out[27] = c.IFF1;
  out[28] = c.IFF2;
  out[29] = std::uint8_t(c.ModeINT | 0x40);
  w(30, 55);
  w(32, c.RegPC);
  return out;
}
}  // namespace

// `ram` must hold 49,152 bytes starting with the contents of 0x4000. The result is always 87 + 3 *
// (3 + 16,384) = 49,248 bytes long.
std::vector<std::uint8_t> EncodeZ80v3_48K(const Z80State& c, int border, const std::uint8_t* ram) {
  std::vector<std::uint8_t> out = HeaderV3(c, border);
  out[34] = 0;
  for (int page : {8, 4, 5}) {
    const int base = page == 8 ? 0 : page == 4 ? kPageBytes : 2 * kPageBytes;
    out.insert(out.end(), {0xFF, 0xFF, std::uint8_t(page)});
    out.insert(out.end(), ram + base, ram + base + kPageBytes);
  }
  return out;
}

std::vector<std::uint8_t> EncodeZ80v3_128K(const Z80State& c, int border, std::uint8_t port7ffd,
                                           std::uint8_t ayReg,
                                           const std::array<std::uint8_t, 16>& ayRegs,
                                           const std::uint8_t* banks) {
  std::vector<std::uint8_t> out = HeaderV3(c, border);
  // Id 4 is the plain 128k in the version 3 table of `Model`.
  out[34] = 4;
  out[35] = port7ffd;
  out[37] = 4;  // the AY chip in use
  out[38] = ayReg;
  std::copy(ayRegs.begin(), ayRegs.end(), out.begin() + 39);
  // `banks` holds the eight 16K banks in a row; bank 0 is written as page 3 and bank 7 as page 10.
  for (int bank = 0; bank < 8; ++bank) {
    const std::uint8_t* p = banks + bank * kPageBytes;
    std::vector<std::uint8_t> packed = CompressPageZ80(p);
    // The test has to include equality: a packed block of exactly 16,384 bytes would be taken for
    // a raw page by `DecodeZ80`.
    const bool raw = packed.size() >= std::size_t(kPageBytes);
    const std::size_t len = raw ? 0xFFFF : packed.size();
    out.insert(out.end(), {std::uint8_t(len), std::uint8_t(len >> 8), std::uint8_t(bank + 3)});
    if (raw)
      out.insert(out.end(), p, p + kPageBytes);
    else
      out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

std::string DefaultSnapshotName(const std::string& lastFile, const std::string& model,
                                const std::string& stamp) {
  // Without a slash `find_last_of` gives npos, and adding 1 wraps to 0, so the whole name is kept.
  std::string file = lastFile.substr(lastFile.find_last_of('/') + 1);
  std::string lower = file;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  std::string base;
  if (file.size() > 4 && lower.ends_with(".z80")) {
    base = file.substr(0, file.size() - 4);
    // Drops an underscore and 14 digits left by an earlier save, so names do not grow with each
    // one: game_12345678901234.z80 gives game. The size check keeps at least one character of the
    // name.
    if (base.size() > 15 && base[base.size() - 15] == '_' &&
        std::all_of(base.end() - 14, base.end(), [](unsigned char ch) { return std::isdigit(ch); }))
      base.resize(base.size() - 15);
  } else {
    base = "spectrum_" + model;
  }
  return "/local/MySaves/" + base + "_" + stamp + ".z80";
}

}  // namespace ambrel::spectrum
