// Test helpers of the bit-stream image tests: sector images with known
// bytes and the independent WOZ writer and checker (testdata/wozcheck.py),
// one process for the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/hardware/apple2/woz/woz.h"
#include "disk/fixtures_test.h"
#include "testsupport/python_tool.h"
#include "testsupport/source_dir.h"

namespace ambrel::apple2::woz::testing {

using disk::testing::ReadFile;
using disk::testing::ScratchDir;
using disk::testing::WriteFile;

inline testsupport::PythonTool& WozTool() {
  static testsupport::PythonTool tool(std::string(AMBREL_SOURCE_DIR) +
                                      "/src/core/hardware/apple2/woz/testdata/wozcheck.py");
  return tool;
}

inline std::string RunWoz(const std::vector<std::string>& args) {
  auto answer = WozTool().Run(args);
  EXPECT_EQ(answer.rc, 0) << answer.out;
  return answer.out;
}

// 143,360 bytes that differ in every sector.
inline Bytes SectorImage(unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(143360);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

inline disk::DSKWrapper Wrap(const Bytes& b) { return disk::NewDSKWrapperBin(nullptr, b, "test.dsk").value(); }

}  // namespace ambrel::apple2::woz::testing
