// Disk images of any size and content (raw orders, 2MG and the other
// containers recognised by name): recognition, the catalog of every
// directory it lists, and a read of every file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "disk/diskimage.h"

namespace {

// The first byte picks the name, whose extension steers recognition.
constexpr const char* kNames[] = {"x.dsk", "x.do", "x.po", "x.2mg", "x.nib", "x.hdv", "x.d13"};

void Walk(ambrel::disk::DSKWrapper& w, const std::string& path, int depth) {
  auto cat = w.GenericGetCatalog(path, "*");
  if (!cat.ok()) return;
  for (const auto& m : *cat) {
    if (m.Directory) {
      if (depth < 4) Walk(w, path.empty() ? m.Name : path + "/" + m.Name, depth + 1);
    } else {
      (void)w.GenericReadData(path, m.Name);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string name = kNames[data[0] % std::size(kNames)];
  ambrel::disk::DSKContainer bytes(data + 1, data + size);
  auto opened = ambrel::disk::NewDSKWrapperBin(nullptr, std::move(bytes), name);
  if (opened.ok()) Walk(opened.value(), "", 0);
  return 0;
}
