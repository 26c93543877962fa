// What this build is: the product version, the source revision it was
// built from, the build number and date, and the platform it runs on. The
// values are fixed when the build is configured; the version banner, the
// crash logs and the fatal-error report print them.
#pragma once

#include <string>

namespace ambrel::errorreport {

std::string Version();       // "0.1.0"
std::string GitRevision();   // 40 hexadecimal digits
std::string BuildNumber();   // twelve digits: year, month, day, hour, minute
std::string BuildDate();     // such as 2026-12-15_07:17:32PM (UTC)
std::string OSName();        // "linux"
std::string ArchName();      // "amd64"
// "linux/amd64".
std::string Platform();
// "Ambrel version 0.1.0, build ... (built on ... (UTC) from git revision ...)".
std::string HumanVersion();

}  // namespace ambrel::errorreport
