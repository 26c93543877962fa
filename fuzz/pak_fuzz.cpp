// Pak containers: the zip archive, its start file, control files, music
// track and presentation state.
#include <cstddef>
#include <cstdint>

#include "files/heliprovider.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ambrel::files::FileRecord record;
  record.FileName = "fuzz.pak";
  record.FilePath = "/fuzz";
  record.Content.assign(data, data + size);
  auto pak = ambrel::files::NewHeliContainer(record, "/fuzz/fuzz.pak", nullptr);
  if (pak.ok()) {
    auto& p = **pak;
    (void)p.GetStartup();
    (void)p.GetControlFiles();
    (void)p.GetMusicTrack();
  }
  return 0;
}
