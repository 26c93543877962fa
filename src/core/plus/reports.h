// The texts of the report screens and the record a new report starts as.
#pragma once

#include <string>
#include <vector>

#include "core/interfaces/slot_files.h"
#include "filerecord/filerecord.h"

namespace ambrel::plus::reports {

// The list screen's text: a heading and a line per report, or the line
// that says there are none.
std::string ListText(const std::vector<filerecord::BugReport>& list);
// The view screen's text of one report and its comments.
std::string ViewText(const filerecord::BugReport& r);
// "2026-12-17 16:35:00.25 +0000 UTC".
std::string DateText(filerecord::Time t);
// A report of the kind by the current user, naming the slot's program.
filerecord::BugReport NewReport(interfaces::SlotFiles& e, filerecord::BugType type,
                                const std::string& summary, const std::string& body);

}  // namespace ambrel::plus::reports
