// The file provider of one area of the online service (the user's files,
// the system files, a project, the shared legacy areas, a remote
// instance). Every operation becomes requests of the online client; reads
// go through the network file cache: a copy at most 60 s old is used as it
// is, an older one is checked against the service by its MD5.
//
// The area of each request follows three rules over the flags: reading
// (remote, system, project, legacy, user), changing (system, project,
// legacy, user) and writing (legacy when shared and read-only, system when
// writeable, project when editable, else user).
//
// Listings never rewrite the current folder of another caller: `Dir`
// lists the current folder, `DirFromBase` the folder it is given. The
// current folder has its own lock, never held across a request.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "files/network/cache.h"
#include "files/provider.h"

namespace ambrel::api {
class Client;
}

namespace ambrel::files::network {

struct Area {
  bool writeable = false, shared = false, system = false, project = false, editable = false,
       remint = false;
  std::string basedir, projectname, remintname;
};

// The online client to use (the process-wide one); null when there is none.
using ClientSource = std::function<std::shared_ptr<api::Client>()>;

inline constexpr std::size_t kStorePiece = 16384;

class NetworkUserFileProvider : public FileProvider {
 public:
  NetworkUserFileProvider(Area area, ClientSource client, std::shared_ptr<Cache> cache);

  const Area& area() const { return area_; }
  std::string CacheContext() const;

  Error Delete(const std::string& path, const std::string& name) override;
  DirListing Dir(const std::string& pattern) override;
  DirListing DirFromBase(const std::string& path, const std::string& pattern) override;
  bool Exists(const std::string& path, const std::string& name) override;
  std::string GetCurrentPath() override;
  ContentResult GetFileContent(const std::string& path, const std::string& name) override;
  bool IsReadOnly() override { return !area_.writeable; }
  Error Lock(const std::string& path, const std::string& name) override;
  Error Meta(const std::string& path, const std::string& name,
             const std::map<std::string, std::string>& meta) override;
  Error MkDir(const std::string& path, const std::string& name) override;
  Error Rename(const std::string& path, const std::string& name, const std::string& newName) override;
  Error SetCurrentPath(const std::string& path, bool create) override;
  Error SetFileContent(const std::string& path, const std::string& name, const Bytes& data) override;
  Error SetLoadAddress(const std::string& path, const std::string& name, int address) override;

 private:
  enum class Letter { User, System, Project, Legacy, Remote };
  Letter Reading() const;
  Letter Changing() const;
  Letter Writing() const;
  std::string Context(Letter l) const;
  std::string Prefixed(const std::string& folder) const;
  std::string Full(const std::string& folder);
  DirListing List(const std::string& folder, const std::string& pattern);
  ContentResult Fetch(api::Client& c, const std::string& folder, const std::string& name);

  Area area_;
  ClientSource client_;
  std::shared_ptr<Cache> cache_;
  std::mutex cwdMu_;
  std::string cwd_;
};

}  // namespace ambrel::files::network
