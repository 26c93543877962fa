// The debug client's frames as JSON text, apart from its socket (each
// compiles in a unit of its own).
#pragma once

#include <string>
#include <vector>

namespace ambrel::debugclient {

// One command frame {"Type", "Args"}; no arguments travel as null.
std::string CommandFrame(const std::string& type, const std::vector<std::string>& args);

}  // namespace ambrel::debugclient
