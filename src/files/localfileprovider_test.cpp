/*
 * Checks the host path helpers first, then the local provider through a fixture with a writable
 * and a read-only instance over one temporary folder. Files are placed and inspected on disk
 * through TempDir, so the tests can see the stored names that the provider hides. Several cases
 * keep names that differ only in case side by side, so they need a file system that respects case.
 */
#include "files/localfileprovider.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "files/hostpaths.h"
#include "files/tempdir_test.h"

namespace ambrel::files {
namespace {

using testing::Data;
using testing::TempDir;
using testing::Text;

TEST(HostPaths, CheckPathCIFindsStoredCaseAndLoadAddressNames) {
  TempDir t;
  t.Write("Users/me/Documents/Ambrel/x.txt", "");
  t.Write("x/demo#0x0800.bin", "D");
  auto r = CheckPathCI(t / "USERS/Me/DOCUMENTS/ambrel");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.path, t / "Users/me/Documents/Ambrel");
  r = CheckPathCI(t / "x/demo.bin");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.path, t / "x/demo#0x0800.bin");
  // On a miss the path ends at the deepest folder that was found, with a slash after it.
  r = CheckPathCI(t / "x/missing/y");
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.path, t / "x/");
  // The lookup needs an absolute path.
  EXPECT_FALSE(CheckPathCI("relative/path").found);
}

TEST(HostPaths, CheckPathCIPrefersTheNameAsGivenAndNeverTakesDotElements) {
  TempDir t;
  t.Write("d/Readme.txt", "upper");
  t.Write("d/readme.txt", "lower");
  t.Write("d/sub/f", "");
  // Both spellings exist, so each must find itself and not the first entry that matches without
  // regard to case.
  for (const char* name : {"Readme.txt", "readme.txt"}) {
    auto r = CheckPathCI(t / (std::string("d/") + name));
    EXPECT_TRUE(r.found) << name;
    EXPECT_EQ(r.path, t / (std::string("d/") + name));
  }
  // Another case still finds one of them.
  EXPECT_TRUE(CheckPathCI(t / "D/README.TXT").found);
  // A file is no folder, and "." and ".." are no names in a folder.
  EXPECT_FALSE(CheckPathCI(t / "d/Readme.txt/x").found);
  // The host itself would resolve this path. The lookup refuses dot elements, which is why
  // JoinInside has to resolve them beforehand.
  EXPECT_FALSE(CheckPathCI(t / "d/sub/../sub/f").found);
  EXPECT_FALSE(CheckPathCI(t / "d/./sub/f").found);
}

TEST(HostPaths, ExistsCPGlobsForAnAddressAndTakesTheRestLiterally) {
  TempDir t;
  t.Write("x/demo#0x0800.bin", "");
  t.Write("x/demo#$2000", "");
  t.Write("x/[ab]#0x1.bin", "");
  t.Write("x/a#0x1.bin", "");
  // The address is looked for between name and extension, so "demo#$2000", which has no extension,
  // is left out.
  EXPECT_EQ(ExistsCP(t / "x/demo.bin").paths, std::vector<std::string>{t / "x/demo#0x0800.bin"});
  EXPECT_EQ(ExistsCP(t / "x/demo").paths.size(), 2u);  // demo#* takes both
  // Glob characters of the name are literal: "[ab]" does not find "a#0x1.bin".
  EXPECT_EQ(ExistsCP(t / "x/[ab].bin").paths, std::vector<std::string>{t / "x/[ab]#0x1.bin"});
  EXPECT_FALSE(ExistsCP(t / "x/none.bin").found);
  // The address wildcard does not make up for a base name that is absent.
  EXPECT_FALSE(ExistsCP(t / "x/none#0x10.bin").found);
}

TEST(HostPaths, WholeFileReadsAndWrites) {
  TempDir t;
  EXPECT_EQ(ReadBytes(t / "nope").error().message(), "FILE NOT FOUND");
  EXPECT_TRUE(WriteBytes(t / "missing", Data("x"), true).failed());  // append needs the file
  t.Write("f", "long old content");
  // The new text is shorter than the old one, so leftover bytes would show if the file were not
  // cut.
  ASSERT_FALSE(WriteBytes(t / "f", Data("new"), false));
  EXPECT_EQ(t.Read("f"), "new");
  ASSERT_FALSE(WriteString(t / "f", "+more", true));
  EXPECT_EQ(Text(*ReadBytes(t / "f")), "new+more");
}

