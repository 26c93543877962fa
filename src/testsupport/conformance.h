// Where the published conformance suites live for tests: the folder named by
// AMBREL_CONFORMANCE_DIR when it is set, else ../shared/conformance beside
// the source tree. A test that needs them skips, saying why, when neither
// exists, unless AMBREL_REQUIRE_CONFORMANCE is set to 1 (as CI does): then
// the missing suites fail the test, so that CI can never pass without them.
//
//   AMBREL_CONFORMANCE_DIR_OR_SKIP(dir);  // std::filesystem::path dir
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "testsupport/source_dir.h"

namespace ambrel::testsupport {

inline constexpr const char* kNoConformanceData =
    "conformance data not found: set AMBREL_CONFORMANCE_DIR or provide ../shared/conformance";

inline std::optional<std::filesystem::path> ConformanceDir() {
  if (const char* env = std::getenv("AMBREL_CONFORMANCE_DIR"); env && *env) {
    std::filesystem::path p(env);
    if (std::filesystem::is_directory(p)) return p;
    return std::nullopt;
  }
  std::filesystem::path p = std::filesystem::path(AMBREL_SOURCE_DIR) / ".." / "shared" / "conformance";
  if (std::filesystem::is_directory(p)) return std::filesystem::canonical(p);
  return std::nullopt;
}

inline bool ConformanceRequired() {
  const char* env = std::getenv("AMBREL_REQUIRE_CONFORMANCE");
  return env && std::string(env) == "1";
}

}  // namespace ambrel::testsupport

// Declares `dir`, the conformance folder, in a test body; skips the test, or
// fails it when the suites are required, if there is none.
#define AMBREL_CONFORMANCE_DIR_OR_SKIP(dir)                                                \
  const auto dir##_found = ::ambrel::testsupport::ConformanceDir();                        \
  if (!dir##_found) {                                                                      \
    if (::ambrel::testsupport::ConformanceRequired())                                     \
      FAIL() << ::ambrel::testsupport::kNoConformanceData                                  \
             << " (AMBREL_REQUIRE_CONFORMANCE=1 makes this a failure)";                    \
    GTEST_SKIP() << ::ambrel::testsupport::kNoConformanceData;                             \
  }                                                                                        \
  const std::filesystem::path dir = *dir##_found
