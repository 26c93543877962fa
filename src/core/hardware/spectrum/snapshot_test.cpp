// The .z80 format: refusals with their messages, the run-length code both
// ways, the 48K save's layout read back, and the default save names.
#include "core/hardware/spectrum/snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace ambrel::spectrum {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A version 2/3 header of extra length n with the hardware byte, then `tail`.
Bytes Header(int n, int hardware, const Bytes& tail = {}) {
  // The 30-byte base header, the two-byte extra length and the n bytes it announces. The program
  // counter at bytes 6 and 7 stays zero, which marks a version 2 or 3 file; n must fit in a byte,
  // as the length's high byte stays zero.
  Bytes d(std::size_t(32 + n), 0);
  d[30] = std::uint8_t(n);
  d[34] = std::uint8_t(hardware);
  d.insert(d.end(), tail.begin(), tail.end());
  return d;
}

TEST(Z80Snapshot, RefusalsSayWhy) {
  Bytes issue2(30, 0);
  // A nonzero program counter makes this a version 1 file, so decoding goes by the base header
  // alone.
  issue2[6] = 1;
  issue2[29] = 0x04;
  // Byte 12 has bit 5 clear, so the RAM counts as raw: 30 + 49,152 = 49,182 bytes are wanted and
  // 1,030 are there.
  Bytes v1short(30 + 1000, 0);
  v1short[6] = 1;
  Bytes v1compressed(30, 0);
  v1compressed[6] = 1;
  v1compressed[12] = 0x20;
  // 128 runs of 255 give 32,640 bytes; the run of 128 after them makes 32,768, a whole number of
  // 16K pages but not the 48K needed. The last four bytes are version 1's end marker.
  for (int k = 0; k < 128; ++k) v1compressed.insert(v1compressed.end(), {0xED, 0xED, 0xFF, 0x00});
  v1compressed.insert(v1compressed.end(), {0xED, 0xED, 0x80, 0x00});  // 32,768 bytes
  v1compressed.insert(v1compressed.end(), {0x00, 0xED, 0xED, 0x00});
  Bytes cutHeader(32 + 40, 0);  // an extra header of 54 bytes announced, 40 there
  cutHeader[30] = 54;
  struct Case {
    Bytes data;
    const char* message;
  } cases[] = {
      {Bytes(29, 0), "Not enough data: got only 29"},
      {issue2, "Issue 2 not supported"},
      {Header(30, 0), "Unrecognized Z80 header length: 30"},
      {Header(23, 2), "Unsupported hardware model (v2) of SamRam"},
      {Header(54, 3), "Unsupported hardware model (v3) of 48k + M.G.T"},
      {Header(54, 9), "Unsupported hardware model (v3) of unknown"},
      {Header(54, 0, {100, 0, 8, 1, 2, 3}), "file truncated during memory block read"},
      {Header(54, 0, {4, 0, 8, 0xED, 0xED, 0xFF, 0x00}), "only got 255 bytes for page 8"},
      {v1compressed, "v1 load incorrect 16/48k compressed length: got 32768"},
      {v1short, "file truncated: got 1030 of 49182 bytes"},
      {Bytes(kMaxSnapshotBytes + 1, 0), "file too large for a snapshot: 1048577 bytes"},
      {Bytes(31, 0), "file truncated in the extra header"},
      {cutHeader, "file truncated in the extra header"},
  };
  // In the block cases the tail starts with a two-byte length and a page number: one announces 100
  // bytes and holds 3, the other's four bytes unpack to 255 instead of 16,384.
  for (const Case& c : cases) {
    auto r = DecodeZ80(c.data);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
  }
  // Hardware byte 3 means a 128K in version 2 but a 48K with M.G.T. in version 3, so the extra
  // length must be known before the byte is judged. A header with no memory blocks after it still
  // decodes.
  EXPECT_TRUE(DecodeZ80(Header(23, 3)));
  EXPECT_TRUE(DecodeZ80(Header(54, 4)));
  EXPECT_TRUE(DecodeZ80(Header(23, 3))->Is128K);
}

// A path that is no regular file (a folder, a pipe) is refused unread.
TEST(Z80Snapshot, OnlyRegularFilesAreRead) {
  const std::string dir = testing::TempDir() + "/snapdir.z80";
  std::filesystem::create_directories(dir);
  auto r = ReadProgram(dir);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "not a regular file: " + dir);
  const std::string fifo = testing::TempDir() + "/snap.fifo.z80";
  // A pipe left by an earlier run would make mkfifo fail.
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  r = ReadProgram(fifo);  // reading would wait for a writer for ever
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "not a regular file: " + fifo);
  std::filesystem::remove(fifo);
}

