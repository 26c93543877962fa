/*
 * Checks the build's values by shape, since they change with each build, and the report's text and
 * log file by content. GracefulErrorReport is not called here because it would end the test
 * process. The log test works in its own folder under the system's temporary directory and removes
 * it at the end.
 */
#include "errorreport/errorreport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "errorreport/buildinfo.h"

namespace ambrel::errorreport {
namespace {

// Whether text has the shape: each '9' a digit, 'f' a lower-case hex digit,
// 'A' an upper-case letter, anything else itself.
bool Shaped(const std::string& text, const std::string& shape) {
  // With equal lengths, one index is valid in both strings in the loop below.
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (shape[i]) {
      case '9': if (c < '0' || c > '9') return false; break;
      case 'f': if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false; break;
      case 'A': if (c < 'A' || c > 'Z') return false; break;
      default: if (c != shape[i]) return false;
    }
  }
  return true;
}

TEST(BuildInfo, BannerAndPlatformTakeTheBuildsValues) {
  EXPECT_TRUE(Shaped(GitRevision(), std::string(40, 'f'))) << GitRevision();
  EXPECT_TRUE(Shaped(BuildNumber(), "999999999999")) << BuildNumber();
  EXPECT_TRUE(Shaped(BuildDate(), "9999-99-99_99:99:99AA")) << BuildDate();
  // Fixed values: this test passes only for a Linux build on amd64.
  EXPECT_EQ(Platform(), "linux/amd64");
  EXPECT_EQ(HumanVersion(), "Ambrel version " + Version() + ", build " + BuildNumber() +
                                " (built on " + BuildDate() + " (UTC) from git revision " +
                                GitRevision() + ")");
}

TEST(ErrorReport, ReportNamesContextErrorPlatformAndCaller) {
  // The values follow the order of the fields in ReportFacts: the five texts first, then the
  // cores.
  ReportFacts f{"Could not listen on port 1978", "address in use", "Linux 6.1\n", "now", "x.cpp:12",
                8};
  std::string r = ComposeReport(f);
  // A search from position 0 backwards can match only at the start, so this checks how the report
  // begins.
  EXPECT_EQ(r.rfind("\nERROR\n\nCould not listen on port 1978\n\nThe reported error is: \n\n\taddress in use\n\n", 0), 0u);
  for (const char* part : {"Architecture: amd64\n", "OS:           linux\n", "Cores:        8\n",
                           "Source:       x.cpp:12\n", "(Press ENTER to close this window)"})
    EXPECT_NE(r.find(part), std::string::npos) << part;
}

TEST(ErrorReport, LogReplacesTheOlderOneAndIsPrivate) {
  // The process id keeps runs side by side apart, and the removal clears what an earlier run with
  // the same id left.
  auto dir = std::filesystem::temp_directory_path() / ("errlog-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  // An Error is true when it holds a failure, so false means written. The logs folder does not
  // exist yet; this call has to make it.
  ASSERT_FALSE(WriteErrorLog((dir / "logs").string(), "first report, longer"));
  // The second text is shorter on purpose: without truncation the tail of the first would remain
  // after it.
  ASSERT_FALSE(WriteErrorLog((dir / "logs").string(), "second"));
  std::ifstream in(dir / "logs" / "error.log");
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "second");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "logs" / "error.log").c_str(), &st), 0);
  // The mask leaves out the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::remove_all(dir);
}

TEST(ErrorReport, StackTraceIsCut) {
  EXPECT_FALSE(StackTrace(8192).empty());
  EXPECT_LE(StackTrace(10).size(), 10u);
}

}  // namespace
}  // namespace ambrel::errorreport
