// Where a provider that lives inside a file (a disk image, a zip archive, a
// container) reads that file again and writes it back after a change. The
// file interface implements it over its mount tables; `ProviderFileStore`
// serves it from one provider (a mount dispatcher, a host folder).
//
// Thread-safe when the provider behind it is.
#pragma once

#include <string>

#include "files/provider.h"

namespace ambrel::files {

class FileStore {
 public:
  virtual ~FileStore() = default;
  virtual ContentResult ReadFile(const std::string& path, const std::string& name) = 0;
  virtual Error WriteFile(const std::string& path, const std::string& name, const Bytes& data) = 0;
};

class ProviderFileStore : public FileStore {
 public:
  explicit ProviderFileStore(ProviderPtr provider) : provider_(std::move(provider)) {}
  ContentResult ReadFile(const std::string& path, const std::string& name) override {
    return provider_->GetFileContent(path, name);
  }
  Error WriteFile(const std::string& path, const std::string& name, const Bytes& data) override {
    return provider_->SetFileContent(path, name, data);
  }

 private:
  ProviderPtr provider_;
};

using FileStorePtr = std::shared_ptr<FileStore>;

}  // namespace ambrel::files
