// The machine profiles among the built-in assets, for the profile menu and
// the flag that lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ambrel::ui {

struct MachineInfo {
  std::string Name;      // the profile's display name
  std::string Filename;  // the asset's file name, "apple2e-en.yaml"
  std::int64_t Order = 0;
};

// Every ".yaml" asset of "profile" that decodes as a profile, by sort order
// (equal orders by file name); unreadable ones are left out.
std::vector<MachineInfo> GetMachineList();

}  // namespace ambrel::ui
