/*
 * Checks the JSON and BSON forms by encoding records, inspecting the keys and value types directly
 * with nlohmann and libbson, and reading the result back. Later tests feed hand-built text and
 * documents whose numbers, dates or bytes do not fit, and look at both the error and the fields
 * that survive it. An `Error` is true when it holds a failure, so `EXPECT_FALSE` on a `FromJSON`
 * or `FromBSON` call expects success.
 */
#include "filerecord/codec.h"

#include <bson/bson.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ambrel::filerecord {
namespace {

using nlohmann::json;
using namespace std::chrono;

// Takes the fields as UTC, with `us` added to the whole seconds, so 250000 means a quarter of a
// second. Nothing checks the fields, so the date must be a real one; years before 1970 give a
// negative count.
Time At(int y, unsigned m, unsigned d, int h, int mi, int s, int us = 0) {
  return time_point_cast<microseconds>(sys_days{year{y} / m / d}) + hours(h) + minutes(mi) + seconds(s) +
         microseconds(us);
}

TEST(Records, DisplayNames) {
  EXPECT_EQ(String(BugState::Retest), "Retest");
  // 7 is one past `Closed`. The enum has `int` as its fixed underlying type, so the cast is well
  // defined and such a value can really occur.
  EXPECT_EQ(String(static_cast<BugState>(7)), "Invalid");
  EXPECT_EQ(String(BugType::Feature), "Feature");
  EXPECT_EQ(String(static_cast<BugType>(2)), "Invalid");
}

TEST(Forms, Base64AndTimes) {
  struct Case {
    std::string raw, b64;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  // The rows cover each padding case: one byte left over gives "==", two give "=", and a full
  // group of three gives none.
  for (const auto& c : cases) {
    Bytes raw(c.raw.begin(), c.raw.end());
    EXPECT_EQ(Base64(raw), c.b64);
    EXPECT_EQ(*FromBase64(c.b64), raw);
  }
  // A `Result` tests true on success, the reverse of `Error`, so these lines expect failure: "Zg="
  // is not a multiple of four characters, and "*" is outside the alphabet.
  EXPECT_FALSE(FromBase64("Zg="));
  EXPECT_FALSE(FromBase64("Z*=="));
  EXPECT_EQ(RFC3339(At(2026, 12, 15, 5, 42, 0)), "2026-12-15T05:42:00Z");
  EXPECT_EQ(RFC3339(At(2026, 12, 15, 5, 42, 0, 250000)), "2026-12-15T05:42:00.25Z");
  // The offset is subtracted to reach UTC: 07:42 at +02:00 is 05:42.
  EXPECT_EQ(*ParseRFC3339("2026-12-15T07:42:00.25+02:00"), At(2026, 12, 15, 5, 42, 0, 250000));
  EXPECT_EQ(*ParseRFC3339("0001-01-01T00:00:00Z"), At(1, 1, 1, 0, 0, 0));
  EXPECT_FALSE(ParseRFC3339("2026-13-01T00:00:00Z"));
  EXPECT_FALSE(ParseRFC3339("yesterday"));
}

TEST(FileRecordJSON, WritesOnlyItsKeysAndReadsBack) {
  FileRecord r;
  r.FileName = "hello.apl";
  r.FilePath = "/local";
  r.Content = {'1', '0'};
  r.Address = 2048;
  r.Owner = "me";
  r.MetaData["k"] = "v";
  json o = json::parse(ToJSON(r));
  EXPECT_EQ(o["ID"], "");
  // `ContentSize` was left at 0, so the 2 written here comes from the length of `Content`.
  EXPECT_EQ(o["size"], 2);
  EXPECT_EQ(o["content"], "MTA=");
  for (const char* absent : {"owner", "Owner", "checksum", "Checksum", "metadata", "MetaData", "locked"})
    EXPECT_FALSE(o.contains(absent)) << absent;
  FileRecord back;
  ASSERT_FALSE(FromJSON(ToJSON(r), back));
  EXPECT_EQ(back.FileName, "hello.apl");
  EXPECT_EQ(back.Content, r.Content);
  EXPECT_EQ(back.Address, 2048);
  EXPECT_EQ(back.ContentSize, 2);
}

TEST(FileRecordJSON, IdentifierForms) {
  struct Case {
    std::string id;
    bool ok;
    std::string hex;
  } cases[] = {{"\"\"", true, ""},
               {"null", true, ""},
               {"\"0123456789abcdef01234567\"", true, "0123456789abcdef01234567"},
               {"{\"$oid\":\"0123456789ABCDEF01234567\"}", true, "0123456789abcdef01234567"},
               {"\"xyz\"", false, ""},
               {"42", false, ""}};
  for (const auto& c : cases) {
    FileRecord r;
    // "ID" stands first in the text, so a reader that stopped at the bad identifier would miss
    // "filename". The null content must not count as an error either.
    Error err = FromJSON("{\"ID\":" + c.id + ",\"filename\":\"kept\",\"content\":null}", r);
    EXPECT_EQ(!err, c.ok) << c.id;
    EXPECT_EQ(r.ID.Hex(), c.hex);
    EXPECT_EQ(r.FileName, "kept");  // decoded even when the identifier fails
    if (!c.ok) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      EXPECT_EQ(err.message().rfind("invalid ObjectId in JSON: ", 0), 0u);
    }
  }
}

TEST(ReportJSON, ListsReadBack) {
  BugReport b;
  b.DefectID = 5;
  b.State = BugState::Waiting;
  b.Summary = "crash";
  b.Created = At(2026, 1, 2, 3, 4, 5);
  b.Comments.push_back({1, "u", "text", At(2026, 1, 2, 3, 4, 6)});
  b.Attachments.push_back({2, "a.txt", {1, 2}, At(2026, 1, 2, 3, 4, 7)});
  std::vector<BugReport> back;
  ASSERT_FALSE(FromJSON(ToJSON(std::vector<BugReport>{b}), back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], b);
  RemoteInstance ri;
  ri.Host = "h";
  ri.Port = 8580;
  ri.CheckSum[15] = 255;
  ri.Freeze = {9};
  ri.ViewGroups = {"g"};
  json a = json::parse(ToJSON(std::vector<RemoteInstance>{ri}));
  // The checksum is a list of 16 numbers, unlike `Freeze`, whose `Bytes` are Base64 text; a JSON
  // string would report a size of 1.
  EXPECT_EQ(a[0]["CheckSum"].size(), 16u);
  std::vector<RemoteInstance> rb;
  ASSERT_FALSE(FromJSON(a.dump(), rb));
  EXPECT_EQ(rb.at(0), ri);
}

TEST(BSONForms, KeysIntegersAndRoundTrips) {
  BugReport b;
  b.DefectID = 5;
  Bytes doc = ToBSON(b);
  bson_t view;
  ASSERT_TRUE(bson_init_static(&view, doc.data(), doc.size()));
  bson_iter_t it;
  EXPECT_FALSE(bson_iter_init_find(&it, &view, "_id"));
  ASSERT_TRUE(bson_iter_init_find(&it, &view, "defectid"));
  // 5 would fit in 32 bits, yet this field keeps the 64-bit type whatever its value, while `State`
  // below takes the short form.
  EXPECT_EQ(bson_iter_type(&it), BSON_TYPE_INT64);
  ASSERT_TRUE(bson_iter_init_find(&it, &view, "state"));
  EXPECT_EQ(bson_iter_type(&it), BSON_TYPE_INT32);

  FileRecord r;
  // One non-zero byte is enough to make the identifier non-empty, and so to have "_id" written.
  r.ID.bytes[0] = 1;
  r.FileName = "f";
  r.Categories = {"a", "b"};
  r.Content = {1, 2, 3};
  r.ContentSize = 3;
  // Above 2147483647, the largest 32-bit value, so it has to be stored as a 64-bit integer.
  r.Address = 5000000000;
  r.Checksum[0] = 7;
  // BSON dates count milliseconds. 8000 microseconds is exactly 8 of them; a finer fraction would
  // be lost and the comparison with `back` would fail.
  r.Created = At(2026, 3, 4, 5, 6, 7, 8000);
  r.MetaData = {{"x", "y"}};
  r.PositionRead = -1;
  r.Locked = true;
  Bytes fdoc = ToBSON(r);
  bson_t fview;
  ASSERT_TRUE(bson_init_static(&fview, fdoc.data(), fdoc.size()));
  ASSERT_TRUE(bson_iter_init_find(&it, &fview, "address"));
  EXPECT_EQ(bson_iter_type(&it), BSON_TYPE_INT64);
  ASSERT_TRUE(bson_iter_init_find(&it, &fview, "_id"));
  FileRecord back;
  back.Owner = "stale";  // reading empties the record first
  ASSERT_FALSE(FromBSON(fdoc, back));
  EXPECT_EQ(back, r);
  EXPECT_TRUE(FromBSON(Bytes{1, 2, 3}, back).failed());
}


// Inputs that once gave undefined behaviour or an uncaught exception: each
// is a clear error, and the rest of the record is still read.
TEST(HostileRecords, OutOfRangeJSONNumbersAreErrors) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {{R"({"filename":"f","address":1e300})", false},
               {R"({"filename":"f","size":-1e300})", false},
               {R"({"filename":"f","Version":18446744073709551615})", false},
               {R"({"filename":"f","address":9223372036854775807})", true},
               {R"({"filename":"f","address":-9.2233720368547758e18})", true},
               {R"({"filename":"f","address":9.2233720368547758e18})", false},
               {R"({"filename":"f","address":2048.0})", true}};
  // The limits are those of a signed 64-bit integer. -9.2233720368547758e18 is exactly -2^63 and
  // fits, while the same number without the sign is 2^63, one more than the maximum. A fraction of
  // zero, as in 2048.0, is accepted.
  for (const auto& c : cases) {
    FileRecord r;
    Error err = FromJSON(c.text, r);
    EXPECT_EQ(!err, c.ok) << c.text;
    EXPECT_EQ(r.FileName, "f") << c.text;
    if (!c.ok) {
      EXPECT_NE(err.message().find("out of range"), std::string::npos) << err.message();
    }
  }
  FileRecord kept;
  kept.Address = 7;
  EXPECT_TRUE(FromJSON(R"({"address":1e300})", kept).failed());
  EXPECT_EQ(kept.Address, 7);  // an unreadable number leaves the field alone

