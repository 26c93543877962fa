/*
 * Checks the binary form of `Package` and its metadata text. Packages are encoded with
 * `MarshalBinary` and decoded into a fresh object, so equality covers both directions;
 * hand-written bytes pin the layout and the error messages. An `Error` converts to true on
 * failure, hence `ASSERT_FALSE` around calls that must succeed.
 */
#include "files/package.h"

#include <gtest/gtest.h>

namespace ambrel::files {
namespace {

PackageBytes B(std::initializer_list<int> v) {
  PackageBytes out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

TEST(PackageFile, EncodesExactlyAndReadsBack) {
  Package p{"DEMO", "", {}};
  // Each length is four bytes, high byte first: "T4CT", 4 and "DEMO", then 0 for the empty
  // metadata, 16 bytes in all.
  EXPECT_EQ(*p.MarshalBinary(), B({'T', '4', 'C', 'T', 0, 0, 0, 4, 'D', 'E', 'M', 'O', 0, 0, 0, 0}));
  p.Entries.push_back({"A", "x=1", {1, 2, 3}});
  auto bytes = *p.MarshalBinary();
  // The entry adds 4+1 for the name, 4+3 for the metadata and 4+3 for the data: 16 + 19 = 35.
  EXPECT_EQ(bytes.size(), 35u);
  Package back;
  ASSERT_FALSE(back.UnmarshalBinary(bytes));
  EXPECT_EQ(back, p);
  // Entries follow one another to the end of the file, empty ones too.
  p.Entries.push_back({"", "", {}});
  p.Entries.push_back({"B", "", {4}});
  Package three;
  ASSERT_FALSE(three.UnmarshalBinary(*p.MarshalBinary()));
  EXPECT_EQ(three, p);
}

TEST(PackageFile, TruncationsGiveTheirMessages) {
  EXPECT_EQ(Package().UnmarshalBinary(B({'T', '4', 'C'})).message(), "insufficient length");
  EXPECT_EQ(Package().UnmarshalBinary(B({'T', '4', 'C', 'X'})).message(), "Not T4 Package file");
  // Header "T4CT", name "P", empty metadata, then one entry.
  PackageBytes head = B({'T', '4', 'C', 'T', 0, 0, 0, 1, 'P', 0, 0, 0, 0});
  auto with = [&](PackageBytes tail) {
    PackageBytes all = head;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  // The data length says 3 but two bytes follow.
  EXPECT_EQ(Package().UnmarshalBinary(with(B({0, 0, 0, 1, 'A', 0, 0, 0, 0, 0, 0, 0, 3, 1, 2}))).message(),
            "Insufficient length");
  EXPECT_EQ(Package().UnmarshalBinary(with(B({0, 0, 0, 2, 'A'}))).message(), "Insufficient data");
  // Name and metadata are complete; the data length has two of its four bytes.
  EXPECT_EQ(Package().UnmarshalBinary(with(B({0, 0, 0, 1, 'A', 0, 0, 0, 0, 0, 0}))).message(),
            "Insufficient data");
  // Entries decoded before a failure stay.
  Package partial;
  // One whole entry with data 9, then two bytes of the next name length.
  EXPECT_TRUE(partial.UnmarshalBinary(with(B({0, 0, 0, 1, 'A', 0, 0, 0, 0, 0, 0, 0, 1, 9, 0, 0}))).failed());
  ASSERT_EQ(partial.Entries.size(), 1u);
  EXPECT_EQ(partial.Entries[0].Data, B({9}));
}

TEST(PackageFile, MetadataPairs) {
  auto m = StringToMap("a=1,b,c=2=3,d=");
  // "b" has no "=" and "c=2=3" has two, so both are dropped; "d=" keeps an empty value.
  EXPECT_EQ(m, (std::map<std::string, std::string>{{"a", "1"}, {"d", ""}}));
  Package p{"P", "a=1,b=2", {{"File", "", {}}}};
  // An empty value removes the pair.
  p.SetMetadata("b", "");
  EXPECT_EQ(p.Meta, "a=1");
  p.SetMetadata("c", "3");
  EXPECT_EQ(StringToMap(p.Meta), (std::map<std::string, std::string>{{"a", "1"}, {"c", "3"}}));
  EXPECT_EQ(p.SetFileMetadata("file", "k", "v").message(), "No such file: file");
  ASSERT_FALSE(p.SetFileMetadata("File", "k", "v"));
  Package back;
  ASSERT_FALSE(back.UnmarshalBinary(*p.MarshalBinary()));
  EXPECT_EQ(back.Entries[0].Meta, "k=v");
}

}  // namespace
}  // namespace ambrel::files
