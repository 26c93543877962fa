// The shared records of files and reports. `FileRecord` is the unit of file
// content everywhere: every file provider returns and accepts it, the online
// service exchanges it as JSON and the network file cache stores it as BSON.
// `BugReport` (with `BugComment` and `BugAttachment`) is a bug or feature
// report, `RemoteInstance` a shared running machine listed by the service.
//
// The records are plain data; the only behaviour is the display names of
// `BugType` and `BugState` and the JSON/BSON forms in filerecord_codec.h
// (kept apart so this header stays light for the many files that include it).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ambrel::filerecord {

using Bytes = std::vector<std::uint8_t>;
// Microseconds since 1970, UTC: wide enough for the service's zero time
// (year 1) and for every time stamp a file can carry.
using Time = std::chrono::sys_time<std::chrono::microseconds>;

// A 12-byte object identifier of the service's store; all zero is "empty".
struct ObjectID {
  std::array<std::uint8_t, 12> bytes{};
  bool empty() const {
    for (auto b : bytes)
      if (b) return false;
    return true;
  }
  // 24 lower-case hexadecimal digits, or "" when empty.
  std::string Hex() const;
  bool operator==(const ObjectID&) const = default;
};

struct FileRecord {
  ObjectID ID;
  std::string FileName;
  std::string FilePath;
  std::vector<std::string> Categories;
  std::string Owner;
  bool UserCanWrite = false;
  Bytes Content;
  std::int64_t ContentSize = 0;
  std::int64_t Address = 0;
  std::int64_t Version = 0;
  std::array<std::uint8_t, 16> Checksum{};
  Time Created{};
  Time Modified{};
  std::string Creator;
  std::string Modifier;
  std::string Description;
  bool Locked = false;
  std::string LockUser;
  Time LockedTime{};
  std::string LocalPath;
  bool Directory = false;
  bool DirIsFile = false;
  bool Deleted = false;
  std::map<std::string, std::string> MetaData;
  std::int64_t PositionRead = 0;
  std::int64_t PositionWrite = 0;
  std::int64_t RecordSize = 0;

  bool operator==(const FileRecord&) const = default;
};

enum class BugType : int { Bug = 0, Feature = 1 };
enum class BugState : int {
  New = 0, Open = 1, Progress = 2, Waiting = 3, Retest = 4, Fixed = 5, Closed = 6
};

// Display names; values outside the tables give "Invalid".
std::string String(BugType t);
std::string String(BugState s);

struct BugComment {
  std::int64_t CommentId = 0;
  std::string User;
  std::string Content;
  Time Created{};
  bool operator==(const BugComment&) const = default;
};

struct BugAttachment {
  std::int64_t AttachmentId = 0;
  std::string Name;
  Bytes Content;
  Time Created{};
  bool operator==(const BugAttachment&) const = default;
};

struct BugReport {
  ObjectID ID;
  std::int64_t DefectID = 0;
  BugState State = BugState::New;
  BugType Type = BugType::Bug;
  std::string Summary;
  std::string Body;
  std::string Creator;
  Time Created{};
  std::string Filepath;
  std::string Filename;
  std::string Assigned;
  std::vector<BugComment> Comments;
  std::vector<BugAttachment> Attachments;
  bool operator==(const BugReport&) const = default;
};

struct RemoteInstance {
  std::string Host;
  std::int64_t Port = 0;
  std::string Owner;
  std::int64_t PID = 0;
  std::array<std::uint8_t, 16> CheckSum{};
  Bytes Freeze;
  std::string UUID;
  std::vector<std::string> ViewGroups;
  std::vector<std::string> UseGroups;
  std::vector<std::string> AdminGroups;
  bool operator==(const RemoteInstance&) const = default;
};

}  // namespace ambrel::filerecord
