// Standard-log lines written once per process and key (the announcements
// of placeholder cards and of the ROM images a machine build uses).
// Safe from any task.
#pragma once

#include <string>

namespace ambrel::apple2 {

// Writes the line to the standard log unless a line with this key was
// written before.
void LogLineOnce(const std::string& key, const std::string& line);

}  // namespace ambrel::apple2
