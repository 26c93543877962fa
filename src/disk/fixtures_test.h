// Test helpers: scratch files and the independent Python writer and reader
// of disk images (testdata/appledisk.py), whose answers are JSON. The tool
// runs once per test program (testsupport/python_tool.h).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "disk/diskimage.h"
#include "testsupport/python_tool.h"
#include "testsupport/scratch.h"
#include "testsupport/source_dir.h"

namespace ambrel::disk::testing {

using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;

// A helper may hand its caller a file in the folder, so it goes when the
// program ends.
inline std::filesystem::path ScratchDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return testsupport::RemovedAtExit(
      std::filesystem::temp_directory_path() /
      ("ambrel_disk_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name()));
}

inline void WriteFile(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The fixture tool, one process for the whole test program.
inline testsupport::PythonTool& Tool() {
  static testsupport::PythonTool tool(std::string(AMBREL_SOURCE_DIR) + "/src/disk/testdata/appledisk.py");
  return tool;
}

// Runs the fixture tool with the arguments and returns its standard output.
inline std::string RunTool(const std::vector<std::string>& args) {
  auto answer = Tool().Run(args);
  EXPECT_EQ(answer.rc, 0) << Json(args).dump() << "\n" << answer.out;
  return answer.out;
}

inline Json RunToolJson(const std::vector<std::string>& args) {
  std::string out = RunTool(args);
  auto j = Json::parse(out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << out;
  return j;
}

// Makes an image with the fixture writer ("dos-make" or "pd-make").
inline Bytes MakeImage(const std::string& command, const Json& layout) {
  auto dir = ScratchDir();
  std::ofstream(dir / "layout.json") << layout.dump();
  RunTool({command, (dir / "layout.json").string(), (dir / "made.img").string()});
  Bytes out = ReadFile(dir / "made.img");
  std::filesystem::remove_all(dir);
  return out;
}

// Runs a reader command of the fixture tool over the image bytes.
inline Json Inspect(const std::string& command, const Bytes& image, std::vector<std::string> extra = {}) {
  auto dir = ScratchDir();
  auto path = dir / "inspect.img";
  WriteFile(path, image);
  std::vector<std::string> args = {command, path.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  Json out = RunToolJson(args);
  std::filesystem::remove_all(dir);
  return out;
}

inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string Hex(const Bytes& b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto v : b) {
    out += kHex[v >> 4];
    out += kHex[v & 15];
  }
  return out;
}

inline Bytes Pattern(size_t n, int seed = 3) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0xFF);
  return b;
}

inline DSKWrapper Open(Bytes bytes, const std::string& name, Nibbler* nibbler = nullptr) {
  auto w = NewDSKWrapperBin(nibbler, std::move(bytes), name);
  EXPECT_TRUE(w.ok()) << w.error().message();
  return w.ok() ? std::move(w.value()) : DSKWrapper{};
}

// A nibbler that keeps what it is given.
class RecordingNibbler : public Nibbler {
 public:
  std::uint8_t GetNibble(int p) override { return p >= 0 && p < static_cast<int>(bytes.size()) ? bytes[p] : 0; }
  void SetNibble(int p, std::uint8_t v) override {
    ++calls;
    if (p >= static_cast<int>(bytes.size())) bytes.resize(p + 1);
    bytes[p] = v;
  }
  Bytes bytes;
  int calls = 0;
};

}  // namespace ambrel::disk::testing
