/*
 * Exercises DOSFileTable, which holds files opened by DOS-style commands in memory and writes them
 * to disk when they are closed. The usual path is open, choose write or read mode, print or take
 * input, close, then compare the real file with the expected bytes. Paths under /local are the
 * folder u of a temporary directory, so a test can prepare and inspect files behind the table's
 * back. The last test shares one table between threads.
 */
#include "files/buffer.h"

#include <gtest/gtest.h>

#include <thread>

#include "files/tempdir_test.h"

namespace ambrel::files {
namespace {

using testing::Data;
using testing::TempDir;
using testing::Text;

// Members are destroyed in reverse order: the table goes before the file system it was built on,
// and the temporary folder goes last.
struct DOSBuffers : ::testing::Test {
  TempDir t;
  std::unique_ptr<FileSystem> fs;
  std::unique_ptr<DOSFileTable> dos;
  void SetUp() override {
    t.MkDir("u");
    fs = std::make_unique<FileSystem>(t / "u");
    dos = std::make_unique<DOSFileTable>(*fs);
  }
  // Joins field and error so that one comparison checks both: a field X that runs into the end of
  // the file gives X|EOF.
  std::string Input(const std::string& name) {
    auto f = dos->DOSINPUT("/local", name);
    return Text(f.bytes) + (f.error ? "|" + f.error.message() : "");
  }
};

TEST_F(DOSBuffers, OpenCloseAndModeErrors) {
  ASSERT_FALSE(dos->DOSOPEN("/local", "new.txt", 0));
  EXPECT_EQ(dos->DOSOPEN("/local", "new.txt", 0).message(), "FILE ALREADY OPEN");
  ASSERT_FALSE(dos->DOSCLOSE("/local", "new.txt"));
  EXPECT_FALSE(t.Has("u/new.txt"));  // opened and closed unwritten: nothing made
  EXPECT_FALSE(dos->DOSCLOSE("/local", "never.txt"));
  ASSERT_FALSE(dos->DOSOPEN("/local", "new.txt", 0));
  EXPECT_EQ(dos->DOSPRINT("/local", "new.txt", Data("X")).message(), "FILE NOT IN WRITE MODE");
  EXPECT_EQ(dos->DOSREAD("/local", "new.txt", 0).message(), "FILE NOT FOUND");  // empty: closed
  EXPECT_EQ(dos->DOSPRINT("/local", "new.txt", Data("X")).message(), "FILE NOT OPEN");
  EXPECT_EQ(Input("new.txt"), "|FILE NOT OPEN");
  EXPECT_EQ(dos->DOSWRITE("/local", "none", 0).message(), "FILE NOT OPEN");
}

TEST_F(DOSBuffers, SequentialWritesReplaceAndInputSplitsFields) {
  // The old text has 26 bytes and the new one 12, so a tail left from the old file would show in
  // the comparison.
  t.Write("u/seq.txt", "OLD CONTENT THAT IS LONGER");
  ASSERT_FALSE(dos->DOSOPEN("/local", "seq.txt", 0));
  ASSERT_FALSE(dos->DOSWRITE("/local", "seq.txt", 0));
  ASSERT_FALSE(dos->DOSPRINT("/local", "seq.txt", Data("HELLO\r")));
  ASSERT_FALSE(dos->DOSPRINT("/local", "seq.txt", Data("WORLD\r")));
  ASSERT_FALSE(dos->DOSCLOSE("/local", "seq.txt"));
  EXPECT_EQ(t.Read("u/seq.txt"), "HELLO\rWORLD\r");

  t.Write("u/in.txt", "12,ABC\r\rX");
  ASSERT_FALSE(dos->DOSOPEN("/local", "in.txt", 0));
  ASSERT_FALSE(dos->DOSREAD("/local", "in.txt", 0));
  // The comma ends 12 and a return ends ABC; the second return in a row gives no empty field. X
  // runs into the end of the data and so arrives together with EOF.
  for (std::string want : {"12", "ABC", "X|EOF", "|EOF"}) EXPECT_EQ(Input("in.txt"), want);
  ASSERT_FALSE(dos->DOSCLOSE("/local", "in.txt"));
  t.Write("u/commas.txt", ",,");
  ASSERT_FALSE(dos->DOSOPEN("/local", "commas.txt", 0));
  ASSERT_FALSE(dos->DOSREAD("/local", "commas.txt", 0));
  // Unlike the repeated return above, a comma closes a field even when it is empty, so two commas
  // give two empty fields before EOF.
  for (std::string want : {"", "", "|EOF"}) EXPECT_EQ(Input("commas.txt"), want);
}

TEST_F(DOSBuffers, RandomAccessRecords) {
  ASSERT_FALSE(dos->DOSOPEN("/local", "rec.dat", 10));
  ASSERT_FALSE(dos->DOSWRITE("/local", "rec.dat", 2));
  std::int64_t pos = 0;
  std::size_t size = 0;
  dos->With([&](auto& files, auto&) {
    pos = files["/local/rec.dat"].record.PositionWrite;
    size = files["/local/rec.dat"].record.Content.size();
  });
  // Record 2 of length 10 starts at 2 * 10 = 20, and the content has already grown to 30 bytes to
  // hold that record whole.
  EXPECT_EQ(pos, 20);
  EXPECT_EQ(size, 30u);
  ASSERT_FALSE(dos->DOSPRINT("/local", "rec.dat", Data("ABC")));
  // ABC took bytes 20 to 22, so only 7 of these 11 characters fit, at 23 to 29.
  EXPECT_EQ(dos->DOSPRINT("/local", "rec.dat", Data("12345678901")).message(), "RECORD TOO LONG");
  // What fitted was written and the position is past it, as if the bytes
  // had come one at a time: the file's end is reached, nothing more fits.
  EXPECT_EQ(dos->DOSPRINT("/local", "rec.dat", Data("Z")).message(), "RECORD TOO LONG");
  EXPECT_EQ(dos->DOSWRITE("/local", "rec.dat", -1).message(), "RANGE ERROR");
  ASSERT_FALSE(dos->DOSCLOSE("/local", "rec.dat"));
  // Records 0 and 1 were never printed to and reach the disk as 20 zero bytes.
  std::string want(20, '\0');
  want += "ABC1234567";
  EXPECT_EQ(t.Read("u/rec.dat"), want);
  // Reading back at record 2; print after switching to read mode is refused.
  ASSERT_FALSE(dos->DOSOPEN("/local", "rec.dat", 10));
  ASSERT_FALSE(dos->DOSWRITE("/local", "rec.dat", 0));
  ASSERT_FALSE(dos->DOSREAD("/local", "rec.dat", 2));
  EXPECT_EQ(Input("rec.dat"), "ABC1234567|EOF");
  EXPECT_EQ(dos->DOSPRINT("/local", "rec.dat", Data("Z")).message(), "FILE NOT IN WRITE MODE");
}

TEST_F(DOSBuffers, CloseAllWritesOnlyWrittenFilesAndTheTranscript) {
  t.Write("u/keep.txt", "KEEP");
  ASSERT_FALSE(dos->DOSOPEN("/local", "keep.txt", 0));
  ASSERT_FALSE(dos->DOSOPEN("/local", "out.txt", 0));
  ASSERT_FALSE(dos->DOSWRITE("/local", "out.txt", 0));
  ASSERT_FALSE(dos->DOSPRINT("/local", "out.txt", Data("OUT")));
  ASSERT_FALSE(dos->DOSCLOSEALL());
  EXPECT_EQ(t.Read("u/keep.txt"), "KEEP");
  EXPECT_EQ(t.Read("u/out.txt"), "OUT");
  dos->With([](auto& files, auto&) { EXPECT_TRUE(files.empty()); });

  t.Write("u/log.txt", "EARLIER");
  // Transcript data is accepted without a log but kept only between DOSDRIBBLE and DOSNODRIBBLE,
  // and it replaces the file's earlier text.
  ASSERT_FALSE(dos->DOSDRIBBLEDATA(Data("ignored")));
  ASSERT_FALSE(dos->DOSDRIBBLE("/local", "log.txt"));
  ASSERT_FALSE(dos->DOSDRIBBLEDATA(Data("SEEN")));
  ASSERT_FALSE(dos->DOSNODRIBBLE());
  ASSERT_FALSE(dos->DOSDRIBBLEDATA(Data("AFTER")));
  EXPECT_EQ(t.Read("u/log.txt"), "SEEN");
  // A failed write-back is reported and loses nothing: the file stays open
  // with what was printed to it, for CLOSE and for closing everything.
  ASSERT_FALSE(dos->DOSOPEN("/boot", "x.txt", 0));
  ASSERT_FALSE(dos->DOSWRITE("/boot", "x.txt", 0));
  ASSERT_FALSE(dos->DOSPRINT("/boot", "x.txt", Data("KEEP")));
  // The first pass closes the one file, the second closes everything; the second can only fail as
  // expected if the first left the file in the table.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ((attempt == 0 ? dos->DOSCLOSE("/boot", "x.txt") : dos->DOSCLOSEALL()).message(),
              "Access is denied");
    dos->With([](auto& files, auto&) {
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(Text(files.begin()->second.record.Content), "KEEP");
    });
  }
}

TEST(ConcurrentDOSBuffers, SlotsPrintAtOnce) {
  TempDir t;
  t.MkDir("u");
  FileSystem fs(t / "u");
  DOSFileTable dos(fs);
  std::vector<std::thread> slots;
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop goes on changing it while threads run.
    // Results are not checked here: a lost print shows later as a file shorter than 200
    // characters.
    slots.emplace_back([&, i] {
      std::string name = "s" + std::to_string(i) + ".txt";
      dos.DOSOPEN("/local", name, 0);
      dos.DOSWRITE("/local", name, 0);
      for (int k = 0; k < 200; ++k) dos.DOSPRINT("/local", name, Data("x"));
      dos.DOSCLOSE("/local", name);
    });
  }
  for (auto& s : slots) s.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.Read("u/s" + std::to_string(i) + ".txt"), std::string(200, 'x'));
}

}  // namespace
}  // namespace ambrel::files
