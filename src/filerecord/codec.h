// The JSON and BSON forms of the shared records.
//
// JSON (the service's file answers, report and instance lists): the keys of
// `FileRecord` are "ID", "filename", "path", "content", "size", "address",
// "Version", "description", "dir" and "deleted" (its other fields never
// appear); the other records use their field names. Bytes are standard
// Base64, times RFC 3339 in UTC with only the fractional digits that are
// not zero, the identifier 24 lower-case hex digits or "". Reading leaves
// absent keys unchanged and ignores unknown ones; a bad identifier fails
// with "invalid ObjectId in JSON: " and the text, after every other key has
// been read.
//
// BSON (the network file cache, report requests): "_id" for a non-empty
// identifier, every other field under its lower-case name; integers as
// 32-bit when they fit (`DefectID` always 64-bit), bytes as binary subtype
// 0, times as UTC date-times. Reading empties the record first.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filerecord/filerecord.h"
#include "utils/error.h"

namespace ambrel::filerecord {

std::string ToJSON(const FileRecord& r);
Error FromJSON(std::string_view text, FileRecord& r);
std::string ToJSON(const std::vector<BugReport>& reports);
Error FromJSON(std::string_view text, std::vector<BugReport>& reports);
std::string ToJSON(const std::vector<RemoteInstance>& instances);
Error FromJSON(std::string_view text, std::vector<RemoteInstance>& instances);

Bytes ToBSON(const FileRecord& r);
Error FromBSON(std::span<const std::uint8_t> data, FileRecord& r);
Bytes ToBSON(const BugReport& r);
Error FromBSON(std::span<const std::uint8_t> data, BugReport& r);

// Helpers shared by the forms, exposed for their tests.
std::string Base64(std::span<const std::uint8_t> data);
Result<Bytes> FromBase64(std::string_view text);
std::string RFC3339(Time t);
Result<Time> ParseRFC3339(std::string_view text);

}  // namespace ambrel::filerecord