  std::vector<BugReport> reports;
  // The first report fails on its own field and the second inside a nested comment, yet both must
  // remain in the list.
  Error err = FromJSON(R"([{"State":1e10,"Summary":"s"},{"Comments":[{"CommentId":1e300}]}])", reports);
  EXPECT_TRUE(err.failed());
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].Summary, "s");
  std::vector<RemoteInstance> instances;
  // A bad checksum entry is skipped without shifting the rest, so the 7 still lands at index 1.
  EXPECT_TRUE(FromJSON(R"([{"Port":1e19,"CheckSum":[1e300, 7]}])", instances).failed());
  ASSERT_EQ(instances.size(), 1u);
  EXPECT_EQ(instances[0].CheckSum[1], 7);
  // null reads as an empty list and clears the instance left from the call before; an object is
  // the wrong kind of value and fails.
  EXPECT_FALSE(FromJSON("null", instances));
  EXPECT_TRUE(instances.empty());
  EXPECT_TRUE(FromJSON("{}", instances).failed());
}

// Builds a document by letting `fill` append to it. The bytes are copied out before
// `bson_destroy`, which frees the buffer they came from.
template <class Fill>
Bytes Doc(Fill fill) {
  bson_t* doc = bson_new();
  fill(doc);
  Bytes out(bson_get_data(doc), bson_get_data(doc) + doc->len);
  bson_destroy(doc);
  return out;
}

