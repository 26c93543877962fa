// Data files and the transcript through the process's open-file table, in
// the local file area.
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/dialect/logo/logo_test.h"
#include "files/buffer.h"
#include "files/files.h"

namespace ambrel::logo {
namespace {

using testing::LogoSlot;
using Rows = std::vector<std::string>;

std::string UniqueName(const std::string& stem) { return stem + std::to_string(::getpid()); }

std::string StoredText(const std::string& name) {
  auto f = files::Files().ReadBytesViaProvider("local", name);
  return f.error ? "<" + f.error.message() + ">" : std::string(f.record.Content.begin(), f.record.Content.end());
}

void Store(const std::string& name, const std::string& text) {
  ASSERT_FALSE(files::Files().WriteBytesViaProvider("local", name, files::Bytes(text.begin(), text.end())));
}

struct LogoFiles : ::testing::Test {
  void TearDown() override {
    (void)slot.Output({"closeall"});
    for (const auto& n : made) (void)files::Files().DeleteViaProvider("local/" + n);
  }
  // The typed line as it refers to the file.
  std::string Q(const std::string& name) {
    made.push_back(name);
    return "\"/local/" + name;
  }
  LogoSlot slot;
  std::vector<std::string> made;
};

TEST_F(LogoFiles, OpenKeysByStoredNameAndModesMovePositions) {
  const std::string data = UniqueName("data"), f = Q(data);
  Store(data, "hello");
  const std::string upper = "\"/local/" + utils::ToUpper(data);
  EXPECT_EQ(slot.Output({"open " + f, "open " + upper}), Rows{"FILE ALREADY OPEN"});
  EXPECT_EQ(slot.Output({"print filelen " + upper}), Rows{"5"});
  EXPECT_EQ(slot.Output({"setread " + f, "print readpos", "print reader"}), (Rows{"0", data}));
  EXPECT_EQ(slot.Output({"setreadpos 5 print readpos"}), Rows{"5"});
  EXPECT_EQ(slot.Output({"setreadpos 6"}), Rows{"FILE POINTER OUT OF RANGE"});
  EXPECT_EQ(slot.Output({"setreadpos -1"}), Rows{"FILE POINTER OUT OF RANGE"});
  EXPECT_EQ(slot.Output({"setwrite " + f, "print writepos", "print readpos"}), (Rows{"0", "-1"}));
  EXPECT_EQ(slot.Output({"print writer"}), Rows{data});
  EXPECT_EQ(slot.Output({"print allopen"}), Rows{data});
  // Closed, the file is gone from the table and its position with it.
  EXPECT_EQ(slot.Output({"close " + f, "print writepos"}), Rows{"FILE NOT OPEN"});
  EXPECT_EQ(slot.Output({"print writer"}), Rows{data});
  EXPECT_EQ(slot.Output({"open " + f, "close " + f}), Rows{});
}

TEST_F(LogoFiles, MissingFilesStartEmptyAndUnreadableOnesAreRefused) {
  const std::string none = UniqueName("nofile"), f = Q(none);
  EXPECT_EQ(slot.Output({"open " + f, "print filelen " + f}), Rows{"0"});
  EXPECT_EQ(slot.Output({"setread " + f}), Rows{"FILE NOT FOUND"});
  EXPECT_EQ(slot.Output({"print filelen " + f}), Rows{"FILE NOT OPEN"});
  EXPECT_EQ(slot.Output({"setwrite \"/local/nothing-open"}), Rows{"FILE NOT OPEN"});
  // A relative name lies in the work folder, in any letter case.
  const std::string rel = UniqueName("rel");
  EXPECT_EQ(slot.Output({"open \"" + rel, "print filelen \"" + utils::ToUpper(rel)}), Rows{"0"});
  EXPECT_EQ(slot.Output({"close \"" + rel, "print filelen \"" + rel}), Rows{"FILE NOT OPEN"});
  // A folder exists but reads as no file: open refuses it rather than
  // writing an empty file over it at close.
  const std::string dir = UniqueName("folder"), g = Q(dir);
  ASSERT_FALSE(files::Files().MkdirViaProvider("local/" + dir));
  ASSERT_TRUE(files::Files().ExistsViaProvider("local", dir));
  const Rows out = slot.Output({"open " + g});
  EXPECT_EQ(out, Rows{"FILE NOT FOUND"});
  EXPECT_EQ(slot.Output({"print filelen " + g}), Rows{"FILE NOT OPEN"});
}

TEST_F(LogoFiles, TheTranscriptReplacesTheFileWithWhatWasShown) {
  const std::string out = UniqueName("out"), f = Q(out);
  Store(out, "old text that goes");
  slot.Lines({"dribble " + f, "print \"hello", "pprop \"p \"k [1 2]", "pps", "nodribble", "print \"after"});
  EXPECT_EQ(StoredText(out), "hello \r\nPPROP \"p \"k [1 2]\r\n");
  // CLOSEALL ends a running transcript as well.
  slot.Lines({"dribble " + f, "print 1", "closeall", "print 2", "nodribble"});
  EXPECT_EQ(StoredText(out), "1 \r\n");
  EXPECT_EQ(slot.Output({"show allopen"}), Rows{"[]"});
  // Text beyond ASCII is kept whole.
  slot.Lines({"dribble " + f, "print (word \"caf char 233)", "nodribble"});
  EXPECT_EQ(StoredText(out), "caf\xC3\xA9 \r\n");
}

}  // namespace
}  // namespace ambrel::logo
