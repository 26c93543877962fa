// The platform's standard logger: one line on standard error headed by the
// local date and time ("2026/12/15 05:42:00 "), whatever the verbose
// setting. Used by the few messages that must always reach the operator.
#pragma once

#include <string>

namespace ambrel::files {

void LogLine(const std::string& text);

}  // namespace ambrel::files