TEST(Z80Snapshot, RunLengthCode) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {{0xED, 0xED, 0x05, 0xAA}, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      {{0xED, 0x00}, {0xED, 0x00}},
      {{0xED, 0xED, 0x00, 0xAA}, {}},
      {{0x01, 0xED, 0xED, 0x03}, {0x01, 0xED, 0xED, 0x03}},
  };
  for (const Case& c : cases) EXPECT_EQ(Z80Decompress(c.in.data(), c.in.size()), c.out);

  Bytes zeros(16384, 0);
  Bytes packed = CompressPageZ80(zeros.data());
  // 16,384 = 64 × 255 + 64, so 65 runs of four bytes each.
  EXPECT_EQ(packed.size(), 260u);
  EXPECT_EQ(Z80Decompress(packed.data(), packed.size()), zeros);
  Bytes mixed(16384);
  // Each 0xED stands alone before up to six equal bytes. A run coded right after it would give ED
  // ED ED, and the decoder would take the marker one byte early.
  for (std::size_t k = 0; k < mixed.size(); ++k) mixed[k] = std::uint8_t(k % 7 == 0 ? 0xED : k / 300);
  packed = CompressPageZ80(mixed.data());
  EXPECT_EQ(Z80Decompress(packed.data(), packed.size()), mixed);
}

TEST(Z80Snapshot, A48KSaveReadsBack) {
  Z80State c;
  c.RegA = 0x12, c.RegF = 0x34, c.RegB = 0x56, c.RegPC = 0x8000, c.RegSP = 0xFF00;
  c.RegIX = 0x1234, c.RegIY = 0x5C3A, c.RegI = 0x3F, c.RegR = 0x85, c.IFF1 = 1, c.IFF2 = 1;
  c.ModeINT = 1, c.RegHx = 0x77;
  Bytes ram(49152);
  for (std::size_t k = 0; k < ram.size(); ++k) ram[k] = std::uint8_t(k * 31);
  Bytes file = EncodeZ80v3_48K(c, 5, ram.data());
  // 87 header bytes, then three blocks of 3 + 16,384 bytes.
  ASSERT_EQ(file.size(), 49248u);
  EXPECT_EQ(file[87 + 2], 8);
  auto s = DecodeZ80(file);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_FALSE(s->Is128K);
  EXPECT_EQ(s->Border, 5);
  EXPECT_EQ(s->CPU.RegPC, 0x8000);
  EXPECT_EQ(s->CPU.RegSP, 0xFF00);
  EXPECT_EQ(s->CPU.RegR, 0x85);
  EXPECT_EQ(s->CPU.RegIY, 0x5C3A);
  EXPECT_EQ(s->CPU.RegHx, 0x77);
  EXPECT_EQ(s->CPU.ModeINT, 1);
  // Not the 0 held in c: the counter reads back as two quarters of the 69,888 T-state frame less
  // one, 2 × 17,472 − 1.
  EXPECT_EQ(s->CPU.Tstates, 34'943);
  EXPECT_EQ(s->JoystickMode, 0x40);
  EXPECT_EQ(s->MemPages.at(8), Bytes(ram.begin(), ram.begin() + 16384));
  // Page 5 is the RAM at 0xC000, 32,768 bytes past 0x4000.
  EXPECT_EQ(s->MemPages.at(5), Bytes(ram.begin() + 32768, ram.end()));
}

TEST(Z80Snapshot, DefaultNames) {
  const std::string stamp = "20261216093000";
  EXPECT_EQ(DefaultSnapshotName("", "48k", stamp), "/local/MySaves/spectrum_48k_20261216093000.z80");
  EXPECT_EQ(DefaultSnapshotName("/local/games/game.z80", "48k", stamp),
            "/local/MySaves/game_20261216093000.z80");
  // The old stamp is replaced, or names would grow by 15 characters with each save.
  EXPECT_EQ(DefaultSnapshotName("/local/MySaves/game_20250101120000.Z80", "48k", stamp),
            "/local/MySaves/game_20261216093000.z80");
  EXPECT_EQ(DefaultSnapshotName("/local/x.sna", "128k", stamp),
            "/local/MySaves/spectrum_128k_20261216093000.z80")
      << "another kind of file never gives an empty name";
}

}  // namespace
}  // namespace ambrel::spectrum
