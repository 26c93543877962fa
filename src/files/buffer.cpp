/*
 * Holds open BASIC files in memory and moves data between them and the file system. Opening reads
 * the whole file, DOSREAD, DOSWRITE or DOSAPPEND then chooses the mode and position, and input and
 * print work on the buffer until closing writes it back. A position of -1 marks the direction that
 * is switched off, and Locked means the file has been in write mode and must be written back. The
 * lock is released around file system calls, so the table is looked up again after them.
 */
#include "files/buffer.h"

#include <algorithm>
#include <vector>

#include "fmt/console.h"

namespace ambrel::files {
namespace {

std::string Key(const std::string& folder, const std::string& name) { return folder + "/" + name; }

}  // namespace

Error DOSFileTable::DOSOPEN(const std::string& folder, const std::string& name, int recordLength) {
  std::string key = Key(folder, name);
  {
    std::lock_guard lock(mu_);
    if (files_.count(key)) return Error("FILE ALREADY OPEN");
  }
  auto read = fs_.ReadBytesViaProvider(folder, name);
  DOSOpenFile f;
  // A failed read still opens the file, with empty content, which is how a new file is created.
  // DOSREAD later reports it as not found.
  if (read.error) {
    f.record.FilePath = folder;
    f.record.FileName = name;
  } else {
    f.record = std::move(read.record);
  }
  // Record length 0 means a sequential file, and negative lengths count as 0.
  f.record.RecordSize = recordLength < 0 ? 0 : recordLength;
  f.record.PositionRead = 0;
  f.record.PositionWrite = 0;
  f.record.Locked = false;
  f.folder = folder;
  f.name = name;
  std::lock_guard lock(mu_);
  // Checked again because another task may have opened the same file while the lock was free for
  // the read.
  if (files_.count(key)) return Error("FILE ALREADY OPEN");
  files_.emplace(key, std::move(f));
  return Error();
}

Error DOSFileTable::DOSREAD(const std::string& folder, const std::string& name, int recordIndex) {
  std::lock_guard lock(mu_);
  auto it = files_.find(Key(folder, name));
  if (it == files_.end()) return Error("FILE NOT OPEN");
  FileRecord& r = it->second.record;
  // An empty file is also dropped from the table, so it must be opened again before a DOSWRITE.
  if (r.Content.empty()) {
    files_.erase(it);
    return Error("FILE NOT FOUND");
  }
  if (recordIndex < 0) return Error("RANGE ERROR");
  if (r.RecordSize > 0) {
    // Record 3 of length 100 starts at byte 300. The product is taken in 64 bits so a large index
    // does not overflow an int.
    r.PositionRead = static_cast<std::int64_t>(recordIndex) * r.RecordSize;
    fmt::Printf("Seeking to offset %d\n", r.PositionRead);
  } else {
    r.PositionRead = 0;
  }
  // Printing is refused from here until the next DOSWRITE or DOSAPPEND. Locked keeps its value, so
  // data written earlier is still saved on closing.
  r.PositionWrite = -1;
  return Error();
}

Error DOSFileTable::DOSWRITE(const std::string& folder, const std::string& name, int recordIndex) {
  std::lock_guard lock(mu_);
  auto it = files_.find(Key(folder, name));
  if (it == files_.end()) return Error("FILE NOT OPEN");
  if (recordIndex < 0) return Error("RANGE ERROR");
  FileRecord& r = it->second.record;
  r.Locked = true;
  r.PositionRead = -1;
  if (r.RecordSize == 0) {
    // The old content stays for now; the first print cuts it off at this position.
    r.PositionWrite = 0;
    return Error();
  }
  r.PositionWrite = static_cast<std::int64_t>(recordIndex) * r.RecordSize;
  // The file must reach the end of the chosen record: record 3 of length 100 needs 400 bytes, so a
  // 250-byte file gains 150 zeros. A longer file keeps its size.
  std::size_t need = static_cast<std::size_t>((static_cast<std::int64_t>(recordIndex) + 1) * r.RecordSize);
  if (r.Content.size() < need) {
    fmt::Printf("Extend random access file %s to %d bytes\n", name, need);
    r.Content.resize(need, 0);
  }
  return Error();
}

// The caller must hold the lock, which is not taken here because DOSPRINT and DOSDRIBBLEDATA
// already have it.
Error DOSFileTable::PrintLocked(const std::string& key, const Bytes& data) {
  auto it = files_.find(key);
  if (it == files_.end()) return Error("FILE NOT OPEN");
  FileRecord& r = it->second.record;
  // Write mode with no write position (read mode was chosen after writing)
  // has no place to print at.
  if (!r.Locked || r.PositionWrite < 0) return Error("FILE NOT IN WRITE MODE");
  if (r.RecordSize > 0) {
    // What fits before the end of the file is written and the position
    // moves past it, as if the bytes had come one at a time: a line longer
    // than its record fills the file up to its end.
    const auto at = static_cast<std::size_t>(r.PositionWrite);
    const std::size_t room = at < r.Content.size() ? r.Content.size() - at : 0;
    // With 400 bytes of content and position 380, a 30-byte print stores 20 bytes, moves the
    // position to 400 and returns the error.
    const std::size_t fits = std::min(room, data.size());
    if (fits > 0) std::copy_n(data.begin(), fits, r.Content.begin() + static_cast<std::ptrdiff_t>(at));
    r.PositionWrite += static_cast<std::int64_t>(fits);
    return fits < data.size() ? Error("RECORD TOO LONG") : Error();
  }
  // After DOSWRITE the position is 0, so the first print drops all old content; after DOSAPPEND it
  // equals the size and nothing is cut.
  if (static_cast<std::size_t>(r.PositionWrite) < r.Content.size())
    r.Content.resize(static_cast<std::size_t>(r.PositionWrite));
  r.Content.insert(r.Content.end(), data.begin(), data.end());
  r.PositionWrite += static_cast<std::int64_t>(data.size());
  return Error();
}

Error DOSFileTable::DOSPRINT(const std::string& folder, const std::string& name, const Bytes& data) {
  std::lock_guard lock(mu_);
  return PrintLocked(Key(folder, name), data);
}

DOSFileTable::Field DOSFileTable::DOSINPUT(const std::string& folder, const std::string& name) {
  auto done = [](Bytes b, Error e) { return Field{std::move(b), std::move(e)}; };
  std::lock_guard lock(mu_);
  auto it = files_.find(Key(folder, name));
  if (it == files_.end()) return done({}, Error("FILE NOT OPEN"));
  FileRecord& r = it->second.record;
  Bytes field;
  // A file in write mode (read position -1) has nothing to read.
  if (r.PositionRead < 0) return done({}, Error("EOF"));
  for (;;) {
    if (static_cast<std::size_t>(r.PositionRead) >= r.Content.size()) return done(field, Error("EOF"));
    std::uint8_t c = r.Content[static_cast<std::size_t>(r.PositionRead)];
    ++r.PositionRead;
    // A line end with nothing gathered is skipped, so CR LF counts as one end and blank lines
    // yield no field.
    if (c == 13 || c == 10) {
      if (!field.empty()) return done(field, Error());
      continue;
    }
    // A comma ends even an empty field: "A,,B" followed by CR gives "A", then an empty field, then
    // "B".
    if (c == ',') return done(field, Error());
    field.push_back(c);
  }
}

DOSFileTable::Field DOSFileTable::DOSGET(const std::string& folder, const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = files_.find(Key(folder, name));
  if (it == files_.end()) return {{}, Error("FILE NOT OPEN")};
  FileRecord& r = it->second.record;
  if (r.PositionRead < 0 || static_cast<std::size_t>(r.PositionRead) >= r.Content.size())
    return {{}, Error("EOF")};
  return {{r.Content[static_cast<std::size_t>(r.PositionRead++)]}, Error()};
}

Error DOSFileTable::Close(const std::string& key) {
  DOSOpenFile f;
  {
    std::lock_guard lock(mu_);
    auto it = files_.find(key);
    // Closing a file that is not open counts as success.
    if (it == files_.end()) return Error();
    if (!it->second.record.Locked) {
      files_.erase(it);
      return Error();
    }
    // A copy is written and the entry stays in the table, so a failed write loses nothing.
    f = it->second;
  }
  if (Error err = fs_.WriteBytesViaProvider(f.folder, f.name, f.record.Content)) return err;
  std::lock_guard lock(mu_);
  // What another task printed meanwhile keeps the file open.
  auto it = files_.find(key);
  if (it != files_.end() && it->second.record.Content == f.record.Content) files_.erase(it);
  return Error();
}

Error DOSFileTable::DOSCLOSE(const std::string& folder, const std::string& name) {
  return Close(Key(folder, name));
}

Error DOSFileTable::DOSAPPEND(const std::string& folder, const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = files_.find(Key(folder, name));
  if (it == files_.end()) return Error("FILE NOT OPEN");
  FileRecord& r = it->second.record;
  if (r.RecordSize != 0) return Error("FILE NOT SEQUENTIAL");
  // Set even if nothing is printed afterwards, so closing writes the file back in either case.
  r.Locked = true;
  r.PositionRead = -1;
  r.PositionWrite = static_cast<std::int64_t>(r.Content.size());
  return Error();
}

std::vector<Error> DOSFileTable::DOSCLOSEALLEach() {
  std::vector<std::string> keys;
  {
    std::lock_guard lock(mu_);
    // The keys are collected first because Close takes the lock itself and erases entries, which
    // would upset a loop over the map.
    for (const auto& [key, f] : files_) keys.push_back(key);
  }
  std::vector<Error> failed;
  for (const auto& key : keys)
    if (Error err = Close(key)) failed.push_back(err);
  return failed;
}

Error DOSFileTable::DOSCLOSEALL() {
  std::vector<Error> failed = DOSCLOSEALLEach();
  return failed.empty() ? Error() : failed.front();
}

Error DOSFileTable::DOSDRIBBLE(const std::string& folder, const std::string& name) {
  if (auto err = DOSOPEN(folder, name, 0); err) return err;
  std::lock_guard lock(mu_);
  dribble_ = Key(folder, name);
  auto it = files_.find(dribble_);
  // Looked up anew because the lock was free between the open and this point, and another task may
  // have closed the file.
  if (it != files_.end()) {
    it->second.record.Locked = true;
    // A transcript starts over: the first data printed replaces what the file held before.
    it->second.record.PositionWrite = 0;
  }
  return Error();
}

Error DOSFileTable::DOSDRIBBLEDATA(const Bytes& data) {
  std::lock_guard lock(mu_);
  if (dribble_.empty()) return Error();
  return PrintLocked(dribble_, data);
}

Error DOSFileTable::DOSNODRIBBLE() {
  std::string key;
  {
    std::lock_guard lock(mu_);
    // Taking the key out first stops the transcript at once, even if the write-back then fails and
    // the file stays open.
    key.swap(dribble_);
  }
  if (key.empty()) return Error();
  return Close(key);
}

void DOSFileTable::With(const std::function<void(std::map<std::string, DOSOpenFile>&, std::string&)>& fn) {
  std::lock_guard lock(mu_);
  // The function runs with the lock held, and the mutex is not recursive, so it must not call
  // other methods of this table.
  fn(files_, dribble_);
}

DOSFileTable& DOSFiles() {
  static DOSFileTable table(Files());
  return table;
}

}  // namespace ambrel::files
