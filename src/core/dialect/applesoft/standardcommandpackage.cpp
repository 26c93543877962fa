#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/applesoft/statement_support.h"
#include "files/files.h"
#include "files/package.h"
#include "files/paths.h"

namespace ambrel::applesoft {

namespace {

// The package file in the work folder: read and decoded.
Result<files::Package> ReadPackage(const std::string& folder, const std::string& file) {
  auto read = files::Files().ReadBytesViaProvider(folder, file);
  if (read.error) return read.error;
  files::Package p;
  if (Error err = p.UnmarshalBinary(read.record.Content)) return err;
  return p;
}

// Encodes and writes the package; a failed write is the statement's error,
// so no "Created" or "Updated" follows it.
Error WritePackage(const files::Package& p, const std::string& folder, const std::string& file) {
  auto bytes = p.MarshalBinary();
  if (!bytes.ok()) return bytes.error();
  return files::Files().WriteBytesViaProvider(folder, file, *bytes);
}

void Say(const interfaces::Caller& e, const std::string& text) {
  for (unsigned char ch : text) apple2helpers::RealPut(e, ch);
}

}  // namespace

// PACKAGE CREATE|ADD|DEL|TAG|TAGFILE name [values]: makes or changes the
// package "name.t4p" in the work folder (the root of the file system holds
// no files). Every change works on a decoded copy written at the end, so a
// failure leaves the file as it was.
Error StandardCommandPACKAGE::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  if (c.tokens.Size() < 2) return Error("SYNTAX ERROR");
  const std::string command = utils::ToLower(c.tokens.Content[0]->Content);
  const std::string name = c.tokens.Content[1]->Content;
  const std::string file = name + ".t4p";
  std::string folder = e.As<interfaces::SlotWiring>().GetWorkDir();
  while (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  std::vector<std::string> values;
  if (c.tokens.Size() > 2) {
    const auto rest = c.tokens.SubList(2, c.tokens.Size());
    auto got = Values(c.caller, rest);
    if (!got.ok()) return got.error();
    for (const auto& v : *got) values.push_back(v ? v->Content : "");
  }
  if (command == "create") {
    files::Package p;
    p.Name = name;
    if (Error err = WritePackage(p, folder, file)) return err;
    Say(e, "Created " + file);
    return {};
  }
  const char* needs = command == "add"       ? (values.empty() ? "PACKAGE ADD needs a file" : nullptr)
                      : command == "del"     ? (values.empty() ? "PACKAGE DEL needs a file" : nullptr)
                      : command == "tag"     ? (values.size() < 2 ? "PACKAGE TAG needs a name and value" : nullptr)
                      : command == "tagfile" ? (values.size() < 3 ? "PACKAGE TAGFILE needs a file, name and value"
                                                                  : nullptr)
                                             : "";
  if (needs != nullptr) return Error(*needs ? needs : "No such PACKAGE command: " + command);
  auto p = ReadPackage(folder, file);
  if (!p.ok()) return p.error();
  auto& entries = p->Entries;
  if (command == "add") {
    for (const auto& v : values) {
      auto read = files::Files().ReadBytesViaProvider(files::GetPath(v), files::GetFilename(v));
      if (read.error) return read.error;
      files::PackageDirEntry entry{files::GetFilename(v), "", read.record.Content};
      auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& x) { return x.Name == entry.Name; });
      if (same != entries.end()) {
        *same = std::move(entry);
      } else {
        entries.push_back(std::move(entry));
      }
    }
  } else if (command == "del") {
    for (const auto& v : values) {
      const std::string n = files::GetFilename(v);
      auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& x) { return x.Name == n; });
      if (same != entries.end()) entries.erase(same);
    }
  } else if (command == "tag") {
    p->SetMetadata(values[0], values[1]);
  } else if (Error err = p->SetFileMetadata(values[0], values[1], values[2])) {
    return err;
  }
  if (Error err = WritePackage(*p, folder, file)) return err;
  Say(e, "Updated " + file);
  return {};
}

}  // namespace ambrel::applesoft
