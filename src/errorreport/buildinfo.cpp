/*
 * Returns the AMBREL_ macros, which the build must define as strings when it compiles this code,
 * and joins them into the platform name and the one-line banner.
 */
#include "errorreport/buildinfo.h"

#include "fmt/format.h"

namespace ambrel::errorreport {

std::string Version() { return AMBREL_VERSION; }
std::string GitRevision() { return AMBREL_GIT_REVISION; }
std::string BuildNumber() { return AMBREL_BUILD_NUMBER; }
std::string BuildDate() { return AMBREL_BUILD_DATE; }
std::string OSName() { return AMBREL_OS; }
std::string ArchName() { return AMBREL_ARCH; }
std::string Platform() { return OSName() + "/" + ArchName(); }

std::string HumanVersion() {
  return fmt::Sprintf("Ambrel version %s, build %s (built on %s (UTC) from git revision %s)",
                      Version(), BuildNumber(), BuildDate(), GitRevision());
}

}  // namespace ambrel::errorreport
