// File records, bug reports and remote instances in JSON, as the online
// service sends them: whatever is read must also write.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filerecord/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ambrel::filerecord;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FileRecord r;
  if (!FromJSON(text, r)) {
    (void)ToJSON(r);
    (void)ToBSON(r);
  }
  std::vector<BugReport> reports;
  if (!FromJSON(text, reports)) (void)ToJSON(reports);
  std::vector<RemoteInstance> instances;
  if (!FromJSON(text, instances)) (void)ToJSON(instances);
  (void)FromBase64(text);
  (void)ParseRFC3339(text);
  return 0;
}