TEST(HostileRecords, EmptyAndShortBSONAreRefused) {
  // libbson aborts on an empty buffer's null data: none reaches it.
  const Bytes none, four = {4, 0, 0, 0}, unclosed = {5, 0, 0, 0, 1}, lying = {9, 0, 0, 0, 0};
  FileRecord r;
  EXPECT_EQ(FromBSON(std::span<const std::uint8_t>(), r).message(), "empty BSON document");
  EXPECT_EQ(FromBSON(none, r).message(), "empty BSON document");
  // A document starts with its own length in four little-endian bytes and ends with a zero. `four`
  // is below the minimum of five bytes, `unclosed` ends in 1, and `lying` claims 9 bytes but holds
  // 5.
  for (const Bytes* bad : {&four, &unclosed, &lying}) EXPECT_EQ(FromBSON(*bad, r).message(), "invalid BSON document");
  BugReport b;
  EXPECT_TRUE(FromBSON(none, b).failed());
  EXPECT_FALSE(FromBSON(Bytes{5, 0, 0, 0, 0}, r)) << "the smallest document is empty, not damaged";
}

TEST(HostileRecords, OutOfRangeBSONNumbersAndDatesAreErrors) {
  std::vector<Bytes> bad = {
      Doc([](bson_t* d) { bson_append_date_time(d, "created", -1, std::int64_t{1} << 62); }),
      Doc([](bson_t* d) { bson_append_date_time(d, "lockedtime", -1, INT64_MIN); }),
      Doc([](bson_t* d) { bson_append_double(d, "address", -1, 1e300); }),
      Doc([](bson_t* d) { bson_append_double(d, "version", -1, -1e19); }),
  };
  // Dates arrive in milliseconds and are kept in microseconds, so 2^62 overflows when multiplied
  // by 1000 even though it fits as read. The doubles lie beyond the 64-bit integer range.
  for (const auto& doc : bad) {
    FileRecord r;
    Error err = FromBSON(doc, r);
    EXPECT_TRUE(err.failed());
    EXPECT_NE(err.message().find("out of range"), std::string::npos) << err.message();
  }
  BugReport b;
  EXPECT_TRUE(FromBSON(Doc([](bson_t* d) {
                         // This fits the 64-bit BSON integer but not the `int` beneath `BugState`,
                         // so the range check has to use the narrower type.
                         bson_append_int64(d, "state", -1, 10000000000);
                         bson_append_utf8(d, "summary", -1, "kept", -1);
                       }),
                       b)
                  .failed());
  EXPECT_EQ(b.Summary, "kept");
  EXPECT_TRUE(FromBSON(Doc([](bson_t* d) {
                         // `arr` and `sub` write into their parent's buffer, so they must be ended
                         // innermost first before the parent is used again.
                         bson_t arr, sub;
                         bson_append_array_begin(d, "comments", -1, &arr);
                         bson_append_document_begin(&arr, "0", -1, &sub);
                         bson_append_date_time(&sub, "created", -1, INT64_MAX);
                         bson_append_document_end(&arr, &sub);
                         bson_append_array_end(d, &arr);
                       }),
                       b)
                  .failed());
  FileRecord near;
  ASSERT_FALSE(FromBSON(Doc([](bson_t* d) {
                          // The largest millisecond count that still fits: 9223372036854775 times
                          // 1000 stays just below the 64-bit maximum.
                          bson_append_date_time(d, "created", -1, INT64_MAX / 1000);
                          bson_append_double(d, "address", -1, 5e9);
                        }),
                        near));
  EXPECT_EQ(near.Address, 5000000000);
}

