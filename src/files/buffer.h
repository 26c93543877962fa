// BASIC DOS file buffers: data files opened the way Apple DOS text files
// work. Each open file is held whole in memory in one process-wide table;
// the file interface is touched only when a file is opened (read) and when
// a file that was written is closed (written back). The same table holds
// the transcript ("dribble") file that receives a copy of what is printed.
//
// Keys are folder + "/" + name exactly as the caller gives them. Every
// operation takes the table's lock, so the interpreters of all slots may
// use it at once; `With` gives the dialects' own commands (append, Logo's
// positions) the same lock. The write-back runs outside the lock.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "files/files.h"

namespace ambrel::files {

struct DOSOpenFile {
  FileRecord record;  // Content, RecordSize, Locked (write mode), PositionRead/Write
  std::string folder;
  std::string name;
};

class DOSFileTable {
 public:
  explicit DOSFileTable(FileSystem& fs) : fs_(fs) {}

  Error DOSOPEN(const std::string& folder, const std::string& name, int recordLength);
  Error DOSREAD(const std::string& folder, const std::string& name, int recordIndex);
  Error DOSWRITE(const std::string& folder, const std::string& name, int recordIndex);
  Error DOSPRINT(const std::string& folder, const std::string& name, const Bytes& data);
  // One field and its error: none when a separator ended it, "EOF" with
  // the bytes gathered so far at the end of the content.
  struct Field {
    Bytes bytes;
    Error error;
  };
  Field DOSINPUT(const std::string& folder, const std::string& name);
  // The next byte as it stands (line ends included), "EOF" past the end.
  Field DOSGET(const std::string& folder, const std::string& name);
  // Puts an open sequential file into write mode after its present content:
  // "FILE NOT OPEN" when it is not in the table, "FILE NOT SEQUENTIAL" for a
  // file opened with records.
  Error DOSAPPEND(const std::string& folder, const std::string& name);
  Error DOSCLOSE(const std::string& folder, const std::string& name);
  // Closes every open file; the first failure is returned, and the files
  // whose write-back failed stay open.
  Error DOSCLOSEALL();
  // The same, with every write-back failure in the order of the files.
  std::vector<Error> DOSCLOSEALLEach();
  Error DOSDRIBBLE(const std::string& folder, const std::string& name);
  Error DOSNODRIBBLE();
  Error DOSDRIBBLEDATA(const Bytes& data);

  // Runs fn on the table (the `DOSFiles` map) and the transcript key
  // (`DOSDribblePath`) under the lock.
  void With(const std::function<void(std::map<std::string, DOSOpenFile>&, std::string&)>& fn);

 private:
  Error PrintLocked(const std::string& key, const Bytes& data);
  // Writes a file open for writing back and only then forgets it: a file
  // whose write fails stays open with all it holds, and the failure is
  // returned.
  Error Close(const std::string& key);

  FileSystem& fs_;
  std::mutex mu_;
  std::map<std::string, DOSOpenFile> files_;
  std::string dribble_;
};

// The process's table over the process's file system.
DOSFileTable& DOSFiles();

}  // namespace ambrel::files
