// The source tree's root, where tests and benchmarks find their data files
// and Python peers, and the build tree's, where the build writes fixtures
// and tests leave pictures for people to look at. The paths are compiled
// into one small unit that the build generates (ambrel_source_dir), not into
// every test's command line, so the compiler cache serves a clone of the
// tree in any folder.
#pragma once

namespace ambrel::testsupport {
const char* SourceDir();
const char* BuildDir();
}  // namespace ambrel::testsupport

#define AMBREL_SOURCE_DIR (::ambrel::testsupport::SourceDir())
#define AMBREL_BUILD_DIR (::ambrel::testsupport::BuildDir())
