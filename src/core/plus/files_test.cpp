// The sequential-file, chain and metadata commands on a real Applesoft
// slot: what PRINT writes through the out channel, and what a close that
// cannot write back keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <unistd.h>

#include "core/dialect/applesoft/applesoft_slot_test.h"
#include "core/dialect/plus_registrar.h"
#include "core/plus/plus.h"
#include "files/buffer.h"
#include "files/fakeprovider_test.h"
#include "files/files.h"

namespace ambrel::plus {
namespace {

class PlusFiles : public applesoft::testing::ApplesoftSlot {
 protected:
  PlusFiles() : folder_("local/plusfiles" + std::to_string(::getpid()) + "_" + std::to_string(++made_)) {
    (void)files::Files().MkdirViaProvider("/" + folder_);
    if (E().Bootstrap("fp", false)) ADD_FAILURE() << "no Applesoft";
    E().SetWorkDir("/" + folder_ + "/");
  }
  ~PlusFiles() override {
    (void)files::DOSFiles().DOSCLOSEALL();
    auto list = files::Files().ReadDirViaProvider(folder_, "*");
    for (const auto& f : list.files) (void)files::Files().DeleteViaProvider(folder_ + "/" + f.Name);
    for (const auto& d : list.dirs) (void)files::Files().DeleteViaProvider(folder_ + "/" + d.Name);
    (void)files::Files().DeleteViaProvider(folder_);
  }
  void Put(const std::string& name, const std::string& content) {
    ASSERT_FALSE(files::Files().WriteBytesViaProvider(folder_, name, files::Bytes(content.begin(), content.end())));
  }
  std::string Get(const std::string& name) {
    auto r = files::Files().ReadBytesViaProvider(folder_, name);
    if (r.error) return "<" + r.error.message() + ">";
    return std::string(r.record.Content.begin(), r.record.Content.end());
  }
  // The host folder behind the slot's folder.
  std::string Host() const { return files::Files().userFolder() + "/" + folder_.substr(6); }
  // The screen's rows from the typed line on.
  std::vector<std::string> Typed(const std::string& line) {
    Type("HOME\r");
    Type(line + "\r");
    return applesoft::testing::From(Screen(), "]" + line.substr(0, 20));
  }
  std::vector<std::string> Run(const std::vector<std::string>& lines) {
    Type("NEW\r");
    for (const auto& l : lines) Type(l + "\r");
    Type("HOME\r");
    Type("RUN\r");
    return applesoft::testing::From(Screen(), "]RUN");
  }
  using Rows = std::vector<std::string>;
  std::string folder_;
  static inline int made_ = 0;
};

TEST_F(PlusFiles, WrittenAndAppendedLinesReachTheFile) {
  EXPECT_EQ(Run({"10 @dos.open{\"notes\"} : @dos.write{\"notes\"} : PRINT \"HELLO\" : @dos.close{\"notes\"}",
                 "20 PRINT \"SHOWN\""}),
            Rows({"]RUN", "SHOWN", "]"}));
  EXPECT_EQ(Get("notes"), "HELLO\r\n");
  Run({"10 @dos.open{\"notes\"} : @dos.append{\"notes\"} : PRINT \"WORLD\" : @dos.close{}"});
  EXPECT_EQ(Get("notes"), "HELLO\r\nWORLD\r\n");
  // Read back through INPUT on the in channel.
  EXPECT_EQ(Run({"10 @dos.open{\"notes\"} : @dos.read{\"notes\"} : INPUT A$ : INPUT B$ : @dos.close{}",
                 "20 PRINT B$;A$"}),
            Rows({"]RUN", "WORLDHELLO", "]"}));
}

TEST_F(PlusFiles, FaultsAreToldAndOutputStaysOnScreen) {
  EXPECT_EQ(Run({"10 @dos.write{\"other\"}", "20 PRINT \"ON SCREEN\""}),
            Rows({"]RUN", "FILE NOT OPEN", "ON SCREEN", "]"}));
  EXPECT_EQ(Run({"10 @dos.open{\"twice\"} : @dos.open{\"twice\"} : @dos.close{}"}),
            Rows({"]RUN", "FILE ALREADY OPEN", "]"}));
  EXPECT_EQ(Run({"10 @dos.open{\"nosuch\"} : @dos.read{\"nosuch\"} : @dos.read{\"nosuch\"}"}),
            Rows({"]RUN", "FILE NOT FOUND", "FILE NOT OPEN", "]"}));
  EXPECT_EQ(Run({"10 @dos.append{\"never\"}"}), Rows({"]RUN", "FILE NOT OPEN", "]"}));
  // A file opened with records by the disk's own OPEN is not sequential.
  EXPECT_EQ(Run({"10 PRINT CHR$(4)\"OPEN REC,L40\"", "20 @dos.append{\"rec.dat\"}"}),
            Rows({"]RUN", "FILE NOT SEQUENTIAL", "]"}));
  // In an expression a file command opens nothing.
  EXPECT_EQ(Run({"10 X$ = @dos.write{\"notes\"}", "20 PRINT X$"}), Rows({"]RUN", "/" + folder_ + "/", "]"}));
}

TEST_F(PlusFiles, AFailedWriteBackKeepsTheTextForALaterClose) {
  // A folder where the file should go makes the write-back fail; the
  // program's end cannot save it either.
  std::filesystem::create_directories(Host() + "/late/x");
  const Rows failed = Run({"10 @dos.open{\"late\"} : @dos.write{\"late\"} : PRINT \"KEPT\"",
                           "20 @dos.close{\"late\"}", "30 PRINT \"AFTER\""});
  ASSERT_EQ(failed.size(), 4u) << ::testing::PrintToString(failed);
  EXPECT_NE(failed[1], "") << "the failure is told";
  EXPECT_EQ(failed[2], "AFTER") << "the channels end even when the close fails";
  std::filesystem::remove_all(Host() + "/late");
  Typed("@dos.close{}");
  EXPECT_EQ(Get("late"), "KEPT\r\n");
}

TEST_F(PlusFiles, ChainKeepsVariablesAndOpenFiles) {
  Put("next.bas", "100 PRINT X;A$\n110 PRINT \"MORE\"\n120 @dos.close{}\n");
  EXPECT_EQ(Run({"10 X = 5 : A$ = \"Z\" : @dos.open{\"log\"} : @dos.write{\"log\"}", "20 @dos.chain{\"next.bas\"}",
                 "30 PRINT \"NOT HERE\""}),
            Rows({"]RUN", "]"}));
  EXPECT_EQ(Get("log"), "5Z\r\nMORE\r\n");
  // A program that cannot be loaded changes nothing: the load's error is
  // told and the program goes on.
  EXPECT_EQ(Run({"10 @dos.chain{\"nosuch\"}", "20 PRINT \"GOES ON\""}),
            Rows({"]RUN", "FILE NOT FOUND", "GOES ON", "]"}));
}

TEST_F(PlusFiles, AssemblerWritesEachBlockBesideItsSource) {
  Put("prog.asm", "        LDA #$C1\r\n        STA $0428\r\n        RTS\r\n");
  Typed("@asm.build{\"prog.asm\",\"out\"}");
  EXPECT_EQ(Get("prog4000h.s"), std::string("\xA9\xC1\x8D\x28\x04\x60", 6));
  // A block that cannot be written is the command's failure.
  std::filesystem::remove(Host() + "/prog4000h.s");
  std::filesystem::create_directories(Host() + "/prog4000h.s/x");
  const Rows failed = Typed("@asm.build{\"prog.asm\",\"out\"}");
  std::filesystem::remove_all(Host() + "/prog4000h.s");
  // The 40-column screen wraps the first line.
  ASSERT_EQ(failed.size(), 5u) << ::testing::PrintToString(failed);
  EXPECT_EQ(failed[1] + failed[2], "Writing /" + folder_ + "/prog4000h.s...");
  EXPECT_EQ(failed[3], "Access is denied") << "the failure is told";
}

// What is not there is no success: a missing recording, freeze file or
// machine state.
TEST_F(PlusFiles, MissingFilesAreNoSuccess) {
  const Rows play = Typed("PRINT @audio.play{\"nosuch.bru\"}");
  ASSERT_EQ(play.size(), 3u) << ::testing::PrintToString(play);
  EXPECT_EQ(play[1], "0");
  const Rows thaw = Typed("@system.thaw{\"nosuch.frz\"}");
  ASSERT_EQ(thaw.size(), 3u) << ::testing::PrintToString(thaw);
  EXPECT_NE(thaw[1], "");
  const Rows restore = Typed("PRINT @vm.restore{1,\"/etc/passwd\"}");
  ASSERT_EQ(restore.size(), 3u) << ::testing::PrintToString(restore);
  EXPECT_NE(restore[1], "1") << "a host path outside the mounts is not read";
}

// A sound whose header claims more than memory holds is the command's
// failure, told at once: an RF64 file whose 64-bit sizes claim 2^40 frames
// and hold none.
TEST_F(PlusFiles, SoundsThatClaimMoreThanTheyHoldAreNoSuccess) {
  std::string f;
  const auto put = [&f](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(static_cast<char>(v >> (i * 8)));
  };
  const std::uint64_t frames = std::uint64_t{1} << 40;
  f += "RF64", put(0xFFFFFFFF, 4), f += "WAVE";
  f += "ds64", put(28, 4), put(frames * 2 + 36, 8), put(frames * 2, 8), put(frames, 8), put(0, 4);
  f += "fmt ", put(16, 4), put(1, 2), put(1, 2), put(44100, 4), put(88200, 4), put(2, 2), put(16, 2);
  f += "data", put(0xFFFFFFFF, 4);
  Put("huge.wav", f);
  const Rows play = Typed("PRINT @audio.play{\"huge.wav\",0}");
  ASSERT_EQ(play.size(), 3u) << ::testing::PrintToString(play);
  EXPECT_EQ(play[1], "0");
}

// A provider that keeps the metadata it is given.
struct MetaProvider : files::testing::FakeProvider {
  std::map<std::string, std::map<std::string, std::string>> meta;
  Error Meta(const std::string& path, const std::string& name,
             const std::map<std::string, std::string>& m) override {
    meta[Key(path, name)] = m;
    return {};
  }
};

TEST_F(PlusFiles, MetaSetsTheNamedEntries) {
  auto p = std::make_shared<MetaProvider>();
  p->Put("m.txt", "x");
  for (auto table : {files::TableKind::Guest, files::TableKind::Offline})
    files::Files().MountAll(table, "metatest", {p, "metatest"});
  Typed("@dos.meta{\"/metatest/m.txt\", author=\"ann\", note=\"\", 3}");
  ASSERT_EQ(p->meta.count("m.txt"), 1u);
  EXPECT_EQ(p->meta["m.txt"], (std::map<std::string, std::string>{{"author", "ann"}, {"note", ""}}));
  // A missing file changes nothing and shows nothing.
  const std::string missing = "@dos.meta{\"/metatest/nosuch\", a=\"b\"}";
  EXPECT_EQ(Typed(missing), Rows({"]" + missing, "]"}));
  EXPECT_EQ(p->meta.size(), 1u);
}

// The table of open files is the process's: slots on two threads open,
// write and close files of their own at once.
TEST(PlusFilesTable, TwoThreadsShareTheTable) {
  auto& table = files::DOSFiles();
  const std::string folder = "local/plustable" + std::to_string(::getpid());
  (void)files::Files().MkdirViaProvider("/" + folder);
  auto work = [&](const std::string& name) {
    for (int i = 0; i < 50; ++i) {
      ASSERT_FALSE(table.DOSOPEN(folder, name, 0));
      ASSERT_FALSE(table.DOSAPPEND(folder, name));
      ASSERT_FALSE(table.DOSPRINT(folder, name, {'x'}));
      ASSERT_FALSE(table.DOSCLOSE(folder, name));
    }
  };
  std::thread a(work, "a"), b(work, "b");
  a.join();
  b.join();
  for (const char* name : {"a", "b"}) {
    auto r = files::Files().ReadBytesViaProvider(folder, name);
    EXPECT_EQ(r.record.Content.size(), 50u) << name;
    (void)files::Files().DeleteViaProvider(folder + "/" + name);
  }
  (void)files::Files().DeleteViaProvider(folder);
}

}  // namespace
}  // namespace ambrel::plus
