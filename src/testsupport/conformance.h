// Where the published conformance suites live for tests: the folder named by
// AMBREL_CONFORMANCE_DIR when it is set, else ../shared/conformance beside
// the source tree. A test that needs them skips, saying why, when neither
// exists:
//
//   auto dir = testsupport::ConformanceDir();
//   if (!dir) GTEST_SKIP() << testsupport::kNoConformanceData;
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace ambrel::testsupport {

inline constexpr const char* kNoConformanceData =
    "conformance data not found: set AMBREL_CONFORMANCE_DIR or provide ../shared/conformance";

inline std::optional<std::filesystem::path> ConformanceDir() {
  if (const char* env = std::getenv("AMBREL_CONFORMANCE_DIR"); env && *env) {
    std::filesystem::path p(env);
    if (std::filesystem::is_directory(p)) return p;
    return std::nullopt;
  }
#ifdef AMBREL_SOURCE_DIR
  std::filesystem::path p = std::filesystem::path(AMBREL_SOURCE_DIR) / ".." / "shared" / "conformance";
  if (std::filesystem::is_directory(p)) return std::filesystem::canonical(p);
#endif
  return std::nullopt;
}

}  // namespace ambrel::testsupport
