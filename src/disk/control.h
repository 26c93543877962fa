// One catalog entry of a disk image as the file system sees it, whatever
// volume format the image holds. Filled by GenericGetCatalog of DSKWrapper.
#pragma once

#include <chrono>
#include <string>

namespace ambrel::disk {

struct DSKFileMetaData {
  std::string Name;
  std::string Path;  // always empty
  int Size = 0;
  std::string Type;
  std::string Ext;
  std::chrono::system_clock::time_point CreatedDate;
  std::chrono::system_clock::time_point ModifiedDate;
  bool Directory = false;
};

}  // namespace ambrel::disk
