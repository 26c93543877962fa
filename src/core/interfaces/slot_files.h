// The disk operating system's view of a slot: DOS commands and buffers,
// the file record, the disk image and the catalog.
#pragma once

#include <map>
#include <string>

namespace ambrel::interfaces {

class SlotFiles {
 public:
  virtual ~SlotFiles() = default;

  virtual bool IsDosCommand();
  virtual void SetDosCommand(bool b);
  virtual std::string GetDosBuffer();
  virtual void SetDosBuffer(const std::string& s);
  virtual std::map<std::string, std::string> GetFileRecord();
  virtual void SetFileRecord(const std::map<std::string, std::string>& r);
  virtual std::string GetDiskImage();
  virtual void SetDiskImage(const std::string& path);
  virtual void DoCatalog();
  virtual std::string GetSemaphore();
  virtual void SetSemaphore(const std::string& s);
};

}  // namespace ambrel::interfaces