TEST(HostPaths, LoadAddressNamesAndPatterns) {
  struct Case {
    std::string name;
    bool parsed;
    std::string base;
    unsigned address;
  } cases[] = {
      {"game#0x0800.bin", true, "game", 0x800},
      {"GAME#$2000.BIN", true, "GAME", 0x2000},
      {"snd#0x0800.s16", false, "", 0},  // extension with a digit is not taken
      {"plain.bin", false, "", 0},
  };
  for (const auto& c : cases) {
    auto p = ParseLoadAddressName(c.name);
    ASSERT_EQ(p.has_value(), c.parsed) << c.name;
    if (p) {
      EXPECT_EQ(p->base, c.base);
      EXPECT_EQ(p->address, c.address);
    }
  }
  // This test is looser than ParseLoadAddressName, which rejects the same name above because of
  // its extension.
  EXPECT_TRUE(HasLoadAddress("snd#0x0800.s16"));
  EXPECT_EQ(FormatLoadAddressName("game", 0x2000, "bin"), "game#0x2000.bin");
  // Addresses are padded to at least four hex digits, so 5 becomes 0x0005.
  EXPECT_EQ(FormatLoadAddressName("g", 5, "bin"), "g#0x0005.bin");
  FileRecord r;
  r.FileName = "game#$0800.bin";
  // The digits after "$" are hexadecimal: 0800 is 8 * 256 = 2048. The stored name is kept as the
  // description.
  r = filt(r);
  EXPECT_EQ(r.FileName, "game.bin");
  EXPECT_EQ(r.Address, 2048);
  EXPECT_EQ(r.Description, "game#$0800.bin");
  // The spaces after REM and the carriage return are both dropped.
  EXPECT_EQ(RemDescription(Data("10 REM  My Title\r\n20 END")), "My Title");
  EXPECT_EQ(RemDescription(Data("10 PRINT\n")), "");
  EXPECT_EQ(*JoinInside("/b", "x/../y", "z"), "/b/y/z");
  // The first ".." cancels "x" and the second would climb above "/b", so there is no result.
  EXPECT_FALSE(JoinInside("/b", "x/../..", "z"));
  // Leading slashes do not restart at the host root; the parts stay below the base.
  EXPECT_EQ(*JoinInside("/b", "//abs", "/n"), "/b/abs/n");
}

// The folder is declared before the two providers because their initialisers call t.path(), and
// members are initialised in order of declaration.
struct Local : ::testing::Test {
  TempDir t;
  LocalFileProvider p{t.path(), true};
  LocalFileProvider ro{t.path(), false};

