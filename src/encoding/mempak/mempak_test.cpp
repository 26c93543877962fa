/*
 * Checks the packing functions from both sides: hand-written bytes pin the layout, round trips tie
 * each packer to its unpacker, and short or dishonest input must give the exact error texts. One
 * test hands the compressed part to the system's gzip and od, so it needs a shell with both. The
 * tests share no state and can run in any order.
 */
#include "encoding/mempak/mempak.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "utils/compress.h"

namespace ambrel::mempak {
namespace {

// Each row's header can be worked out by hand. 761701 is 0x0B9F65, three bytes, so bits 3-4 hold 2
// (0x10); 0x7F00 needs two bytes, so bits 0-2 hold 1; together 0x11. Zero still takes one byte for
// each number.
TEST(Mempak, EncodeUsesFewestBytes) {
  struct Case {
    std::int64_t address;
    std::uint64_t value;
    bool isRead;
    Bytes bytes;
  } cases[] = {
      {0x400, 0xC1, false, {0x08, 0x00, 0x04, 0xC1}},
      {5, 0, true, {0x20, 0x05, 0x00}},
      {5, 0x1234, true, {0x20, 0x05, 0x00}},  // value ignored for a read
      {761701, 0x7F00, false, {0x11, 0x65, 0x9F, 0x0B, 0x00, 0x7F}},
      {0, 0, false, {0x00, 0x00, 0x00}},
      {255, 1, false, {0x00, 0xFF, 0x01}},
      {256, 1, false, {0x08, 0x00, 0x01, 0x01}},
      {0x10000, 0x100, false, {0x11, 0x00, 0x00, 0x01, 0x00, 0x01}},
      {0x1000000, 1, false, {0x18, 0x00, 0x00, 0x00, 0x01, 0x01}},
      {1, 1ull << 56, false, {0x07, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x01}},
      {1, (1ull << 56) - 1, false, {0x06, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0xFFFFFFFF, ~0ull, false,
       {0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    Bytes got = Encode(c.address, c.value, c.isRead);
    EXPECT_EQ(got, c.bytes) << c.address;
    auto r = Decode(got);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->address, c.address);
    // A read request carries no value, so the row with 0x1234 must come back as 0.
    EXPECT_EQ(r->value, c.isRead ? 0 : c.value);
    EXPECT_EQ(r->isRead, c.isRead);
    EXPECT_EQ(r->size, got.size());
  }
}

TEST(Mempak, DecodeReadsOneRecordAndRefusesShortData) {
  // The trailing 0x99 belongs to no record: the size is 4, one header byte, two address bytes and
  // one value byte.
  auto r = Decode(Bytes{0x08, 0x00, 0x04, 0xC1, 0x99});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->address, 0x400);
  EXPECT_EQ(r->value, 0xC1u);
  EXPECT_FALSE(r->isRead);
  EXPECT_EQ(r->size, 4u);

  // Bits 6-7 of the header are ignored.
  r = Decode(Bytes{0xC8, 0x00, 0x04, 0xC1});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->value, 0xC1u);

  // In turn: no header, a read request without its closing zero, a write without its value, and a
  // 13-byte record that is one byte short.
  for (Bytes shortData : {Bytes{}, Bytes{0x20, 0x05}, Bytes{0x08, 0x00, 0x04},
                          Bytes{0x1F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}) {
    auto bad = Decode(shortData);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "Too little data for mempak value");
  }
}

TEST(Mempak, BlockGzipPartIsPlainGzip) {
  Bytes block = EncodeBlock(0x400, std::vector<std::uint64_t>{0x0102, 0x0304});
  ASSERT_GT(block.size(), 5u);
  EXPECT_EQ(block[0], 0x00);
  EXPECT_EQ(block[1], 0x04);
  EXPECT_EQ(block[2], 0x00);
  EXPECT_EQ(block[3], 0x02);  // count, little-endian
  EXPECT_EQ(block[4], 0x00);

  // Read by the standard tool.
  auto dir = std::filesystem::temp_directory_path() /
             ("mempak_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "_" + std::to_string(reinterpret_cast<std::uintptr_t>(&block)));
  std::filesystem::create_directories(dir);
  auto gz = dir / "block.gz";
  // The temporary stream closes at the end of this statement, so the file is complete before gzip
  // opens it. The five bytes left out are the address and the count.
  std::ofstream(gz, std::ios::binary).write(reinterpret_cast<const char*>(block.data() + 5),
                                            static_cast<std::streamsize>(block.size() - 5));
  std::string cmd = "gzip -dc '" + gz.string() + "' | od -An -v -tx1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) text += buf;
  // The pipe's status is that of od, its last command; a failing gzip shows in the text comparison
  // below.
  EXPECT_EQ(pclose(p), 0);
  std::filesystem::remove_all(dir);
  std::string compact;
  for (char c : text)
    if (c != ' ' && c != '\n') compact += c;
  // Plane 0 holds the low bytes 02 04 and plane 1 the next ones, 01 03. The other six planes are
  // two zero bytes each, hence 24 zero digits.
  EXPECT_EQ(compact, "02040103" + std::string(24, '0'));

  auto back = DecodeBlock(block);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->address, 0x400);
  EXPECT_EQ(back->words, (Words{0x0102, 0x0304}));
}

TEST(Mempak, PackedListsRoundTripAndReportBadCounts) {
  Words words;
  // The product wraps modulo 2^64, which puts varied bytes into the upper planes too.
  for (std::uint64_t i = 0; i < 1000; ++i) words.push_back(i * 0x0123456789ABCDEFull);
  auto u = UnpackSliceUints(PackSliceUints(words));
  EXPECT_FALSE(u.error);
  EXPECT_EQ(u.words, words);

  Bytes empty = PackSliceUints({});
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(empty[1], 0);
  u = UnpackSliceUints(empty);
  EXPECT_FALSE(u.error);
  EXPECT_TRUE(u.words.empty());

  // A stream of 8 x N + 1 bytes for N = 2.
  Bytes bad{2, 0};
  Bytes z = utils::GZIPBytes(Bytes(17, 0));
  bad.insert(bad.end(), z.begin(), z.end());
  u = UnpackSliceUints(bad);
  EXPECT_EQ(u.error.message(), "Expected byte count does not match - expected 16, got 17");
  EXPECT_EQ(u.words, (Words{0, 0}));

  // A small stream that would expand hugely stops just past the promise.
  Bytes bomb{1, 0};
  // The count 1 promises 8 bytes. An error that says 9, not 50000000, shows that expansion ended
  // one byte past the promise.
  z = utils::GZIPBytes(Bytes(50'000'000, 0));
  bomb.insert(bomb.end(), z.begin(), z.end());
  u = UnpackSliceUints(bomb);
  EXPECT_EQ(u.error.message(), "Expected byte count does not match - expected 8, got 9");

  // One byte cannot hold the count; the four-byte block below has its address but only half a
  // count.
  EXPECT_EQ(UnpackSliceUints(Bytes{1}).error.message(), "Not enough data");
  EXPECT_EQ(DecodeBlock(Bytes{1, 2}).error().message(), "Not enough data");
  EXPECT_EQ(DecodeBlock(Bytes{1, 2, 3, 4}).error().message(), "Not enough data");
}

TEST(Mempak, PackingStopsAtTheCountLimit) {
  // Five words over the limit would read as a count of 4 if the length were simply cut to 16 bits.
  Words many(kMaxPackedWords + 5, 7);
  auto u = UnpackSliceUints(PackSliceUints(many));
  EXPECT_FALSE(u.error);
  EXPECT_EQ(u.words.size(), kMaxPackedWords);
}

}  // namespace
}  // namespace ambrel::mempak
