#include "ui/machines.h"

#include <algorithm>

#include "assets/assets.h"
#include "core/hardware/machinespec.h"

namespace ambrel::ui {

namespace {

std::vector<MachineInfo> ReadMachineList() {
  std::vector<MachineInfo> list;
  auto files = assets::AssetDir("profile");
  if (!files.ok()) return list;
  for (const std::string& file : files.value()) {
    if (!file.ends_with(".yaml")) continue;
    hardware::MachineSpec spec;
    if (hardware::LoadSpec(file, spec)) continue;
    const auto slash = file.rfind('/');
    list.push_back({spec.Name, slash == std::string::npos ? file : file.substr(slash + 1), spec.SortOrder});
  }
  std::sort(list.begin(), list.end(), [](const MachineInfo& a, const MachineInfo& b) {
    return a.Order != b.Order ? a.Order < b.Order : a.Filename < b.Filename;
  });
  return list;
}

}  // namespace

// The profiles are built into the program and never change while it runs:
// they are decoded once, by the first caller, and every menu opening after
// that copies the list.
std::vector<MachineInfo> GetMachineList() {
  static const std::vector<MachineInfo> list = ReadMachineList();
  return list;
}

}  // namespace ambrel::ui
