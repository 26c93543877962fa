/*
 * Checks the text form and the path rules of the node tree, then the typed keys and the sections
 * built on it. Text is parsed and looked up by path, and trees or states are written out and
 * parsed again to see that they come back equal.
 */
#include "presentation/presentation.h"

#include <gtest/gtest.h>

#include "presentation/ogdl.h"

namespace ambrel::presentation {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string Text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

TEST(OGDL, ReadsAHandWrittenSectionInTheFilesForm) {
  const std::string text =
      "init\r\n"
      "  camera\r\n"
      "    position\r\n"
      "      699.84\r\n"
      "      480\r\n"
      "      13632\r\n"
      "\r\n"
      "    zoom\r\n"
      "      16   \r\n"
      "  controlprograms\r\n"
      "    \"control,control2\"\r\n";
  Graph g = ParseOGDL(text);
  // The line ends in three blanks and a CR; the CR has to go first, or the blanks would not be
  // trailing.
  EXPECT_EQ(g.Value("init.camera.zoom"), "16");
  EXPECT_EQ(g.Value("init.camera.position"), "699.84");
  ASSERT_NE(g.Node("init.camera.position[2]"), nullptr);
  EXPECT_EQ(g.Node("init.camera.position[2]")->name, "13632");
  EXPECT_EQ(g.Node("init.camera.position[3]"), nullptr);
  EXPECT_EQ(g.Value("init.controlprograms"), "control,control2");
  EXPECT_EQ(g.Value("init.camera.missing"), std::nullopt);
}

TEST(OGDL, WrittenTextReadsBackEqual) {
  Graph g;
  g.Set("init.video.font", "0");
  g.Set("init.text.paste", "HELLO, \"WORLD\"\\ ");
  g.Set("init.empty", "");
  g.Set("init.lead", "  x");
  g.Set("init.hash", "# not a comment");
  g.Set("init.vec[0]", "1");
  // One child is present, so index 2 first adds an unnamed child 1. It is written as a pair of
  // quotes and must come back for the trees to be equal.
  g.Set("init.vec[2]", "3");
  std::string text = WriteOGDL(g);
  // 28 characters: three node lines of 5, 8 and 9, then the six blanks before the value.
  EXPECT_EQ(text.substr(0, 28), "init\n  video\n    font\n      ");
  EXPECT_EQ(ParseOGDL(text), g);
  // Setting a key again replaces its value.
  g.Set("init.video.font", "2");
  EXPECT_EQ(g.Value("init.video.font"), "2");
  EXPECT_EQ(g.Node("init.video.font")->children.size(), 1u);
}

TEST(OGDL, ChildIndicesAreCappedAndBadOnesNameNoNode) {
  Graph g;
  g.Set("init.k[255]", "last");
  ASSERT_EQ(g.Node("init.k")->children.size(), 256u);
  EXPECT_EQ(g.Value("init.k[255]"), "last");
  // Once millions of empty nodes; now no node is made at all.
  for (const char* key : {"init.k[7777777]", "init.k[256]", "init.j[99999999999]",
                          "init.j[-1]", "init.j[x]", "init.j[7777777].z"}) {
    // init.j does not exist, so the comparison also catches a Set that makes the parent before it
    // finds the index bad.
    Graph before = g;
    g.Set(key, "v");
    EXPECT_EQ(g, before) << key;
    EXPECT_EQ(g.Node(key), nullptr) << key;
  }
}

TEST(PresentationState, KeysSectionsAndTheirText) {
  Presentation p("/local/settings/default");
  EXPECT_EQ(Text(p.GetBytes("video")), "init\n");
  p.LoadBytes("video", Bytes("init\n  video\n    font\n      3\n  scan\n    0.75\n  word\n    x1\n"));
  EXPECT_EQ(*p.ReadInt("video", "init.video.font"), 3);
  EXPECT_DOUBLE_EQ(*p.ReadFloat("video", "init.scan"), 0.75);
  // The key is present, but the conversion stops at the x, so this is the other error path than
  // that of a missing key.
  EXPECT_TRUE(p.ReadInt("video", "init.word").error());
  EXPECT_TRUE(p.ReadFloat("video", "init.word").error());
  EXPECT_TRUE(p.ReadString("video", "init.none").error());
  // A lookup in a missing section creates it empty.
  EXPECT_TRUE(p.ReadString("boot", "init.startfile").error());
  EXPECT_EQ(p.G.count("boot"), 1u);
  EXPECT_EQ(Text(p.GetBytes("boot")), "init\n");
  p.WriteString("boot", "init.startfile", "game.dsk");
  EXPECT_EQ(*p.ReadString("boot", "init.startfile"), "game.dsk");
  Presentation copy("x");
  for (const auto& [name, g] : p.G) copy.LoadBytes(name, p.GetBytes(name));
  // Compares the sections alone, since the two states differ in Filepath.
  EXPECT_EQ(copy.G, p.G);
}

}  // namespace
}  // namespace ambrel::presentation
