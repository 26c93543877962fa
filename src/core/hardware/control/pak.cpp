#include "core/hardware/control/pak.h"

#include <memory>
#include <vector>

#include "core/hardware/control/catalog.h"
#include "core/interfaces/producable.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"
#include "files/automount.h"
#include "files/files.h"
#include "files/heliprovider.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "presentation/slotstate/slotstate.h"
#include "utils/text.h"

namespace ambrel::control {

namespace {

std::string StripSlashes(std::string s) {
  while (!s.empty() && s.front() == '/') s.erase(s.begin());
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// The name with its extension (from the last dot on) replaced.
std::string Renamed(const std::string& name, const std::string& ext, const std::string& to) {
  return ext.empty() ? name + to : utils::ReplaceAll(name, ext, to);
}

}  // namespace

std::pair<std::string, Error> CreateHelifileFromState(const slotstate::SlotRoles& ent, const std::string& folder) {
  const int slot = ent.As<interfaces::ProcessorHost>().GetMemIndex();
  if (slot < 0 || slot > 9 || !settings::PureBoot(slot)) return {"", Error(kOnlyPureBoot)};
  const auto s = static_cast<std::size_t>(slot);
  std::vector<files::FileRecord> images;
  std::string first;
  for (auto* cell : {&settings::Disk0Path, &settings::Disk1Path}) {
    const std::string image = utils::ReplaceAll((*cell)[s].Get(), "local:", "/fs");
    if (image.empty()) continue;
    auto r = files::Files().ReadBytesViaProvider(files::GetPath(image), files::GetFilename(image));
    if (r.error) {
      fmt::Printf("pak: cannot read %s: %s\n", image, r.error.message());
      continue;
    }
    // The pak keeps the image under its own name, whatever folder the
    // read reports it in.
    r.record.FileName = files::GetFilename(image);
    if (first.empty()) first = files::GetFilename(image);
    images.push_back(std::move(r.record));
  }
  if (images.empty()) return {"", {}};
  // Named after drive 1's disk (or drive 2's when drive 1 holds none that
  // reads); a pak already there keeps its name and the new one takes a
  // free one.
  const auto dot = first.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : first.substr(dot);
  const std::string where = StripSlashes(folder);
  const std::string pakName = FileCatalog::FreeName("/" + where, Renamed(first, ext, ".pak"));
  const std::string cfgName = Renamed(pakName, ".pak", ".cfg");
  const std::string pak = where + "/" + pakName;
  const std::string profile = utils::ReplaceAll(settings::SlotMachineProfile[s].Get(), ".yaml", "");
  auto store = std::make_shared<files::FileSystemStore>(files::Files());
  auto made = files::NewHeliContainerFromFile(images, "/" + pak, profile, store);
  if (!made.ok()) return {pak, made.error()};
  presentation::Presentation state = slotstate::NewPresentationState(ent, "/" + pak);
  // The boot and control sections stay as the container wrote them.
  state.G.erase("boot");
  state.G.erase("control");
  if (Error err = files::SavePresentationState(state, **made)) return {pak, err};
  if (interfaces::Producable* p = ent.As<interfaces::SlotWiring>().GetProducer())
    p->SetPresentationSource(slot, pak + "/" + cfgName);
  return {pak, {}};
}

}  // namespace ambrel::control