  static std::vector<std::string> Names(const std::vector<FileDef>& defs) {
    std::vector<std::string> out;
    for (const auto& d : defs) out.push_back(d.Name + "|" + d.Extension + "|" + d.Description);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(Local, ReadsLoadAddressFilesUnderTheirPlainName) {
  t.Write("Games/game#0x0800.bin", "BIN");
  // Two differences are bridged at once: the case of the folder and the address in the file name.
  ASSERT_TRUE(p.Exists("games", "game.bin"));
  auto r = p.GetFileContent("games", "game.bin");
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.record.FileName, "game.bin");
  // The path comes back in the caller's spelling, not as the stored "Games".
  EXPECT_EQ(r.record.FilePath, "games");
  EXPECT_EQ(r.record.Address, 2048);
  EXPECT_EQ(r.record.Description, "game#0x0800.bin");
  EXPECT_TRUE(r.record.UserCanWrite);
  // A write under the plain name keeps the stored name.
  ASSERT_FALSE(p.SetFileContent("games", "game.bin", Data("NEW")));
  // Reading the disk directly shows which stored file took the write.
  EXPECT_EQ(t.Read("Games/game#0x0800.bin"), "NEW");
  EXPECT_FALSE(t.Has("Games/game.bin"));
  // A new address renames the stored file.
  ASSERT_FALSE(p.SetLoadAddress("games", "game.bin", 0x2000));
  EXPECT_FALSE(t.Has("Games/game#0x0800.bin"));
  EXPECT_EQ(t.Read("Games/game#0x2000.bin"), "NEW");
  // The same address again changes nothing and loses nothing.
  ASSERT_FALSE(p.SetLoadAddress("games", "game.bin", 0x2000));
  EXPECT_EQ(t.Read("Games/game#0x2000.bin"), "NEW");
  EXPECT_EQ(p.SetLoadAddress("games", "none.bin", 1).message(), "file not found");
}

TEST_F(Local, ListingSplitsNamesHidesDotFilesAndReadsRemTitles) {
  t.Write("x.a", "10 REM HELLO\n20 END\n");
  t.Write("y.A", "10 REM HIDDEN\n");
  t.Write("game#0x0800.bin", "");
  t.Write(".hidden.txt", "");
  t.Write("nodot", "");
  t.Write("A+B.txt", "");
  t.MkDir(".git");
  t.MkDir("Sub");
  auto l = p.DirFromBase("", "*.*");
  ASSERT_FALSE(l.error);
  // "nodot" is absent because "*.*" needs a dot, and ".hidden.txt" because of its leading dot.
  // "y.A" has no title since only a lower-case "a" or "i" extension is read for one.
  EXPECT_EQ(Names(l.files), (std::vector<std::string>{"A+B|txt|", "game|bin|", "x|a|HELLO", "y|A|"}));
  EXPECT_EQ(Names(l.dirs), (std::vector<std::string>{".git||<dir>", "Sub||<dir>"}));
  // A pattern is a literal name apart from "*" and ".", and ignores case.
  EXPECT_EQ(Names(p.DirFromBase("", "a+b.TXT").files), std::vector<std::string>{"A+B|txt|"});
  EXPECT_EQ(Names(p.DirFromBase("", "*").files).size(), 5u);  // "nodot" too
  auto sub = p.DirFromBase("sub", "*.*");
  ASSERT_EQ(sub.dirs.size(), 1u);
  EXPECT_EQ(sub.dirs[0].Name, "..");
  EXPECT_TRUE(p.DirFromBase("missing", "*.*").dirs.empty());
  EXPECT_EQ(p.SetCurrentPath("missing", false).message(), "File Not Found");
  // The failed change of folder left the current path empty, so Dir lists the base folder.
  EXPECT_EQ(p.Dir("*.*").files.size(), 4u);
}

TEST_F(Local, ChangesFollowTheRulesAndErrors) {
  t.MkDir("A");
  // "a" reuses the stored folder "A", while the missing "b" and "c" are both created.
  ASSERT_FALSE(p.MkDir("a/b", "c"));
  EXPECT_TRUE(t.Has("A/b/c"));
  t.Write("A/.keep", "");
  EXPECT_EQ(p.Delete("", "a").message(), "dir not empty");
  EXPECT_EQ(p.Delete("", "none").message(), "File not found");
  ASSERT_FALSE(p.SetFileContent("a", "f.txt", Data("1")));
  ASSERT_FALSE(p.Rename("a", "f.txt", "G.TXT"));
  EXPECT_TRUE(t.Has("A/G.TXT"));
  EXPECT_EQ(p.Rename("a", "none", "x").message(), "file not found");
  // The file is stored as "G.TXT", so this also covers removal without regard to case.
  ASSERT_FALSE(p.Delete("a", "g.txt"));
  EXPECT_FALSE(t.Has("A/G.TXT"));
  EXPECT_TRUE(p.Meta("a", "x", {}).failed());
  // A write into a folder that does not exist is refused, not created.
  EXPECT_EQ(p.SetFileContent("nofolder/deeper", "f.txt", Data("1")).message(), "Path Not Found");
  EXPECT_FALSE(t.Has("nofolder"));
  // Some of these names do not exist. The refusal still comes first, because the read-only test
  // runs before the lookup.
  for (const auto& err : {ro.SetFileContent("", "f", {}), ro.Delete("", "a"), ro.MkDir("", "n"),
                          ro.Rename("a", "b", "c"), ro.SetLoadAddress("a", "b", 1)})
    EXPECT_EQ(err.message(), "Access is denied");
  // Lock does nothing and reports success, even on a read-only provider.
  EXPECT_FALSE(ro.Lock("a", "b"));
}

TEST_F(Local, NoPathLeavesTheBaseFolder) {
  TempDir outside;
  // The base is a sub-folder of the test folder, so a file that escaped would land where the
  // checks below can find it.
  LocalFileProvider inner{t / "inner", true};
  t.MkDir("inner");
  t.Write("secret.txt", "S");
  struct Case {
    // The climb is tried through the path, twice over, after going down first, through the name,
    // and with no name at all.
    std::string path, name;
  } cases[] = {{"..", "x.txt"}, {"../..", "x"}, {"a/../..", "x"}, {"", "../x.txt"}, {"..", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(inner.SetFileContent(c.path, c.name, Data("X")).message(), "Access is denied")
        << c.path << " " << c.name;
    // MkDir returns success at once for an empty name, so "d" stands in to reach the path check.
    EXPECT_EQ(inner.MkDir(c.path, c.name.empty() ? "d" : c.name).message(), "Access is denied");
    EXPECT_FALSE(inner.Exists(c.path, c.name));
  }
  // Reads answer "File Not Found" even though the file exists outside the base; changes answer
  // "Access is denied".
  EXPECT_EQ(inner.GetFileContent("..", "secret.txt").error.message(), "File Not Found");
  EXPECT_EQ(inner.Delete("..", "secret.txt").message(), "Access is denied");
  // An empty path and name mean the base folder itself, which must not be removed.
  EXPECT_EQ(inner.Delete("", "").message(), "Access is denied");
  // The slash in the new name is refused before "x", which does not exist, is looked up.
  EXPECT_EQ(inner.Rename("", "x", "../y").message(), "Access is denied");
  EXPECT_FALSE(t.Has("x.txt"));
  EXPECT_FALSE(t.Has("x"));
  EXPECT_TRUE(t.Has("secret.txt"));
  // ".." that stays inside is simply resolved.
  t.Write("inner/a/f.txt", "F");
  EXPECT_TRUE(inner.Exists("a/../a", "f.txt"));
}

}  // namespace
}  // namespace ambrel::files