TEST(HostileRecords, TextThatIsNotUTF8IsKeptAndWrittenAsJSON) {
  // 0xC1 and 0xFF cannot occur in valid UTF-8, so each of them is replaced separately.
  const std::string name = "DISK\xC1\xFF.BIN";
  FileRecord r;
  ASSERT_FALSE(FromBSON(Doc([&](bson_t* d) {
                          bson_append_utf8(d, "filename", -1, name.data(), int(name.size()));
                        }),
                        r));
  EXPECT_EQ(r.FileName, name);
  std::string text;
  // By default nlohmann's `dump` throws on text that is not UTF-8, so writing has to ask for
  // replacement.
  ASSERT_NO_THROW(text = ToJSON(r));
  // Each byte that is not UTF-8 becomes U+FFFD in the JSON form only.
  EXPECT_EQ(json::parse(text)["filename"], "DISK\xEF\xBF\xBD\xEF\xBF\xBD.BIN");
  BugReport b;
  b.Summary = name;
  // The name is also put in the nested comment, since strings below the top level pass through the
  // same writer.
  b.Comments.push_back({1, name, name, {}});
  ASSERT_NO_THROW(text = ToJSON(std::vector<BugReport>{b}));
  RemoteInstance ri;
  ri.ViewGroups = {name};
  ASSERT_NO_THROW(text = ToJSON(std::vector<RemoteInstance>{ri}));
}

}  // namespace
}  // namespace ambrel::filerecord
