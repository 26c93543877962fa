/*
 * Translates file records, bug reports and remote instances to and from JSON, and the first two
 * also to and from BSON. Writers build a whole document and return it; readers go through the keys
 * with small helpers that pass over values of the wrong type. A number out of range does not stop
 * a reader: the first such error is kept and returned once the rest is read, so the target is
 * filled even then. Reading one file record from JSON updates it in place, whereas reading BSON
 * starts from a fresh record. Key names must agree between each writer and its reader.
 */
#include "filerecord/codec.h"
#include "utils/json.h"

#include <bson/bson.h>

#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace ambrel::filerecord {
namespace {

using nlohmann::json;
using namespace std::chrono;

// A symbol's position is its 6-bit value: Base64 indexes the table and FromBase64 searches it.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for anything but a hex digit, because 0 is a valid result.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Null and the empty string give the empty id; otherwise 24 hex digits are needed, either bare or
// inside an object under "$oid". On an error id keeps its old value, since the digits are first
// decoded into a local.
Error ReadObjectID(const json& v, ObjectID& id) {
  if (v.is_null()) {
    id = ObjectID{};
    return Error();
  }
  // The contains check has to come first: indexing a const JSON object with a missing key is
  // undefined.
  if (v.is_object() && v.contains("$oid")) return ReadObjectID(v["$oid"], id);
  // A value that is not a string is turned into its JSON text so that the error can show it.
  std::string text = v.is_string() ? v.get<std::string>() : v.dump();
  if (v.is_string() && text.empty()) {
    id = ObjectID{};
    return Error();
  }
  if (v.is_string() && text.size() == 24) {
    ObjectID out;
    bool ok = true;
    for (int i = 0; i < 12 && ok; ++i) {
      // Two digits make a byte: "1f" gives 1 * 16 + 15 = 31.
      int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
      if (hi < 0 || lo < 0) ok = false;
      else out.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    if (ok) {
      id = out;
      return Error();
    }
  }
  return Error("invalid ObjectId in JSON: " + text);
}

// Neither a value of another type nor broken Base64 is an error here; both read as no bytes.
Bytes ReadBytesField(const json& v) {
  if (!v.is_string()) return {};
  auto b = FromBase64(v.get<std::string>());
  return b ? *b : Bytes{};
}

Error OutOfRange(const char* form, std::string_view key) {
  return Error(std::string(form) + ": the number \"" + std::string(key) + "\" is out of range");
}

// Reads a number that fits T; one that does not leaves out as it was and
// is an error (the first such error of a record is the one returned).
template <class T>
void ReadNumber(const json& o, const char* key, T& out, Error& err) {
  // A missing key or a value that is not a number is passed over silently; only a number that does
  // not fit counts as an error.
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return;
  if (auto v = utils::JSONWhole<T>(*it)) out = *v;
  else if (!err) err = OutOfRange("invalid JSON", key);
}
// As in ReadBool and ReadTime, a missing key or another type leaves out untouched, so the caller's
// earlier value or default survives.
void ReadText(const json& o, const char* key, std::string& out) {
  if (auto it = o.find(key); it != o.end() && it->is_string()) out = it->get<std::string>();
}
void ReadBool(const json& o, const char* key, bool& out) {
  if (auto it = o.find(key); it != o.end() && it->is_boolean()) out = it->get<bool>();
}
void ReadTime(const json& o, const char* key, Time& out) {
  if (auto it = o.find(key); it != o.end() && it->is_string())
    if (auto t = ParseRFC3339(it->get<std::string>())) out = *t;
}
// Unlike the single-value readers, a key that is present replaces the old list even when its value
// is no array. Elements that are not strings are dropped: ["a", 1, "b"] gives "a" and "b".
void ReadTexts(const json& o, const char* key, std::vector<std::string>& out) {
  auto it = o.find(key);
  if (it == o.end()) return;
  out.clear();
  if (it->is_array())
    for (const auto& v : *it)
      if (v.is_string()) out.push_back(v.get<std::string>());
}

// Reads a JSON list of records: null is the empty list, anything else that
// is not an array is invalid; each element that is an object goes to each.
template <class Each>
Error ReadList(std::string_view text, Each each) {
  // The whole text is parsed before the first record is handed on, so a syntax error near the end
  // yields no records at all.
  auto parsed = utils::ParseOutsideJSON<json>(text);
  if (!parsed) return Error("invalid JSON");
  json a = std::move(*parsed);
  if (a.is_null()) return Error();
  if (!a.is_array()) return Error("invalid JSON");
  for (const auto& o : a)
    if (o.is_object()) each(o);
  return Error();
}

// Text read from disks and old records need not be UTF-8: bytes that are
// not are written as U+FFFD instead of failing the whole answer.
std::string Dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

json ReportToJSON(const BugReport& r) {
  // Both start as arrays, so a report without comments is written with [] and not null.
  json comments = json::array(), attachments = json::array();
  for (const auto& c : r.Comments)
    comments.push_back({{"CommentId", c.CommentId}, {"User", c.User}, {"Content", c.Content},
                        {"Created", RFC3339(c.Created)}});
  for (const auto& a : r.Attachments)
    attachments.push_back({{"AttachmentId", a.AttachmentId}, {"Name", a.Name},
                           {"Content", Base64(a.Content)}, {"Created", RFC3339(a.Created)}});
  return {{"ID", r.ID.Hex()},           {"DefectID", r.DefectID},
          {"State", static_cast<int>(r.State)}, {"Type", static_cast<int>(r.Type)},
          {"Summary", r.Summary},       {"Body", r.Body},
          {"Creator", r.Creator},       {"Created", RFC3339(r.Created)},
          {"Filepath", r.Filepath},     {"Filename", r.Filename},
          {"Assigned", r.Assigned},     {"Comments", comments},
          {"Attachments", attachments}};
}

// Lays the keys found over r and leaves the other fields as they were. It reads to the end even
// after an error; a bad ID takes precedence over a number out of range.
Error ReportFromJSON(const json& o, BugReport& r) {
  Error idErr, err;
  if (auto it = o.find("ID"); it != o.end()) idErr = ReadObjectID(*it, r.ID);
  ReadNumber(o, "DefectID", r.DefectID, err);
  // The enums are read through ints that start from the current values, so a missing or oversized
  // number keeps the old state and type.
  int state = static_cast<int>(r.State), type = static_cast<int>(r.Type);
  ReadNumber(o, "State", state, err);
  ReadNumber(o, "Type", type, err);
  r.State = static_cast<BugState>(state);
  r.Type = static_cast<BugType>(type);
  ReadText(o, "Summary", r.Summary);
  ReadText(o, "Body", r.Body);
  ReadText(o, "Creator", r.Creator);
  ReadTime(o, "Created", r.Created);
  ReadText(o, "Filepath", r.Filepath);
  ReadText(o, "Filename", r.Filename);
  ReadText(o, "Assigned", r.Assigned);
  if (auto it = o.find("Comments"); it != o.end()) {
    // The presence of the key is enough to drop the old comments; a null then leaves the list
    // empty. Attachments below follow the same rule.
    r.Comments.clear();
    if (it->is_array())
      for (const auto& c : *it) {
        // Entries that are not objects are skipped, while an object with missing keys still
        // becomes a comment with default fields.
        if (!c.is_object()) continue;
        BugComment bc;
        ReadNumber(c, "CommentId", bc.CommentId, err);
        ReadText(c, "User", bc.User);
        ReadText(c, "Content", bc.Content);
        ReadTime(c, "Created", bc.Created);
        r.Comments.push_back(std::move(bc));
      }
  }
  if (auto it = o.find("Attachments"); it != o.end()) {
    r.Attachments.clear();
    if (it->is_array())
      for (const auto& a : *it) {
        if (!a.is_object()) continue;
        BugAttachment ba;
        ReadNumber(a, "AttachmentId", ba.AttachmentId, err);
        ReadText(a, "Name", ba.Name);
        if (auto c = a.find("Content"); c != a.end()) ba.Content = ReadBytesField(*c);
        ReadTime(a, "Created", ba.Created);
        r.Attachments.push_back(std::move(ba));
      }
  }
  return idErr ? idErr : err;
}

// ---- BSON helpers ----

void AppendInt(bson_t* doc, const char* key, std::int64_t v) {
  // Uses the narrower BSON type when the value fits: 2147483647 is stored in 32 bits, 2147483648
  // in 64. Readers therefore have to accept both, which IterNumber does.
  if (v >= INT32_MIN && v <= INT32_MAX) bson_append_int32(doc, key, -1, static_cast<std::int32_t>(v));
  else bson_append_int64(doc, key, -1, v);
}
void AppendText(bson_t* doc, const char* key, const std::string& s) {
  // The -1 lets libbson measure the key, but the text's length is given, so a zero byte inside the
  // text does not end it.
  bson_append_utf8(doc, key, -1, s.data(), static_cast<int>(s.size()));
}
void AppendBinary(bson_t* doc, const char* key, const std::uint8_t* data, std::size_t n) {
  bson_append_binary(doc, key, -1, BSON_SUBTYPE_BINARY, data, static_cast<std::uint32_t>(n));
}
void AppendTime(bson_t* doc, const char* key, Time t) {
  // BSON dates have milliseconds, so finer digits are lost: 1.234567 s is stored as 1234 ms. The
  // JSON form keeps the microseconds.
  bson_append_date_time(doc, key, -1, duration_cast<milliseconds>(t.time_since_epoch()).count());
}
void AppendOID(bson_t* doc, const ObjectID& id) {
  // An empty id writes no "_id" key, and a document without that key decodes to a fresh record's
  // id.
  if (id.empty()) return;
  bson_oid_t oid;
  std::memcpy(oid.bytes, id.bytes.data(), 12);
  bson_append_oid(doc, "_id", -1, &oid);
}
// Takes over doc: the bytes are copied out before the document is destroyed, and the caller must
// not use it afterwards.
Bytes Finish(bson_t* doc) {
  Bytes out(bson_get_data(doc), bson_get_data(doc) + doc->len);
  bson_destroy(doc);
  return out;
}

// A BSON number that fits T; one that does not reads as 0 and is an error.
template <class T>
T IterNumber(const bson_iter_t* it, Error& err) {
  std::optional<T> v;
  // The stored width depends on the value and not on the field, so the type is taken from the
  // document and the range is checked against T. A value that is not a number reads as 0 without
  // an error.
  switch (bson_iter_type(it)) {
    case BSON_TYPE_INT32: v = utils::WholeInRange<T>(std::int64_t{bson_iter_int32(it)}); break;
    case BSON_TYPE_INT64: v = utils::WholeInRange<T>(std::int64_t{bson_iter_int64(it)}); break;
    case BSON_TYPE_DOUBLE: v = utils::WholeInRange<T>(bson_iter_double(it)); break;
    default: return 0;
  }
  if (!v && !err) err = OutOfRange("invalid BSON document", bson_iter_key(it));
  return v.value_or(0);
}
std::int64_t IterInt(const bson_iter_t* it, Error& err) { return IterNumber<std::int64_t>(it, err); }
std::string IterText(const bson_iter_t* it) {
  if (bson_iter_type(it) != BSON_TYPE_UTF8) return "";
  std::uint32_t n = 0;
  // The length comes from the document, so zero bytes inside the text are kept.
  const char* s = bson_iter_utf8(it, &n);
  return std::string(s, n);
}
Bytes IterBinary(const bson_iter_t* it) {
  if (bson_iter_type(it) != BSON_TYPE_BINARY) return {};
  bson_subtype_t sub;
  std::uint32_t n = 0;
  const std::uint8_t* data = nullptr;
  // data is set to point into the document itself; the copy below lets the result outlive it.
  bson_iter_binary(it, &sub, &n, &data);
  return Bytes(data, data + n);
}
// Dates are milliseconds in BSON and microseconds here: a date beyond what
// a Time holds (some 292,000 years) reads as the zero time and is an error.
Time IterTime(const bson_iter_t* it, Error& err) {
  if (bson_iter_type(it) != BSON_TYPE_DATE_TIME) return Time{};
  std::int64_t ms = bson_iter_date_time(it);
  // Turning milliseconds into microseconds multiplies by 1000. The limit is 9223372036854775 ms,
  // the largest count for which that product still fits 64 bits.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
  if (ms > limit || ms < -limit) {
    if (!err) err = OutOfRange("invalid BSON document", bson_iter_key(it));
    return Time{};
  }
  return Time{milliseconds(ms)};
}
bool IterBool(const bson_iter_t* it) {
  // Only a true BSON boolean counts; the number 1 reads as false.
  return bson_iter_type(it) == BSON_TYPE_BOOL && bson_iter_bool(it);
}
void Fixed16(const Bytes& b, std::array<std::uint8_t, 16>& out) {
  // Shorter input is filled up with zeros, and longer input is cut after 16 bytes.
  out = {};
  for (std::size_t i = 0; i < b.size() && i < 16; ++i) out[i] = b[i];
}

}  // namespace

std::string Base64(std::span<const std::uint8_t> data) {
  std::string out;
  std::size_t i = 0;
  // Three bytes form 24 bits, written as four symbols of 6 bits: 4D 61 6E gives "TWFu", the first
  // symbol being 0x4D >> 2 = 19, 'T'. Adding to i, rather than subtracting from the unsigned size,
  // keeps the test right for empty input.
  for (; i + 2 < data.size(); i += 3) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // One or two bytes may be left. They are placed at the top of the 24 bits and padded to four
  // symbols: 4D gives "TQ==", and 4D 61 gives "TWE=".
  if (data.size() - i == 1) {
    std::uint32_t v = data[i] << 16;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += "==";
  } else if (data.size() - i == 2) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Accepts padded Base64 only: line breaks, spaces and unpadded text are errors. Empty text gives
// no bytes.
Result<Bytes> FromBase64(std::string_view text) {
  Bytes out;
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t pad = 0;
  for (char c : text) {
    if (c == '=') {
      ++pad;
      continue;
    }
    // Padding may stand only at the end, so a symbol after a '=' is refused.
    if (pad) return Error("illegal base64 data");
    const char* p = std::strchr(kB64, c);
    // strchr also finds the table's closing zero, so a zero character needs its own test.
    if (!p || !c) return Error("illegal base64 data");
    acc = (acc << 6) | static_cast<std::uint32_t>(p - kB64);
    bits += 6;
    // bits counts the bits not yet written. Over four symbols it goes 6, 12 to 4, 10 to 2, 8 to 0,
    // with a byte written at each drop. Older bits higher up in acc vanish in the cast.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  // "TQ==" brings 12 bits: one byte is written and the last 4 bits are dropped. "TQ" alone fails
  // on its length.
  if (pad > 2 || (text.size() % 4) != 0) return Error("illegal base64 data");
  return out;
}

std::string RFC3339(Time t) {
  // floor rounds towards the past, so the time of day is never negative, even before 1970: one
  // microsecond before the epoch is 23:59:59.999999 on 1969-12-31.
  auto day = floor<days>(t);
  year_month_day ymd{day};
  auto tod = t - day;
  auto h = duration_cast<hours>(tod);
  auto m = duration_cast<minutes>(tod - h);
  auto s = duration_cast<seconds>(tod - h - m);
  auto us = duration_cast<microseconds>(tod - h - m - s).count();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02lld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(h.count()), static_cast<int>(m.count()),
                static_cast<long long>(s.count()));
  std::string out = buf;
  // Whole seconds get no fraction, and others lose their trailing zeros: 500000 is written as
  // ".5". As us is not zero, a digit is left to stop the trimming before the dot.
  if (us) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(us));
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + "Z";
}

// Reads a date and time with an optional fraction and a required zone, and returns the moment in
// UTC. Whatever does not match is an error that repeats the text.
Result<Time> ParseRFC3339(std::string_view text) {
  int Y, M, D, h, m, s;
  std::string str(text);
  int used = 0;
  // The widths in the format are only maximums, so a one-digit month would pass. Requiring 19
  // characters used forces every field to its full width.
  if (std::sscanf(str.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &Y, &M, &D, &h, &m, &s, &used) != 6 || used != 19)
    return Error("invalid time: " + str);
  std::size_t i = 19;
  std::int64_t us = 0;
  if (i < str.size() && str[i] == '.') {
    ++i;
    int digits = 0;
    while (i < str.size() && std::isdigit(static_cast<unsigned char>(str[i]))) {
      // Digits past the sixth are dropped without rounding: ".1234567" gives 123456. The loop
      // below scales short fractions, so ".5" becomes 500000.
      if (digits < 6) us = us * 10 + (str[i] - '0');
      ++digits;
      ++i;
    }
    for (; digits < 6; ++digits) us *= 10;
  }
  std::int64_t offset = 0;
  if (i < str.size() && (str[i] == 'Z' || str[i] == 'z')) {
    ++i;
  } else if (i + 6 == str.size() && (str[i] == '+' || str[i] == '-')) {
    int oh = 0, om = 0;
    if (std::sscanf(str.c_str() + i + 1, "%2d:%2d", &oh, &om) != 2) return Error("invalid time: " + str);
    // The offset is in seconds, so "-05:30" gives -19800.
    offset = (oh * 60 + om) * 60 * (str[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return Error("invalid time: " + str);
  }
  // Refuses text left over after the zone, such as "Zx".
  if (i != str.size()) return Error("invalid time: " + str);
  year_month_day ymd{year{Y}, month{static_cast<unsigned>(M)}, day{static_cast<unsigned>(D)}};
  // ok() refuses dates that do not exist, such as 30 February. Second 60 is let through for leap
  // seconds and comes out as the first second of the next minute.
  if (!ymd.ok() || h > 23 || m > 59 || s > 60) return Error("invalid time: " + str);
  // The offset is subtracted because local time runs ahead of UTC by it: 12:00 at +02:00 is 10:00
  // UTC.
  Time t = time_point_cast<microseconds>(sys_days{ymd}) + hours(h) + minutes(m) + seconds(s) +
           microseconds(us) - seconds(offset);
  return t;
}

// Carries only part of a record; the owner, the checksum and the times, among others, go into the
// BSON form alone. The size is taken from the content, not from ContentSize.
std::string ToJSON(const FileRecord& r) {
  json o = {{"ID", r.ID.Hex()},         {"filename", r.FileName},
            {"path", r.FilePath},       {"content", Base64(r.Content)},
            {"size", static_cast<std::int64_t>(r.Content.size())},
            {"address", r.Address},     {"Version", r.Version},
            {"description", r.Description}, {"dir", r.Directory},
            {"deleted", r.Deleted}};
  return Dump(o);
}

Error FromJSON(std::string_view text, FileRecord& r) {
  // Text that does not parse becomes null here, so the object test below refuses it together with
  // lists and plain values.
  json o = utils::ParseOutsideJSON<json>(text).value_or(json());
  if (!o.is_object()) return Error("invalid JSON");
  Error idErr, err;
  if (auto it = o.find("ID"); it != o.end()) idErr = ReadObjectID(*it, r.ID);
  ReadText(o, "filename", r.FileName);
  ReadText(o, "path", r.FilePath);
  // A content key that holds no valid Base64 string empties the content; a missing key keeps it.
  if (auto it = o.find("content"); it != o.end()) r.Content = ReadBytesField(*it);
  ReadNumber(o, "size", r.ContentSize, err);
  ReadNumber(o, "address", r.Address, err);
  ReadNumber(o, "Version", r.Version, err);
  ReadText(o, "description", r.Description);
  ReadBool(o, "dir", r.Directory);
  ReadBool(o, "deleted", r.Deleted);
  return idErr ? idErr : err;
}

std::string ToJSON(const std::vector<BugReport>& reports) {
  json a = json::array();
  for (const auto& r : reports) a.push_back(ReportToJSON(r));
  return Dump(a);
}

Error FromJSON(std::string_view text, std::vector<BugReport>& reports) {
  // Cleared before parsing, so invalid text leaves an empty list and not the old reports.
  reports.clear();
  Error first;
  auto err = ReadList(text, [&](const json& o) {
    BugReport r;
    // A report with a bad field is still added with what could be read; only the first error in
    // the list is returned.
    if (auto e = ReportFromJSON(o, r); e && !first) first = e;
    reports.push_back(std::move(r));
  });
  return err ? err : first;
}

std::string ToJSON(const std::vector<RemoteInstance>& instances) {
  json a = json::array();
  for (const auto& r : instances) {
    // The checksum is written as a list of numbers, one for each byte, while Freeze is Base64
    // text; the reader below expects the same split.
    json sum = json::array();
    for (auto b : r.CheckSum) sum.push_back(b);
    a.push_back({{"Host", r.Host}, {"Port", r.Port}, {"Owner", r.Owner}, {"PID", r.PID},
                 {"CheckSum", sum}, {"Freeze", Base64(r.Freeze)}, {"UUID", r.UUID},
                 {"ViewGroups", r.ViewGroups}, {"UseGroups", r.UseGroups},
                 {"AdminGroups", r.AdminGroups}});
  }
  return Dump(a);
}

Error FromJSON(std::string_view text, std::vector<RemoteInstance>& instances) {
  instances.clear();
  Error first;
  auto err = ReadList(text, [&](const json& o) {
    RemoteInstance r;
    ReadText(o, "Host", r.Host);
    // first is shared by all instances, and ReadNumber sets it only while it is empty, so the
    // earliest error in the list wins.
    ReadNumber(o, "Port", r.Port, first);
    ReadText(o, "Owner", r.Owner);
    ReadNumber(o, "PID", r.PID, first);
    // Elements past the sixteenth are ignored, and a position without a usable integer keeps its
    // default.
    if (auto it = o.find("CheckSum"); it != o.end() && it->is_array())
      for (std::size_t i = 0; i < it->size() && i < 16; ++i)
        if (auto b = (*it)[i].is_number_integer() ? utils::JSONWhole<int>((*it)[i]) : std::nullopt)
          r.CheckSum[i] = static_cast<std::uint8_t>(*b);
    if (auto it = o.find("Freeze"); it != o.end()) r.Freeze = ReadBytesField(*it);
    ReadText(o, "UUID", r.UUID);
    ReadTexts(o, "ViewGroups", r.ViewGroups);
    ReadTexts(o, "UseGroups", r.UseGroups);
    ReadTexts(o, "AdminGroups", r.AdminGroups);
    instances.push_back(std::move(r));
  });
  return err ? err : first;
}

Bytes ToBSON(const FileRecord& r) {
  bson_t* doc = bson_new();
  AppendOID(doc, r.ID);
  AppendText(doc, "filename", r.FileName);
  AppendText(doc, "filepath", r.FilePath);
  bson_t arr;
  // A BSON array is a document whose keys are "0", "1" and so on. Until the matching end call,
  // only arr may be appended to, not doc.
  bson_append_array_begin(doc, "categories", -1, &arr);
  for (std::size_t i = 0; i < r.Categories.size(); ++i)
    AppendText(&arr, std::to_string(i).c_str(), r.Categories[i]);
  bson_append_array_end(doc, &arr);
  AppendText(doc, "owner", r.Owner);
  bson_append_bool(doc, "usercanwrite", -1, r.UserCanWrite);
  AppendBinary(doc, "content", r.Content.data(), r.Content.size());
  // Derived from the content, so a stale ContentSize in the record is never stored.
  AppendInt(doc, "contentsize", static_cast<std::int64_t>(r.Content.size()));
  AppendInt(doc, "address", r.Address);
  AppendInt(doc, "version", r.Version);
  AppendBinary(doc, "checksum", r.Checksum.data(), r.Checksum.size());
  AppendTime(doc, "created", r.Created);
  AppendTime(doc, "modified", r.Modified);
  AppendText(doc, "creator", r.Creator);
  AppendText(doc, "modifier", r.Modifier);
  AppendText(doc, "description", r.Description);
  bson_append_bool(doc, "locked", -1, r.Locked);
  AppendText(doc, "lockuser", r.LockUser);
  AppendTime(doc, "lockedtime", r.LockedTime);
  AppendText(doc, "localpath", r.LocalPath);
  bson_append_bool(doc, "directory", -1, r.Directory);
  bson_append_bool(doc, "dirisfile", -1, r.DirIsFile);
  bson_append_bool(doc, "deleted", -1, r.Deleted);
  bson_t meta;
  bson_append_document_begin(doc, "metadata", -1, &meta);
  // The map's own keys become keys of the nested document, which is why FromBSON takes them as
  // they come.
  for (const auto& [k, v] : r.MetaData) AppendText(&meta, k.c_str(), v);
  bson_append_document_end(doc, &meta);
  AppendInt(doc, "positionread", r.PositionRead);
  AppendInt(doc, "positionwrite", r.PositionWrite);
  AppendInt(doc, "recordsize", r.RecordSize);
  return Finish(doc);
}

// Checks the document and starts an iterator over its keys. A buffer
// shorter than a document's length and closing zero never reaches libbson,
// which takes no empty buffer.
static bool OpenBSON(std::span<const std::uint8_t> data, bson_t& doc, bson_iter_t& it) {
  // Five bytes are the four of the length and the closing zero. bson_init_static copies nothing,
  // so data has to outlive doc and the iterator. Each step relies on the one before it, and the &&
  // chain stops at the first failure.
  return data.size() >= 5 && bson_init_static(&doc, data.data(), data.size()) &&
         bson_validate(&doc, BSON_VALIDATE_NONE, nullptr) && bson_iter_init(&it, &doc);
}

// Decodes a document into a fresh record: the record's "_id" is read here,
// every other key goes to `field` with the iterator on its value.
template <class R, class F>
static Error DecodeBSON(std::span<const std::uint8_t> data, R& r, F&& field) {
  // Reset before any check, so a refused document leaves a default record and not the previous
  // contents.
  r = R{};
  bson_t doc;
  bson_iter_t it;
  if (data.empty()) return Error("empty BSON document");
  if (!OpenBSON(data, doc, it)) return Error("invalid BSON document");
  Error err;
  while (bson_iter_next(&it)) {
    // An "_id" of another type goes on to field, where neither caller has a branch for it, and the
    // record's id stays empty.
    const std::string key = bson_iter_key(&it);
    if (key == "_id" && BSON_ITER_HOLDS_OID(&it))
      std::memcpy(r.ID.bytes.data(), bson_iter_oid(&it)->bytes, 12);
    else
      field(key, it, err);
  }
  return err;
}

Error FromBSON(std::span<const std::uint8_t> data, FileRecord& r) {
  // The callback runs once for each key, in the document's order. Unknown keys fall through all
  // branches unread, and fields without a key keep the defaults of the fresh record.
  return DecodeBSON(data, r, [&r](const std::string& key, bson_iter_t& it, Error& err) {
    if (key == "filename") r.FileName = IterText(&it);
    else if (key == "filepath") r.FilePath = IterText(&it);
    else if (key == "categories" && BSON_ITER_HOLDS_ARRAY(&it)) {
      bson_iter_t sub;
      // An element that is not text is added as an empty string, so the others keep their
      // positions.
      if (bson_iter_recurse(&it, &sub))
        while (bson_iter_next(&sub)) r.Categories.push_back(IterText(&sub));
    } else if (key == "owner") r.Owner = IterText(&it);
    else if (key == "usercanwrite") r.UserCanWrite = IterBool(&it);
    else if (key == "content") r.Content = IterBinary(&it);
    else if (key == "contentsize") r.ContentSize = IterInt(&it, err);
    else if (key == "address") r.Address = IterInt(&it, err);
    else if (key == "version") r.Version = IterInt(&it, err);
    else if (key == "checksum") Fixed16(IterBinary(&it), r.Checksum);
    else if (key == "created") r.Created = IterTime(&it, err);
    else if (key == "modified") r.Modified = IterTime(&it, err);
    else if (key == "creator") r.Creator = IterText(&it);
    else if (key == "modifier") r.Modifier = IterText(&it);
    else if (key == "description") r.Description = IterText(&it);
    else if (key == "locked") r.Locked = IterBool(&it);
    else if (key == "lockuser") r.LockUser = IterText(&it);
    else if (key == "lockedtime") r.LockedTime = IterTime(&it, err);
    else if (key == "localpath") r.LocalPath = IterText(&it);
    else if (key == "directory") r.Directory = IterBool(&it);
    else if (key == "dirisfile") r.DirIsFile = IterBool(&it);
    else if (key == "deleted") r.Deleted = IterBool(&it);
    else if (key == "metadata" && BSON_ITER_HOLDS_DOCUMENT(&it)) {
      bson_iter_t sub;
      // If a key occurs twice, the later value replaces the earlier one.
      if (bson_iter_recurse(&it, &sub))
        while (bson_iter_next(&sub)) r.MetaData[bson_iter_key(&sub)] = IterText(&sub);
    } else if (key == "positionread") r.PositionRead = IterInt(&it, err);
    else if (key == "positionwrite") r.PositionWrite = IterInt(&it, err);
    else if (key == "recordsize") r.RecordSize = IterInt(&it, err);
  });
}

Bytes ToBSON(const BugReport& r) {
  bson_t* doc = bson_new();
  AppendOID(doc, r.ID);
  // Stored in 64 bits whatever its size, unlike the numbers written through AppendInt; the reader
  // takes either width.
  bson_append_int64(doc, "defectid", -1, r.DefectID);
  AppendInt(doc, "state", static_cast<int>(r.State));
  AppendInt(doc, "type", static_cast<int>(r.Type));
  AppendText(doc, "summary", r.Summary);
  AppendText(doc, "body", r.Body);
  AppendText(doc, "creator", r.Creator);
  AppendTime(doc, "created", r.Created);
  AppendText(doc, "filepath", r.Filepath);
  AppendText(doc, "filename", r.Filename);
  AppendText(doc, "assigned", r.Assigned);
  bson_t arr;
  bson_append_array_begin(doc, "comments", -1, &arr);
  for (std::size_t i = 0; i < r.Comments.size(); ++i) {
    const auto& c = r.Comments[i];
    bson_t sub;
    // Documents nest strictly: sub has to be ended before arr gets its next element, and arr
    // before doc gets another key. The same arr variable then serves the attachments.
    bson_append_document_begin(&arr, std::to_string(i).c_str(), -1, &sub);
    AppendInt(&sub, "commentid", c.CommentId);
    AppendText(&sub, "user", c.User);
    AppendText(&sub, "content", c.Content);
    AppendTime(&sub, "created", c.Created);
    bson_append_document_end(&arr, &sub);
  }
  bson_append_array_end(doc, &arr);
  bson_append_array_begin(doc, "attachments", -1, &arr);
  for (std::size_t i = 0; i < r.Attachments.size(); ++i) {
    const auto& a = r.Attachments[i];
    bson_t sub;
    bson_append_document_begin(&arr, std::to_string(i).c_str(), -1, &sub);
    AppendInt(&sub, "attachmentid", a.AttachmentId);
    AppendText(&sub, "name", a.Name);
    AppendBinary(&sub, "content", a.Content.data(), a.Content.size());
    AppendTime(&sub, "created", a.Created);
    bson_append_document_end(&arr, &sub);
  }
  bson_append_array_end(doc, &arr);
  return Finish(doc);
}

Error FromBSON(std::span<const std::uint8_t> data, BugReport& r) {
  return DecodeBSON(data, r, [&r](const std::string& key, bson_iter_t& it, Error& err) {
    if (key == "defectid") r.DefectID = IterInt(&it, err);
    else if (key == "state") r.State = static_cast<BugState>(IterNumber<int>(&it, err));
    else if (key == "type") r.Type = static_cast<BugType>(IterNumber<int>(&it, err));
    else if (key == "summary") r.Summary = IterText(&it);
    else if (key == "body") r.Body = IterText(&it);
    else if (key == "creator") r.Creator = IterText(&it);
    else if (key == "created") r.Created = IterTime(&it, err);
    else if (key == "filepath") r.Filepath = IterText(&it);
    else if (key == "filename") r.Filename = IterText(&it);
    else if (key == "assigned") r.Assigned = IterText(&it);
    else if ((key == "comments" || key == "attachments") && BSON_ITER_HOLDS_ARRAY(&it)) {
      bson_iter_t arr;
      // Leaves only the handling of this key; DecodeBSON goes on with the next one.
      if (!bson_iter_recurse(&it, &arr)) return;
      while (bson_iter_next(&arr)) {
        bson_iter_t f;
        // Elements that are not documents are skipped, so the list may come out shorter than the
        // stored array.
        if (!BSON_ITER_HOLDS_DOCUMENT(&arr) || !bson_iter_recurse(&arr, &f)) continue;
        // Both kinds are filled side by side, as their keys overlap, and the outer key decides
        // which one is kept.
        BugComment c;
        BugAttachment a;
        while (bson_iter_next(&f)) {
          std::string k = bson_iter_key(&f);
          if (k == "commentid") c.CommentId = IterInt(&f, err);
          else if (k == "attachmentid") a.AttachmentId = IterInt(&f, err);
          else if (k == "user") c.User = IterText(&f);
          else if (k == "name") a.Name = IterText(&f);
          else if (k == "content") {
            // "content" is text in a comment but binary in an attachment, so the name alone does
            // not tell how to read it.
            if (key == "comments") c.Content = IterText(&f);
            else a.Content = IterBinary(&f);
          } else if (k == "created") c.Created = a.Created = IterTime(&f, err);
        }
        if (key == "comments") r.Comments.push_back(std::move(c));
        else r.Attachments.push_back(std::move(a));
      }
    }
  });
}

}  // namespace ambrel::filerecord
