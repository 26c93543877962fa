/*
 * Runs @dos commands as typed lines in a command slot and compares the printed text, the slot's
 * work directory and the files left behind. The Dos fixture sets up one temporary home for the
 * suite and remakes the games folder before a test, so file tests start from a known a.bas. The
 * group-rights test talks to a fake online service instead, and the run-parameter test needs
 * neither. Outputs of several lines passed to one Run come back joined, which is why expected
 * strings such as "OkOkOkOk" have no separators.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/dialect/plus_registrar.h"
#include "core/plus/plus.h"
#include "files/files.h"
#include "files/tempdir_test.h"
#include "testsupport/plus_fixture.h"
#include "utils/text.h"

namespace ambrel::plus {
namespace {

// A slot that keeps its work directory, on a file system whose "local"
// mount is a temporary folder.
using DosSlot = testsupport::CommandSlot;

class Dos : public ::testing::Test {
 protected:
  // The home has to be in place before anything first asks for files::Files(); SetUp checks that
  // the user folder really lies under it.
  static void SetUpTestSuite() {
    home_ = std::make_unique<files::testing::TempDir>();
    scoped_ = std::make_unique<files::testing::ScopedHome>(home_->path());
  }
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the remove_all below does not run on a user folder outside
    // the temporary home.
    if (!utils::HasPrefix(files::Files().userFolder(), home_->path()))
      GTEST_SKIP() << "the file system was made before this suite";
    local_ = files::Files().userFolder();
    // Just the games folder is remade. Files a test leaves directly under the mount are still
    // there for the next one, so tests should not count on an empty root.
    std::filesystem::remove_all(local_ + "/games");
    std::filesystem::create_directories(local_ + "/games");
    Write("games/a.bas", "10 PRINT 1\n");
  }
  void Write(const std::string& rel, const std::string& text) const {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next command runs. A missing parent folder makes the write fail silently.
    std::ofstream(local_ + "/" + rel, std::ios::binary) << text;
  }
  bool Has(const std::string& rel) const { return std::filesystem::exists(local_ + "/" + rel); }
  static std::unique_ptr<files::testing::TempDir> home_;
  static std::unique_ptr<files::testing::ScopedHome> scoped_;
  std::string local_;
};
// Statics are destroyed in reverse order of definition, so scoped_ goes before home_, whose path
// it was given.
std::unique_ptr<files::testing::TempDir> Dos::home_;
std::unique_ptr<files::testing::ScopedHome> Dos::scoped_;

TEST_F(Dos, CdWalksDownAndBackToTheRoot) {
  DosSlot slot;
  EXPECT_EQ(slot.Run({"@dos.cd{\"games\"}"}), "Working dir is now: local/games");
  EXPECT_EQ(slot.workDir, "local/games");
  EXPECT_EQ(slot.Run({"@dos.cd{\"..\"}"}), "Working dir is now: local");
  // The root is printed as "/" but kept as an empty workDir.
  EXPECT_EQ(slot.Run({"@dos.cd{\"..\"}"}), "Working dir is now: /");
  EXPECT_EQ(slot.workDir, "");
  // The climb above left the slot at the root, so the refusals below start again from a known
  // directory and can show that it stays unchanged.
  slot.workDir = "/local/";
  EXPECT_EQ(slot.Run({"@dos.cd{\"nosuch\"}"}), "Directory does not exist");
  EXPECT_EQ(slot.Run({"@dos.cd{\"\"}"}), "Directory does not exist");
  // From /local/ this goes into games, back to local, up to the root and then one step above it,
  // which is refused.
  EXPECT_EQ(slot.Run({"@dos.cd{\"games/../../..\"}"}), "Directory does not exist");
  EXPECT_EQ(slot.workDir, "/local/");
  EXPECT_EQ(slot.Run({"X$ = @dos.cd{\"games\"}: PRINT X$"}), "/local/\r\n") << "as a value it changes nothing";
}

TEST_F(Dos, DirListsEntriesInColumns) {
  // The name has 25 characters, too long for the listing's name column.
  Write("abcdefghijklmnopqrstu.txt", "x");
  DosSlot slot;
  const std::string out = slot.Run({"@dos.dir{}"});
  EXPECT_EQ(out.rfind("Directory of /local/\r\n", 0), 0u) << out;
  EXPECT_NE(out.find("games                dir 0       \r\n"), std::string::npos) << out;
  // The column is 20 wide plus a space: a long name keeps 17 characters and gets "...", while
  // "games" is padded with blanks.
  EXPECT_NE(out.find("abcdefghijklmnopq... "), std::string::npos) << out;
  EXPECT_EQ(slot.Run({"@dos.dir{\"nosuch\"}"}), "Directory does not exist");
}

TEST_F(Dos, CopyDeleteAndMkdirStayInsideTheirMount) {
  DosSlot slot;
  // With no target given, the copy lands in the work directory under the source's own last name.
  EXPECT_EQ(slot.Run({"@dos.copy{\"games/a.bas\"}"}), "Ok");
  ASSERT_TRUE(Has("a.bas"));
  std::ifstream in(local_ + "/a.bas");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "10 PRINT 1\n");
  EXPECT_EQ(slot.Run({"@dos.copy{\"nosuch.bas\"}"}), "File Not Found");
  // A source outside the mount counts as not found, a target outside it as denied. The a.bas
  // copied above still exists, so the second answer is due to the target.
  EXPECT_EQ(slot.Run({"@dos.copy{\"/local/../../x\"}", "@dos.copy{\"a.bas\",\"/local/../../x\"}"}),
            "File Not FoundAccess is denied");
  EXPECT_EQ(slot.Run({"@dos.mkdir{\"sub\"}", "PRINT @dos.mkdir{\"~\"}"}), "Ok\r\n0\r\n");
  EXPECT_TRUE(Has("sub"));
  EXPECT_EQ(slot.Run({"@dos.del{\"a.bas\"}"}), "Ok");
  EXPECT_FALSE(Has("a.bas"));
  // Neither an empty path nor the root deletes anything.
  EXPECT_EQ(slot.Run({"@dos.del{}", "@dos.del{\"\"}", "@dos.del{\"../..\"}"}),
            "Path does not existPath does not existPath does not exist");
  // SetUp made this file, so its survival shows that the three refused deletes left the tree
  // alone.
  EXPECT_TRUE(Has("games/a.bas"));
}

// Commands on a second mount: copies cross between mounts, a ".." never
// leaves one.
TEST_F(Dos, AMemoryMountIsListedCopiedAndKeptApart) {
  testsupport::MemoryMount mem("mem");
  mem.provider->Put("games/b.bas", "10 PRINT 2\n");
  DosSlot slot;
  slot.workDir = "/mem/";
  const std::string listing = slot.Run({"@dos.dir{}"});
  EXPECT_EQ(listing.rfind("Directory of /mem/\r\n", 0), 0u) << listing;
  EXPECT_NE(listing.find("games                dir"), std::string::npos) << listing;
  // The relative source is resolved against /mem/, while the target starts at the root and so
  // names the other mount.
  EXPECT_EQ(slot.Run({"@dos.copy{\"games/b.bas\",\"/local/b.bas\"}"}), "Ok");
  ASSERT_TRUE(Has("b.bas"));
  // The file games/a.bas does exist on the local mount, so "File Not Found" shows that ".." was
  // stopped at the edge of mem.
  EXPECT_EQ(slot.Run({"@dos.copy{\"../local/games/a.bas\"}", "@dos.cd{\"../local\"}"}),
            "File Not FoundDirectory does not exist");
  EXPECT_EQ(slot.workDir, "/mem/");
  EXPECT_EQ(slot.Run({"@dos.del{\"games/b.bas\"}"}), "Ok");
  EXPECT_EQ(mem.provider->files.count("games/b.bas"), 0u);
}

// The group rights go to the service as the four requests, and its answer
// is printed.
TEST(GroupRights, GrantAndRevokeAskTheService) {
  // The slot is declared outside the block so that it outlives the online role; the last revoke
  // then finds no connection.
  DosSlot slot;
  {
    testsupport::OnlineRole online("plus-rights");
    ASSERT_FALSE(online.dialled);
    EXPECT_EQ(slot.Run({"@dos.grant{\"ann\",\"read\",\"g\"}", "@dos.grant{\"ann\",\"write\",\"g\"}",
                        "@dos.revoke{\"ann\",\"read\",\"g\"}", "@dos.revoke{\"ann\",\"write\",\"g\"}"}),
              "OkOkOkOk");
    // Received lines with other prefixes are skipped and the rest keep their arrival order, so the
    // comparison checks order and number together.
    std::vector<std::string> asked;
    for (const auto& line : online.fake->Received())
      for (const char* id : {"GRG", "GWG", "RRG", "RWG"})
        if (line.starts_with(id)) asked.push_back(id);
    EXPECT_EQ(asked, (std::vector<std::string>{"GRG", "GWG", "RRG", "RWG"}));
    EXPECT_EQ(online.Count("GRG"), 1);
    // The action is compared exactly: nothing is asked, nothing printed.
    EXPECT_EQ(slot.Run({"@dos.grant{\"ann\",\"READ\",\"g\"}", "@dos.revoke{\"ann\",\"delete\",\"g\"}"}), "");
    // The two are the read requests from the first Run; a higher sum would mean that "READ" or
    // "delete" had been sent.
    EXPECT_EQ(online.Count("GRG") + online.Count("RRG"), 2);
    // The fault applies to one GWG request. The command prints its own "i/o error", not the
    // service's text.
    online.fake->Faults(R"({"GWG": {"do": "err:no such group", "times": 1}})");
    EXPECT_EQ(slot.Run({"@dos.grant{\"ann\",\"write\",\"g\"}"}), "i/o error");
  }
  EXPECT_EQ(slot.Run({"@dos.revoke{\"ann\",\"read\",\"g\"}"}), "Not connected");
}

// A slot started with two run parameters.
TEST(RunFacts, ParametersAndTheirCount) {
  DosSlot slot;
  slot.GetParams().Push(types::NewToken(types::TokenType::STRING, "alpha"));
  slot.GetParams().Push(types::NewToken(types::TokenType::STRING, "beta"));
  // Parameters count from 0, so index 1 is "beta". Indexes 2 and -1 lie outside the two pushed and
  // print as empty text.
  EXPECT_EQ(slot.Run({"PRINT @dos.paramcount{}", "PRINT @dos.param{1};\"|\";@dos.param{2};\"|\";@dos.param{-1}"}),
            "2\r\nbeta||\r\n");
}

}  // namespace
}  // namespace ambrel::plus
