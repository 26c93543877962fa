// The file-area requests: load, list, store, append, load address,
// projects, and the per-file requests that take their ID from the caller.
#include <nlohmann/json.hpp>

#include "api/client.h"
#include "filerecord/codec.h"
#include "utils/text.h"

namespace ambrel::api {

namespace {
using Connecting = Client::Connecting;

Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

void Append(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
void Append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

std::string FilePath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// Folder + "/" + name with one leading "/" dropped when longer than one.
std::string RequestPath(const std::string& folder, const std::string& name) {
  std::string p = folder + "/" + name;
  if (p.size() > 1 && p[0] == '/') p.erase(0, 1);
  return p;
}

std::string WithContext(const std::string& path, const std::string& context) {
  return context.empty() ? path : path + ":" + context;
}

Error Unexpected(const TethraBundle& b) { return Error("unexpected reply " + b.ID); }
}  // namespace

FileAnswer Client::LoadRequest(const std::string& id, const Bytes& payload, Connecting connecting) {
  Reply r = Request(id, payload, true, connecting, Username());
  if (!r.bundle) return {FileRecord{}, r.error};
  if (r.Is("ERR")) return {FileRecord{}, Error("registration failed")};
  if (!r.Is("FIL")) return {FileRecord{}, Unexpected(*r.bundle)};
  FileRecord rec;
  if (Error e = filerecord::FromJSON(r.bundle->PayloadText(), rec))
    return {FileRecord{}, Error("i/o error")};
  return {std::move(rec), Error()};
}

Result<Bytes> Client::ListRequest(const std::string& id, const Bytes& payload, Connecting connecting) {
  Reply r = Request(id, payload, true, connecting, Username());
  if (!r.bundle) return r.error;
  if (r.Is("ERR")) return Error("registration failed");
  if (!r.Is("DIR")) return Unexpected(*r.bundle);
  return r.bundle->Payload;
}

// A change succeeds only on its success reply; "ERR" gives the server's
// text or the fixed one, any other bundle "unexpected reply" and its ID.
Error Client::WriteRequest(const std::string& id, const Bytes& payload, const char* okID,
                           const char* errText, bool serverText, Connecting connecting) {
  Reply r = Request(id, payload, true, connecting);
  if (!r.bundle) return r.error;
  if (r.Is(okID)) return Error();
  if (r.Is("ERR")) return serverText ? Error(r.bundle->PayloadText()) : Error(errText);
  return Unexpected(*r.bundle);
}

FileAnswer Client::FetchUserFile(const std::string& folder, const std::string& name) {
  return LoadRequest("ULD", WithSession(false, FilePath(folder, name)), Connecting::Require);
}

FileAnswer Client::FetchSystemFile(const std::string& folder, const std::string& name) {
  std::string f = folder.size() > 1 && folder[0] == '/' ? folder.substr(1) : folder;
  return LoadRequest("SLD", WithSession(true, FilePath(f, name)), Connecting::OnDemand);
}

FileAnswer Client::FetchProjectFile(const std::string& project, const std::string& folder,
                                    const std::string& name) {
  return LoadRequest("PLD", WithSession(false, FilePath(folder, name) + ":" + project),
                     Connecting::Require);
}

FileAnswer Client::FetchRemIntFile(const std::string& instance, const std::string& folder,
                                   const std::string& name) {
  return LoadRequest("ILD", WithSession(false, FilePath(folder, name) + ":" + instance),
                     Connecting::Require);
}

Result<Bytes> Client::FetchUserDir(const std::string& folder, const std::string& pattern) {
  return ListRequest("UDR", WithSession(false, folder + ":" + pattern), Connecting::Require);
}

Result<Bytes> Client::FetchSystemDir(const std::string& folder, const std::string& pattern) {
  return ListRequest("SDR", WithSession(false, folder + ":" + pattern), Connecting::OnDemandKeepUser);
}

Result<Bytes> Client::FetchLegacyDir(const std::string& folder, const std::string& pattern) {
  return ListRequest("LDR", WithSession(false, folder + ":" + pattern), Connecting::Require);
}

Result<Bytes> Client::FetchProjectDir(const std::string& project, const std::string& folder,
                                      const std::string& pattern) {
  return ListRequest("PDR", WithSession(false, folder + ":" + pattern + ":" + project),
                     Connecting::Require);
}

Result<Bytes> Client::FetchRemIntDir(const std::string& instance, const std::string& folder,
                                     const std::string& pattern) {
  return ListRequest("IDR", WithSession(false, folder + ":" + pattern + ":" + instance),
                     Connecting::Require);
}

Error Client::StoreUserFile(const std::string& folder, const std::string& name, const Bytes& data) {
  Bytes p = WithSession(false, FilePath(folder, name) + ":");
  Append(p, data);
  return WriteRequest("USV", p, "SOK", "registration failed", false);
}

Error Client::StoreSystemFile(const std::string& folder, const std::string& name, const Bytes& data) {
  Bytes p = WithSession(false, FilePath(folder, name) + ":");
  Append(p, data);
  return WriteRequest("SSV", p, "SOK", "registration failed", false, Connecting::OnDemand);
}

Error Client::StoreLegacyFile(const std::string& folder, const std::string& name, const Bytes& data) {
  Bytes p = WithSession(false, FilePath(folder, name) + ":");
  Append(p, data);
  return WriteRequest("LSV", p, "SOK", "failed", false);
}

Error Client::StoreProjectFile(const std::string& project, const std::string& folder,
                               const std::string& name, const Bytes& data) {
  Bytes p = WithSession(false, FilePath(folder, name) + ":" + project + ":");
  Append(p, data);
  return WriteRequest("PSV", p, "SOK", "", true);
}

Error Client::AppendCustomFile(const std::string& id, const std::string& context,
                               const std::string& folder, const std::string& name, const Bytes& data) {
  Bytes p = WithSession(false, FilePath(folder, name) + ":" + context + ":");
  Append(p, data);
  return WriteRequest(id, p, "AOK", "", true);
}

Error Client::CustomLoadAddress(const std::string& id, const std::string& context,
                                const std::string& folder, const std::string& name, int address) {
  Bytes p = WithSession(false, FilePath(folder, name) + ":" + context + ":" + std::to_string(address));
  return WriteRequest(id, p, "SOK", "", true);
}

Error Client::CreateProjectDir(const std::string& name) {
  return WriteRequest("PCR", WithSession(false, name), "SOK", "Project create failed", false);
}

Result<ProjectFlags> Client::ProjectStatus(const std::string& name) {
  Reply r = Request("PST", WithSession(false, name), true, Connecting::Require);
  if (!r.bundle) return r.error;
  if (!r.Is("PSR") || r.bundle->Payload.size() < 3) return Error("Project status failed");
  const Bytes& p = r.bundle->Payload;
  return ProjectFlags{p[0] == 'Y', p[1] == 'Y', p[2] == 'Y'};
}

Result<std::vector<std::string>> Client::FetchProjectList() {
  Reply r = Request("FPL", WithSession(false, ""), true, Connecting::Require);
  if (!r.bundle) return r.error;
  if (!r.Is("APL")) return Error("Project fetch list failed");
  return utils::Split(r.bundle->PayloadText(), ':');
}

FileAnswer Client::ValidateCacheCustomFile(const std::string& id, const std::string& context,
                                           const FileRecord& cached) {
  Bytes p = WithSession(true, "");
  p.insert(p.end(), cached.Checksum.begin(), cached.Checksum.end());
  Append(p, WithContext(RequestPath(cached.FilePath, cached.FileName), context));
  Reply r = Request(id, p, true, Connecting::OnDemand);
  if (!r.bundle) return {FileRecord{}, r.error};
  if (r.Is("COK")) return {cached, Error()};
  if (r.Is("FIL")) {
    FileRecord rec;
    if (filerecord::FromJSON(r.bundle->PayloadText(), rec)) return {FileRecord{}, Error("i/o error")};
    return {std::move(rec), Error()};
  }
  // "ERR" and anything else: the caller keeps its copy.
  return {FileRecord{}, Error("i/o error")};
}

std::pair<bool, Error> Client::ExistsCustomFile(const std::string& id, const std::string& context,
                                                const std::string& folder, const std::string& name) {
  Bytes p = WithSession(true, "");
  auto digest = Md5(ToBytes(service_.Settings().digestWord));
  p.insert(p.end(), digest.begin(), digest.end());
  Append(p, WithContext(RequestPath(utils::Trim(folder, "/"), name), context));
  Reply r = Request(id, p, true, Connecting::OnDemand);
  if (!r.bundle) return {false, r.error};
  return {r.Is("EOK"), Error()};
}

Error Client::LockCustomFile(const std::string& id, const std::string& context, const std::string& folder,
                             const std::string& name) {
  Bytes p = WithSession(true, "");
  auto digest = Md5(ToBytes(service_.Settings().digestWord));
  p.insert(p.end(), digest.begin(), digest.end());
  Append(p, WithContext(RequestPath(folder, name), context));
  return WriteRequest(id, p, "LOK", "LOCK FAILED", false, Connecting::OnDemand);
}

Error Client::MetaDataCustomFile(const std::string& id, const std::string& context,
                                 const std::string& folder, const std::string& name,
                                 const std::map<std::string, std::string>& meta) {
  FileRecord rec;
  rec.FileName = RequestPath(folder, name);
  // The record's JSON form has no keys for the owner and the map: they go
  // under "owner" and "metadata", which the service reads beside it.
  auto j = nlohmann::json::parse(filerecord::ToJSON(rec));
  j["owner"] = context;
  j["metadata"] = meta;
  return WriteRequest(id, WithSession(true, j.dump()), "MOK", "META UPDATE FAILED", false, Connecting::OnDemand);
}

Error Client::CreateCustomDir(const std::string& id, const std::string& context, const std::string& folder,
                              const std::string& name) {
  return WriteRequest(id, WithSession(true, RequestPath(folder, name) + ":" + context), "SOK",
                      "MKDIR FAILED", false, Connecting::OnDemand);
}

Error Client::DeleteCustomFile(const std::string& id, const std::string& context,
                               const std::string& folder, const std::string& name) {
  return WriteRequest(id, WithSession(true, RequestPath(folder, name) + ":" + context), "DOK",
                      "DELETE FAILED", false, Connecting::OnDemand);
}

Error Client::RenameCustomFile(const std::string& id, const std::string& context,
                               const std::string& folder, const std::string& name,
                               const std::string& newName) {
  return WriteRequest(id, WithSession(true, RequestPath(folder, name) + ":" + context + ":" + newName),
                      "DOK", "DELETE FAILED", false, Connecting::OnDemand);
}

}  // namespace ambrel::api
