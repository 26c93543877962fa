// Recognition, WAV and Ogg Vorbis decoding, and the looping player, on files
// made by testdata/make_fixtures.py (Python's wave module, sox, oggenc).
#include <gtest/gtest.h>

#include "testsupport/eventually.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "decoding/decoding.h"
#include "decoding/ogg/ogg.h"
#include "decoding/wav/wav.h"
#include "testsupport/source_dir.h"

namespace ambrel::decoding {
namespace {

using testsupport::Eventually;

// The fixture folder, filled once per test binary.
struct Fixtures {
  std::string dir;
  std::string missing;
};
const Fixtures& Files() {
  static const Fixtures f = [] {
    Fixtures x;
    x.dir = ::testing::TempDir() + "/decoding-fixtures";
    const std::string cmd = std::string("python3 ") + AMBREL_SOURCE_DIR +
                            "/src/decoding/testdata/make_fixtures.py " + x.dir;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, p)) x.missing += buf;
      pclose(p);
    }
    return x;
  }();
  return f;
}

std::vector<std::uint8_t> Read(const std::string& name) {
  std::ifstream in(Files().dir + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Frequency of channel `ch` by counting rising zero crossings.
double Pitch(const std::vector<float>& s, int channels, int ch, int rate) {
  int crossings = 0, first = -1, last = -1;
  for (size_t i = static_cast<size_t>(channels + ch); i < s.size(); i += channels) {
    if (s[i - channels] < 0 && s[i] >= 0) {
      const int frame = static_cast<int>(i / channels);
      if (first < 0) first = frame;
      last = frame;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

TEST(Decoding, RecognisesFilesByTheirMagic) {
  const std::vector<std::uint8_t> id3 = {'I', 'D', '3', 3, 0, 0, 0, 0};
  auto r = NewAudio(id3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), std::string("Unsupported audio type: unrecognized magic ID3\x03"));
  EXPECT_EQ(NewAudio(std::vector<std::uint8_t>{'R', 'I', 'F'}).error().message(), "File is corrupt");
  const std::vector<std::uint8_t> riff = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(NewAudio(riff)) << "a broken WAV is an error, not a crash";
  const std::vector<std::uint8_t> oggs = {'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(NewAudio(oggs));
}

TEST(Decoding, WavFromPythonAndSoxPlayTheirPitchAndLength) {
  for (const std::string name : {"sine1k_22050.wav", "sox1k.wav"}) {
    const auto bytes = Read(name);
    if (bytes.empty()) {
      ASSERT_NE(Files().missing.find(name), std::string::npos) << name;
      std::printf("skipping %s: sox is not installed\n", name.c_str());
      continue;
    }
    auto d = NewAudio(bytes);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ((*d)->Channels(), 1);
    EXPECT_EQ((*d)->SampleRate(), 22050);
    EXPECT_NEAR((*d)->Length().count(), 2.0, 0.05) << name;
    auto s = (*d)->Samples();
    ASSERT_TRUE(s);
    EXPECT_NEAR(static_cast<double>(s->size()) / 22050, 2.0, 0.05);
    EXPECT_NEAR(Pitch(*s, 1, 0, 22050), 1000, 1) << name;
    for (float v : *s) ASSERT_LE(std::fabs(v), 1.0f);
  }
}

// Metadata lists before or after the samples are left out, however they
// claim more than they or the file hold (libsndfile's own walk of such a
// list ran for minutes or never ended); a data chunk cut short plays what
// the file holds, and one that ends the file without its pad byte plays
// its samples, however they look (the copy gets the pad byte).
TEST(Decoding, WavMetadataIsLeftOutAndCutChunksEndAtTheFile) {
  const auto plain = Read("level_half.wav");
  ASSERT_GT(plain.size(), 44u);
  const std::size_t frames = (*(*NewAudio(plain))->Samples()).size();
  ASSERT_EQ(frames, 8820u);
  const auto le = [](std::uint64_t v, int n) {
    std::vector<std::uint8_t> b;
    for (int k = 0; k < n; ++k) b.push_back(std::uint8_t(v >> (8 * k)));
    return b;
  };
  const auto join = [](std::vector<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const auto tag = [](const char* t) { return std::vector<std::uint8_t>(t, t + 4); };
  const auto chunk = [&](const char* t, std::uint32_t size, std::vector<std::uint8_t> body) {
    return join({tag(t), le(size, 4), body});
  };
  const auto name = [&](std::uint32_t claimed) { return chunk("INAM", claimed, {'a', 'b', 'c', 'd'}); };
  const auto list = [&](const char* t, std::vector<std::uint8_t> body) {
    if (std::string(t) == "LIST") body.insert(body.begin(), {'I', 'N', 'F', 'O'});
    return chunk(t, static_cast<std::uint32_t>(body.size()), body);
  };
  // The file's chunks: fmt at 12 (24 bytes), data at 36.
  const std::vector<std::uint8_t> fmt(plain.begin() + 12, plain.begin() + 36), data(plain.begin() + 36, plain.end());
  ASSERT_EQ(std::string(fmt.begin(), fmt.begin() + 4), "fmt ");
  ASSERT_EQ(std::string(data.begin(), data.begin() + 4), "data");
  const auto riff = [&](std::vector<std::uint8_t> chunks) {
    return join({tag("RIFF"), le(chunks.size() + 4, 4), tag("WAVE"), chunks});
  };
  const std::vector<std::uint8_t> samples(data.begin() + 8, data.end());
  const auto rf64 = join({tag("RF64"), le(0xFFFFFFFF, 4), tag("WAVE"),
                          chunk("ds64", 28, join({le(36 + 36 + samples.size(), 8), le(samples.size(), 8), le(frames, 8), le(0, 4)})),
                          fmt, chunk("data", 0xFFFFFFFF, samples)});
  auto cut = data;
  const auto huge = le(0x7FFFFFFF, 4);
  std::copy(huge.begin(), huge.end(), cut.begin() + 4);
  const auto bad = list("LIST", name(0xFFFFFFFF));
  auto cutAroundList = cut;
  cutAroundList.insert(cutAroundList.begin() + 8, bad.begin(), bad.end());
  // Samples that read as lists, in an odd data chunk whose pad byte the
  // file lacks (libsndfile seeks past the file's end there).
  const std::string listy("dIST\0\0\0\0LIST\0\0\0\0LIST\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xF7\xFF\xFF\xFF" "Amt", 35);
  const struct {
    const char* what;
    std::vector<std::uint8_t> file;
    std::size_t frames;
  } cases[] = {
      {"a LIST whose name fits", riff(join({list("LIST", name(4)), fmt, data})), frames},
      {"a LIST whose name claims 4 GB", riff(join({list("LIST", name(0xFFFFFFFF)), fmt, data})), frames},
      {"a LIST whose second name runs past it", riff(join({list("LIST", join({name(4), name(5)})), fmt, data})), frames},
      {"an INFO chunk whose name claims 4 GB", riff(join({list("INFO", name(0xFFFFFFFF)), fmt, data})), frames},
      {"a LIST after the samples that claims 4 GB", riff(join({fmt, data, chunk("LIST", 0xFFFFFFFF, {'I', 'N', 'F', 'O'})})), frames},
      {"a LIST after the samples cut inside its type", riff(join({fmt, data, {'L', 'I', 'S', 'T', 0xFF, 0xFF, 0xFF, 0xFF, 'I', 'N'}})), frames},
      {"a data chunk cut short", riff(join({fmt, cut})), frames},
      {"a data chunk cut short around a bad LIST", riff(join({fmt, cutAroundList})), frames + bad.size() / 2},
      {"an odd data chunk at the end, its samples like lists", riff(join({fmt, chunk("data", 35, {listy.begin(), listy.end()})})), 17},
  };
  for (const auto& c : cases) {
    auto audio = NewAudio(c.file);
    ASSERT_TRUE(audio.ok()) << c.what << ": " << audio.error().message();
    const auto got = (*audio)->Samples();
    ASSERT_TRUE(got.ok()) << c.what;
    EXPECT_EQ(got->size(), c.frames) << c.what;
  }
  // What is left is the file's format and samples, its sizes rewritten.
  const auto kept = wav::AudioOnly(riff(join({list("LIST", name(0xFFFFFFFF)), fmt, data, chunk("JUNK", 2, {0, 0})})));
  EXPECT_EQ(kept, plain);
  // An RF64 file becomes the RIFF one it holds, its data size the ds64
  // chunk's, cut to what the file holds (libsndfile took one past the file
  // and read the samples as chunks, and read past a short ds64 chunk).
  auto rf64List = rf64;
  rf64List.insert(rf64List.begin() + 48, bad.begin(), bad.end());
  auto rf64Past = rf64;
  const auto past = le(0xFFFF020000000000, 8);
  std::copy(past.begin(), past.end(), rf64Past.begin() + 28);
  for (const auto& f : {rf64, rf64List, rf64Past}) EXPECT_EQ(wav::AudioOnly(f), plain);
  auto rf64Short = rf64;
  rf64Short[16] = 0;  // a ds64 chunk of no bytes: the data's own size (4 GB) cut to the file
  rf64Short.erase(rf64Short.begin() + 20, rf64Short.begin() + 48);
  EXPECT_EQ(wav::AudioOnly(rf64Short), plain);
  // Other files pass as they are.
  const std::vector<std::uint8_t> ogg = {'O', 'g', 'g', 'S', 1, 2, 3};
  EXPECT_EQ(wav::AudioOnly(ogg), ogg);
}

TEST(Decoding, OggVorbisStereoDecodesWholeAndInterleaved) {
  const auto bytes = Read("stereo500.ogg");
  if (bytes.empty()) GTEST_SKIP() << "oggenc (vorbis-tools) is not installed";
  auto d = NewAudio(bytes);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ((*d)->Channels(), 2);
  EXPECT_EQ((*d)->SampleRate(), 44100);
  EXPECT_EQ((*d)->Length().count(), 3) << "3.9 s is reported as 3";
  auto s = (*d)->Samples();
  ASSERT_TRUE(s);
  EXPECT_NEAR(static_cast<double>(s->size()) / 2 / 44100, 3.9, 0.03) << "the tail is decoded too";
  EXPECT_NEAR(Pitch(*s, 2, 0, 44100), 500, 1);
  EXPECT_NEAR(Pitch(*s, 2, 1, 44100), 500, 1);
  // Right is the inverted left: the channels alternate.
  double dot = 0;
  for (size_t i = 44100; i + 1 < 88200; i += 2) dot += (*s)[i] * (*s)[i + 1];
  EXPECT_LT(dot, 0);

  // The headers need more than the first 2,048 bytes: the offer doubles.
  auto v = ogg::Vorbis::New(bytes);
  ASSERT_TRUE(v);
  auto frame = (*v)->Decode();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->size() % 2, 0u);
}

class Sink : public Playable {
 public:
  std::pair<float, bool> GetMusicVolume() override { return {volume, true}; }
  void PassMusicBufferNB(const std::vector<float>& s, bool, int rate, int channels) override {
    std::lock_guard<std::mutex> l(mu);
    values.insert(values.end(), s.begin(), s.end());
    this->rate = rate;
    this->channels = channels;
    ++blocks;
  }
  void SetMusicVolume(float v, bool) override { volume = v; }
  size_t Count() {
    std::lock_guard<std::mutex> l(mu);
    return values.size();
  }
  std::mutex mu;
  std::vector<float> values;
  int rate = 0, channels = 0, blocks = 0;
  float volume = 1;
};

TEST(Player, FadesInOnTheFirstPassLoopsPausesAndStops) {
  Sink sink;
  auto p = NewPlayer(sink, Read("level_half.wav"), 0, 100);  // fade over 4,410 frames
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ((*p)->Size(), 8820u);
  (*p)->Start();
  ASSERT_TRUE(Eventually([&] { return sink.Count() >= 3 * 8820; }));
  (*p)->SetPaused(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  const size_t paused = sink.Count();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(sink.Count(), paused) << "a paused player hands over nothing";
  (*p)->SetPaused(false);
  ASSERT_TRUE(Eventually([&] { return sink.Count() > paused; }));
  (*p)->Stop();
  EXPECT_FALSE((*p)->Running());
  const size_t stopped = sink.Count();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sink.Count(), stopped);

  std::lock_guard<std::mutex> l(sink.mu);
  EXPECT_EQ(sink.rate, 44100);
  EXPECT_EQ(sink.channels, 1);
  const float level = 16384.0f / 32768.0f;
  EXPECT_EQ(sink.values[0], 0.0f);
  EXPECT_NEAR(sink.values[2205], level * 0.5f, 1e-3) << "half way through the fade";
  EXPECT_NEAR(sink.values[4410], level, 1e-3);
  EXPECT_NEAR(sink.values[8820], level, 1e-3) << "the second pass starts at full volume";
  EXPECT_NEAR(sink.values[8820 + 100], level, 1e-3);
}

TEST(Player, EmptyFilesPlayNothingAndCorruptOnesAreRefused) {
  Sink sink;
  EXPECT_EQ(NewPlayer(sink, std::vector<std::uint8_t>{1, 2}, 0, 0).error().message(),
            "File is corrupt");
  // A WAV header with no frames.
  auto bytes = Read("level_half.wav");
  ASSERT_GT(bytes.size(), 44u);
  bytes.resize(44);
  auto p = NewPlayer(sink, bytes, 0, 0);
  ASSERT_TRUE(p) << "a WAV without frames is accepted: " << p.error().message();
  EXPECT_EQ((*p)->Size(), 0u);
  (*p)->Start();
  EXPECT_TRUE((*p)->Running());
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  (*p)->Stop();
  EXPECT_FALSE((*p)->Running());
  EXPECT_EQ(sink.Count(), 0u);
}

}  // namespace
}  // namespace ambrel::decoding
