/*
 * Checks the number, text, compression, parallel, coordinate and JSON helpers against worked
 * values. Table tests list inputs with the results wanted and loop over them, naming the row when
 * one fails. The compression tests pass data through the gzip and xz programs by way of RunPipe,
 * so those programs and a shell must be present. Tests that need files work in randomly named
 * temporary directories and remove them at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include <zlib.h>

#include "utils/compress.h"
#include "utils/json.h"
#include "utils/lower_equals.h"
#include "utils/numbers.h"
#include "utils/parallel.h"
#include "utils/text.h"
#include "utils/turtle_coords.h"

namespace ambrel::utils {
namespace {

TEST(Numbers, ReadingAndPrinting) {
  struct Case {
    const char* what;
    std::string got, want;
  };
  // The Applesoft rows sit on both sides of the limits in FormatApple. 0.01 is not below its lower
  // limit and prints as ".01", while 2/300 is below it and takes an exponent; 100000000 is not
  // above the upper limit and prints plainly. 99999999.99 has eight digits before the point, so
  // one decimal place is left, and rounding to it carries into a ninth digit.
  const Case cases[] = {
      // reading
      {"blank 1 blank 000.50 letters", StrToFloatStr(" 1 000.50ABC"), "1000.5"},
      {"exponent", StrToFloatStr("1E3"), "1000"},
      {"empty", StrToFloatStr(""), "0"},
      {"two points", StrToFloatStr("12.5.3"), "0"},
      {"leading point", StrToFloatStr("-.5"), "-0.5"},
      {"bare exponent", StrToFloatStr("1e"), "0"},
      {"high bit stripped", StrToFloatStr("\xB1\xB2"), "12"},
      // FormatFloat
      {"tenth", FormatFloat(0.1), "0.1"},
      {"no exponent", FormatFloat(1e21), "1000000000000000000000"},
      // Applesoft form, worked results
      {"pi", FormatApple(3.14159265358979), "3.14159265"},
      {"third", FormatApple(1.0 / 3), ".333333333"},
      {"two thirds", FormatApple(2.0 / 3), ".666666667"},
      {"100/3", FormatApple(100.0 / 3), "33.3333333"},
      {"half", FormatApple(0.5), ".5"},
      {"minus half", FormatApple(-0.5), "-.5"},
      {"hundredth", FormatApple(0.01), ".01"},
      {"hundred", FormatApple(100), "100"},
      {"12345678.9", FormatApple(12345678.9), "12345678.9"},
      {"rounds up", FormatApple(99999999.99), "100000000"},
      {"small keeps nine digits", FormatApple(2.0 / 300), "6.66666667e-03"},
      {"zero", FormatApple(0), "0"},
      {"limit itself", StrToFloatStrApple("100000000"), "100000000"},
      {"nine digits", FormatApple(123456789), "123456789"},
      {"rounds to 1e9", StrToFloatStrApple("999999999.7"), "1e+09"},
      {"1e9", FormatApple(1e9), "1e+09"},
      {"1.23456789e9", FormatApple(1.23456789e9), "1.23456789e+09"},
      {"-2.5e12", FormatApple(-2.5e12), "-2.5e+12"},
      {"thousandth", FormatApple(0.001), "1e-03"},
      {"small", FormatApple(0.000123), "1.23e-04"},
      {"just below .01", StrToFloatStrApple("0.00999"), "9.99e-03"},
      {"nan", FormatApple(std::nan("")), "NaN"},
      {"+inf", FormatApple(std::numeric_limits<double>::infinity()), "+Inf"},
      {"overflow reads as inf", StrToFloatStrApple("1e999"), "+Inf"},
      {"-inf", FormatApple(-std::numeric_limits<double>::infinity()), "-Inf"},
      // Logo form
      {"logo 2.5", StrToFloatStrAppleLogo("2.5"), "2.5"},
      {"logo pi", StrToFloatStrAppleLogo("3.14159265"), "3.141593"},
      {"logo 100", StrToFloatStrAppleLogo("100"), "100"},
      {"logo tiny", FormatLogo(0.0000004), "0"},
      {"logo nan", FormatLogo(std::nan("")), "NaN"},
      {"sig 3", SignificantDigits(3, 3.14159), "3.14"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // Compared exactly, since -0.5 has an exact binary form.
  EXPECT_EQ(StrToFloat64("-.5"), -0.5);
  EXPECT_FLOAT_EQ(StrToFloat("0.1"), 0.1f);
}

TEST(Numbers, SuperStrToInt) {
  struct Case {
    const char* text;
    std::int64_t value;
    bool error;
  };
  // "0X10" fails because the prefix is matched in lower case only. The two large rows reach the
  // cap by different ways: $FFFFFFFFFF fits 64 bits and is caught by the comparison with the
  // 32-bit maximum, while the twenty nines overflow 64 bits and are caught by the range error.
  const Case cases[] = {
      {"$FF", 255, false},       {"0xff", 255, false},       {"0X10", -1, true},
      {"12a", -1, true},         {"017", 15, false},         {"09", 0, false},
      {"123", 123, false},       {"0", 0, false},            {"$FFFFFFFFFF", 2147483647, false},
      {"99999999999999999999", 2147483647, false},           {"", -1, true},
      {"$", -1, true},
  };
  for (const auto& c : cases) {
    auto r = SuperStrToInt(c.text);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.error.failed(), c.error) << c.text;
  }
  EXPECT_EQ(SuperStrToInt("12a").error.message(), "NaN: 12a");
}

// Hostile numbers never reach a conversion: each type takes exactly the
// doubles whose whole part it holds, at both edges.
TEST(Numbers, WholeInRangeRefusesWhatDoesNotFit) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // 2^63 is one past the largest int64 and still fits uint64; twice that, 2^64, is one past the
  // largest uint64.
  const double two63 = 9223372036854775808.0;
  for (double d : {nan, inf, -inf, 1e30, -1e30, two63, 2 * two63}) {
    EXPECT_FALSE(WholeInRange<int>(d)) << d;
    EXPECT_FALSE(WholeInRange<std::int64_t>(d)) << d;
    // The one value in the list that uint64 can hold; its conversion is checked after the loop.
    if (d != two63) {
      EXPECT_FALSE(WholeInRange<std::uint64_t>(d)) << d;
    }
    EXPECT_FALSE(WholeInRange<std::uint8_t>(d)) << d;
  }
  // An optional compared with a plain value is equal only when it holds that value, so these lines
  // fail on a none as well.
  EXPECT_EQ(WholeInRange<std::uint64_t>(two63), std::uint64_t{1} << 63);
  EXPECT_EQ(WholeInRange<std::int64_t>(-two63), std::numeric_limits<std::int64_t>::min());
  // The fraction is cut, not rounded, so a value just under 2^31 still fits; 2^31 itself is
  // refused on the next line.
  EXPECT_EQ(WholeInRange<int>(2147483647.9), 2147483647);
  EXPECT_FALSE(WholeInRange<int>(2147483648.0));
  EXPECT_EQ(WholeInRange<int>(-2147483648.0), -2147483648);
  EXPECT_FALSE(WholeInRange<int>(-2147483649.0));
  EXPECT_EQ(WholeInRange<std::uint8_t>(255.5), 255);
  EXPECT_FALSE(WholeInRange<std::uint8_t>(256.0));
  EXPECT_FALSE(WholeInRange<std::uint8_t>(-1.0));
  EXPECT_EQ(WholeInRange<int>(-7.9), -7);
  // The braces choose the int64 overload; a plain int would convert equally well to double and to
  // int64, and the call would be ambiguous. The comparison is by value, so -1 does not turn into
  // the largest unsigned number.
  EXPECT_FALSE(WholeInRange<std::uint64_t>(std::int64_t{-1}));
  EXPECT_EQ(WholeInRange<std::uint64_t>(std::numeric_limits<std::int64_t>::max()),
            std::uint64_t{std::numeric_limits<std::int64_t>::max()});
  EXPECT_FALSE(WholeInRange<std::uint8_t>(std::int64_t{256}));
  EXPECT_EQ(WholeInRange<int>(std::int64_t{-5}), -5);
}

TEST(Text, HexAndEscapes) {
  EXPECT_EQ(Hex4(10), "000A");
  EXPECT_EQ(Hex4(0x12345), "12345");
  // The literal is split because b is a hexadecimal digit and would be read as part of the \xBA
  // escape.
  const std::string smiley = "a\xE2\x98\xBA" "b";  // U+263A between a and b
  EXPECT_EQ(Escape(smiley), "a\\u263Ab");
  EXPECT_EQ(Escape("caf\xC3\xA9"), "caf\xC3\xA9");  // 128..255 kept
  EXPECT_EQ(Unescape("a\\u263Ab"), smiley);
  // Five bytes would have to follow the backslash, and here there are three.
  EXPECT_EQ(Unescape("\\u26"), "\\u26");  // too short: kept
  EXPECT_EQ(Unescape("\\uZZZZ"), "\\uZZZZ");
  // Bytes read one per character: a Latin-1 byte becomes that character.
  EXPECT_EQ(Unescape("\xE9"), "\xC3\xA9");
}

TEST(Text, CuttingAndJoining) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Split("a,,b", ','), (V{"a", "", "b"}));
  EXPECT_EQ(Split("", ','), (V{""}));
  EXPECT_EQ(Split(",", ','), (V{"", ""}));
  EXPECT_EQ(Join(V{"a", "", "b"}, "/"), "a//b");
  // The first two letters are replaced and the third, too short for a match, is copied: matches do
  // not overlap.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  // Blanks inside the text stay; trimming works from the two ends inwards.
  EXPECT_EQ(Trim("  \tx y\r\n"), "x y");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("//a/b//", "/"), "a/b");
  EXPECT_EQ(TrimLeft("  x  "), "x  ");
  EXPECT_EQ(TrimRight("  x  "), "  x");
  EXPECT_TRUE(HasPrefix("abc", "ab"));
  EXPECT_FALSE(HasPrefix("a", "ab"));
}

TEST(Text, CaseMapping) {
  EXPECT_EQ(ToLower("HeLLo"), "hello");
  // One letter beyond ASCII sends the whole text through the Unicode mapping, which must still
  // raise the ASCII letters.
  EXPECT_EQ(ToUpper("caf\xC3\xA9"), "CAF\xC3\x89");
  EXPECT_EQ(ToLower("\xC3\x80" "B"), "\xC3\xA0" "b");  // U+00C0 -> U+00E0
  // Byte-wise mapping leaves bytes that are not ASCII alone, even when they
  // are not UTF-8 (names on disk images).
  EXPECT_EQ(AsciiLower("\xC1PPLE"), "\xC1pple");
  EXPECT_EQ(AsciiUpper("a\xE1z"), "A\xE1Z");
}

// LowerEquals answers as ToLower(text) == lower does, also where a letter
// beyond ASCII lowers to an ASCII one (the Kelvin sign to k).
TEST(Text, LowerEqualsAsToLower) {
  // "[" and "{", like "@" and "`", differ by the same bit as an upper-case and a lower-case
  // letter, so a comparison that merely ignored that bit would wrongly accept them. The Kelvin
  // sign row has a text longer in bytes than its lower-case form, and the rows ending in U+00C0
  // reach the non-ASCII byte after an ASCII start that matches or differs.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"AND", "and"}, {"And", "and"}, {"and", "and"}, {"AN", "and"}, {"ANDS", "and"},
      {"", ""},       {"", "a"},      {"a", ""},       {"A1$", "a1$"},
      {"\xE2\x84\xAA" "ILL", "kill"}, {"\xC3\x80", "\xC3\xA0"}, {"\xC3\x80", "a"},
      {"[", "{"},     {"@", "`"},     {"AND\xC3\x80", "and"}, {"A\xC3\x80", "a\xC3\xA0"},
      {"B\xC3\x80", "a\xC3\xA0"},
  };
  for (const auto& [text, lower] : cases)
    EXPECT_EQ(LowerEquals(text, lower), ToLower(text) == lower) << text << " " << lower;
  // The loop compares two functions with each other and would pass if both were wrong alike, so
  // two answers are fixed here.
  EXPECT_TRUE(LowerEquals("\xE2\x84\xAA" "ILL", "kill"));
  EXPECT_FALSE(LowerEquals("ANDS", "and"));
}

TEST(Text, StripAccents) {
  EXPECT_EQ(StripAccents("caf\xC3\xA9"), "cafe");
  // Both accented letters are single precomposed characters in the input, so they must be
  // decomposed before their marks can be dropped.
  EXPECT_EQ(StripAccents("\xC3\x85ngstr\xC3\xB6m"), "Angstrom");
  EXPECT_EQ(StripAccents("plain"), "plain");
}

TEST(Text, RandStringRunes) {
  SeedRandom();
  auto a = RandStringRunes(40), b = RandStringRunes(40);
  EXPECT_EQ(a.size(), 40u);
  // Both names come from one running engine, without a new seed between them; 40 letters out of 52
  // make an accidental match practically impossible.
  EXPECT_NE(a, b);
  for (char c : a) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
  EXPECT_EQ(RandStringRunes(0), "");
}

TEST(Text, ReadTextFile) {
  // The random part keeps test runs at the same time out of one another's files.
  auto dir = std::filesystem::temp_directory_path() / ("ambrel_utils_" + RandStringRunes(8));
  std::filesystem::create_directories(dir);
  auto path = (dir / "lines.txt").string();
  {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read. Its content covers CR LF, a bare LF, an empty line and a last line without a
    // line end.
    std::ofstream(path, std::ios::binary) << "one\r\ntwo\n\nlast";
  }
  auto r = ReadTextFile(path);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"one", "two", "", "last"}));

  {
    // Opening the file again empties it first. The 70000 bytes pass the 65536 limit, so the second
    // line is lost and the first one must survive.
    std::ofstream(path, std::ios::binary) << "short\n" << std::string(70000, 'x') << "\n";
  }
  r = ReadTextFile(path);
  EXPECT_TRUE(r.error);
  EXPECT_EQ(r.lines, std::vector<std::string>{"short"});

  EXPECT_TRUE(ReadTextFile((dir / "missing").string()).error);
  std::filesystem::remove_all(dir);
}

// Runs a shell command with input as its standard input and puts its standard output into output,
// replacing what was there. The result is empty on success and otherwise names the command, so
// comparing it with "" shows in the failure message what was run.
std::string RunPipe(const std::string& command, const Bytes& input, Bytes& output) {
  auto dir = std::filesystem::temp_directory_path() / ("ambrel_pipe_" + RandStringRunes(8));
  std::filesystem::create_directories(dir);
  auto in = (dir / "in").string(), out = (dir / "out").string();
  {
    // The inner block closes the stream, which writes out its buffer before the command opens the
    // file.
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  std::string cmd = command + " < " + in + " > " + out;
  int rc = std::system(cmd.c_str());
  std::ifstream f(out, std::ios::binary);
  output.assign(std::istreambuf_iterator<char>(f), {});
  std::filesystem::remove_all(dir);
  return rc == 0 ? "" : "command failed: " + cmd;
}

TEST(Compress, RoundTripsThroughCommandLineTools) {
  Bytes data;
  // The shifted term changes every 32 bytes, so the data is regular enough to compress without
  // being one short repeated run.
  for (int i = 0; i < 100000; ++i) data.push_back(static_cast<std::uint8_t>((i * 7) ^ (i >> 5)));

  Bytes out;
  ASSERT_EQ(RunPipe("gzip -dc", GZIPBytes(data), out), "");
  EXPECT_EQ(out, data);
  ASSERT_EQ(RunPipe("xz -dc", XZBytes(data), out), "");
  EXPECT_EQ(out, data);
  ASSERT_EQ(RunPipe("xz -dc", XZBytesFast(data), out), "");
  EXPECT_EQ(out, data);
  // Slices compressed on several threads make one stream gzip reads whole.
  Bytes big;
  for (int i = 0; i < 3000000; ++i) big.push_back(static_cast<std::uint8_t>((i * 13) ^ (i >> 9)));
  const Bytes parallel = GZIPBytesParallel(big);
  ASSERT_EQ(RunPipe("gzip -dc", parallel, out), "");
  EXPECT_EQ(out, big);
  EXPECT_EQ(UnGZIPBytes(parallel), big);

  // The other direction: streams written by the command-line programs must be readable by the
  // functions here, which a round trip through our own code alone would not show.
  Bytes packed;
  ASSERT_EQ(RunPipe("gzip -c", data, packed), "");
  EXPECT_EQ(UnGZIPBytes(packed), data);
  ASSERT_EQ(RunPipe("xz -c", data, packed), "");
  EXPECT_EQ(UnXZBytes(packed), data);
}

TEST(Compress, FaultsAndLimits) {
  const Bytes garbage = {1, 2, 3, 4, 5};
  EXPECT_TRUE(UnGZIPBytes(garbage).empty());
  EXPECT_TRUE(UnXZBytes(garbage).empty());
  EXPECT_TRUE(UnGZIPBytes({}).empty());

  // Parentheses are needed: they ask for 200000 copies of a byte, where braces would list two
  // elements.
  Bytes data(200000, 'a');
  auto gz = GZIPBytes(data);
  // A cut stream gives what was produced before the cut.
  Bytes cut(gz.begin(), gz.begin() + static_cast<long>(gz.size() / 2));
  auto partial = UnGZIPBytes(cut);
  // How much comes out before the cut is left open; the test sets just the upper bound.
  EXPECT_LE(partial.size(), data.size());

  auto limited = UnGZIPBytesLimited(gz, 1000);
  EXPECT_TRUE(limited.truncated);
  EXPECT_EQ(limited.bytes.size(), 1000u);
  auto xl = UnXZBytesLimited(XZBytes(data), 1000);
  EXPECT_TRUE(xl.truncated);
  EXPECT_EQ(xl.bytes.size(), 1000u);
  // A limit equal to the full size is enough: reaching it exactly does not count as truncation.
  EXPECT_FALSE(UnGZIPBytesLimited(gz, data.size()).truncated);

  // A whole stream says so; a cut one does not, even when it produced bytes.
  auto xz = XZBytes(data);
  EXPECT_TRUE(UnGZIPBytesLimited(gz, data.size()).complete);
  EXPECT_TRUE(UnXZBytesLimited(xz, data.size()).complete);
  EXPECT_FALSE(UnGZIPBytesLimited(cut, data.size()).complete);
  Bytes xzcut(xz.begin(), xz.begin() + static_cast<long>(xz.size() - 8));
  // The cut falls inside the 12-byte footer that ends an xz stream, behind the compressed data, so
  // the bytes alone would not reveal that the stream is unfinished.
  EXPECT_FALSE(UnXZBytesLimited(xzcut, data.size()).complete);
  EXPECT_FALSE(UnGZIPBytesLimited(garbage, 10).complete);
}

// The parallel compressor's members, found by the lengths their headers
// give, expand whole; anything in them that does not hold sends the stream
// to the general reader, which bounds it as ever.
TEST(Compress, ParallelMembers) {
  Bytes big;
  for (int i = 0; i < 1000000; ++i) big.push_back(static_cast<std::uint8_t>((i * 13) ^ (i >> 9)));
  const Bytes gz = GZIPBytesParallel(big);
  Bytes out;
  // The -t option checks the stream and writes no data, so out is of no interest here.
  ASSERT_EQ(RunPipe("gzip -t", gz, out), "");
  const Expanded whole = UnGZIPBytesLimited(gz, big.size());
  EXPECT_TRUE(whole.complete);
  EXPECT_EQ(whole.bytes, big);
  const Expanded over = UnGZIPBytesLimited(gz, big.size() - 1);
  EXPECT_TRUE(over.truncated);
  EXPECT_EQ(over.bytes.size(), big.size() - 1);

  // The second member: its length field and its trailer's size.
  const std::size_t second = gz[16] | (gz[17] << 8) | (gz[18] << 16);
  const std::size_t secondEnd = second + (gz[second + 16] | (gz[second + 17] << 8) | (gz[second + 18] << 16));
  Bytes longer = gz, damaged = gz, lying = gz;
  longer[second + 16] += 1;  // ends one byte into the third member
  damaged[second + 100] ^= 0x55;
  // A member ends with a four-byte checksum and a four-byte size, so this changes the lowest byte
  // of the size.
  lying[secondEnd - 4] ^= 1;
  // The altered length lies in the extra field, which ordinary gzip reading skips, so the data
  // must still come out whole.
  EXPECT_EQ(UnGZIPBytesLimited(longer, big.size()).bytes, big);
  EXPECT_TRUE(UnGZIPBytesLimited(longer, big.size()).complete);
  EXPECT_FALSE(UnGZIPBytesLimited(damaged, big.size()).complete);
  EXPECT_FALSE(UnGZIPBytesLimited(lying, big.size()).complete);
  // Ends the stream three bytes short of the second member's end, inside its size field.
  const Bytes cut(gz.begin(), gz.begin() + static_cast<long>(secondEnd - 3));
  EXPECT_FALSE(UnGZIPBytesLimited(cut, big.size()).complete);
}

// A tiny xz file can ask for a 1.5 GiB dictionary; the decoder must refuse
// it instead of allocating. The block header's dictionary byte is raised to
// its largest code and the header's checksum mended, so only the size is wrong.
TEST(Compress, XZRefusesAHugeDictionary) {
  Bytes data(1000, 'b');
  auto xz = XZBytes(data);
  // The lines below index into the stream, so a short or empty result has to end the test here.
  ASSERT_GT(xz.size(), 24u);
  // The stream header takes 12 bytes, and the first byte of the block header behind it stores the
  // header's size as a count of four-byte units less one: a stored 2 means 12 bytes.
  const std::size_t start = 12, size = (xz[start] + 1u) * 4u;
  bool patched = false;
  // Starts behind the size and flags bytes and stops short of the four checksum bytes at the
  // header's end.
  for (std::size_t i = start + 2; i + 2 < start + size - 4; ++i) {
    if (xz[i] == 0x21 && xz[i + 1] == 0x01) {
      xz[i + 2] = 40;
      patched = true;
      break;
    }
  }
  // If the filter entry was not found, the rest would test an unchanged file.
  ASSERT_TRUE(patched);
  uLong crc = crc32(0L, xz.data() + start, static_cast<uInt>(size - 4));
  // The checksum covers the header without its own four bytes and is stored low byte first.
  for (int k = 0; k < 4; ++k) xz[start + size - 4 + k] = static_cast<std::uint8_t>(crc >> (8 * k));
  // The limit of 1 MiB is far above the 1000 bytes of data, so an empty result cannot come from
  // it.
  auto out = UnXZBytesLimited(xz, 1u << 20);
  EXPECT_FALSE(out.complete);
  EXPECT_TRUE(out.bytes.empty());
}

// The helpers are shared: jobs started beside one another and inside one
// another's pieces each run every piece exactly once, and each returns only
// when its own pieces are done.
TEST(Parallel, EveryPieceOnceBesideAndInside) {
  constexpr std::size_t kOuter = 40, kInner = 25;
  // One counter for every inner piece of the four callers: 4 * 40 * 25 = 4000, starting at zero.
  // It is declared before the threads so that it outlives them.
  std::vector<std::atomic<int>> runs(4 * kOuter * kInner);
  std::vector<std::jthread> callers;
  for (std::size_t c = 0; c < 4; ++c)
    callers.emplace_back([&, c] {
      ParallelFor(kOuter, [&](std::size_t o) {
        // Plain ints are enough, as a piece writes its own element and the reading waits for the
        // inner call to return. A return before all pieces were done could show up as a 0.
        std::vector<int> seen(kInner, 0);
        ParallelFor(kInner, [&](std::size_t i) {
          seen[i] = 1;
          // Numbers the pieces without overlap; the last is (3 * 40 + 39) * 25 + 24 = 3999.
          runs[(c * kOuter + o) * kInner + i].fetch_add(1);
        });
        for (std::size_t i = 0; i < kInner; ++i) EXPECT_EQ(seen[i], 1);
      });
    });
  // Destroying a jthread joins it, so all callers have finished before the counters are read.
  callers.clear();
  for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << "piece " << i;
  ParallelFor(0, [](std::size_t) { ADD_FAILURE() << "no pieces"; });
}

TEST(TurtleCoords, CentreMapsToPlaneCentre) {
  auto p = TurtleCoordinatesToGL(960, 960, 280, 192, {0, 0, 0}, {0, 0, 0});
  EXPECT_DOUBLE_EQ(p.x, 480);
  EXPECT_DOUBLE_EQ(p.y, 480);
  EXPECT_DOUBLE_EQ(p.z, 0);
  // The factors are 960/280 across and 960/192 = 5 up. The right edge at x = 140 lands on 960 and
  // the bottom edge at y = -96 on 0, before the offset adds 1 and 2.
  auto q = TurtleCoordinatesToGL(960, 960, 280, 192, {1, 2, 3}, {140, -96, 10});
  EXPECT_DOUBLE_EQ(q.x, 961);
  EXPECT_DOUBLE_EQ(q.y, 2);
  EXPECT_DOUBLE_EQ(q.z, 10 * 5 + 3);
}

// A document nested past the bound is refused before a value is made;
// brackets inside strings (escaped quotes too) are not nesting.
TEST(OutsideJSON, DepthIsBoundedBeforeParsing) {
  const auto nested = [](std::size_t n, const char* open, const char* close) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += open;
    for (std::size_t i = 0; i < n; ++i) s += close;
    return s;
  };
  // The limit itself is allowed; the next line goes one deeper.
  EXPECT_FALSE(JSONNesting(nested(kJSONDepthLimit, "[", "]")));
  EXPECT_EQ(JSONNesting(nested(kJSONDepthLimit + 1, "[", "]")).message(), "JSON nested deeper than 256 levels");
  EXPECT_TRUE(JSONNesting(nested(200000, "{\"a\":", "}")));
  // Unclosed, as an attacker would send it: still refused, not parsed.
  EXPECT_TRUE(JSONNesting(std::string(300000, '[')));
  // The real depth is 1. The escaped quote must not end the first string, and in the second the
  // escaped backslash must not hide the quote that closes it.
  EXPECT_FALSE(JSONNesting(R"({"s":"[[[[[[\"[[[[","t":"\\"})", 3));
  // If the escaped backslash were taken to escape the quote, the five brackets would seem to lie
  // inside the string and the depth of 6 would go unnoticed.
  EXPECT_TRUE(JSONNesting(R"({"s":"\\",)" + std::string(5, '['), 3));

  auto deep = ParseOutsideJSON(nested(200000, "[", "]"));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "JSON nested deeper than 256 levels");
  // Shallow enough for the scan, which ignores syntax, so here the parser does the refusing.
  EXPECT_EQ(ParseOutsideJSON("{\"a\":").error().message(), "not valid JSON");
  auto fine = ParseOutsideJSON<nlohmann::ordered_json>(R"({"b":1,"a":[2]})");
  ASSERT_TRUE(fine);
  // ordered_json keeps b before a as written, where the default type would sort the keys; this
  // shows that the requested type is the one parsed into.
  EXPECT_EQ(fine->dump(), R"({"b":1,"a":[2]})");
}

}  // namespace
}  // namespace ambrel::utils
