/*
 * Checks the binary form of vectors and lists, the buffer's rendering into slot memory, and the
 * motion, saved form and replay of turtles. A WordVector stands in for slot memory; Rig joins one
 * to a buffer and its turtle 1, and FixtureFonts reads glyphs from a text file in the test data.
 * Many checks compare exact floats, words and vector counts, so a change of layout or drawing
 * order shows up here. SavedForm also runs python3 through the shell and needs it installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/types/cubeworld.h"
#include "core/types/turtle.h"
#include "core/types/vectors.h"
#include "testsupport/source_dir.h"

namespace ambrel::types {
namespace {

// Two points on the X axis in colour 3. Such a line takes 8 words in binary form, the figure
// behind the limits used below.
VectorPtr Line(float a, float b) {
  float v[] = {a, 0, 0, b, 0, 0};
  return NewVector(VT_LINE, 3, v);
}

TEST(Vectors, BinaryForms) {
  VectorList one;
  one.items.push_back(Line(1, 2));
  std::vector<std::uint64_t> w;
  ASSERT_FALSE(one.MarshalBinary(0x10000, w));
  // Two words for the list and 8 for the line.
  ASSERT_EQ(w.size(), 10u);
  EXPECT_EQ(w[0], 1u);
  EXPECT_EQ(w[1], 1u);
  // The count 2 sits in the high half and the type VT_LINE, 1, in the low half.
  EXPECT_EQ(w[2], (2ull << 32) + 1);
  EXPECT_EQ(w[3], 3u);
  EXPECT_EQ(w[4], std::bit_cast<std::uint32_t>(1.0f) | std::uint64_t{std::bit_cast<std::uint32_t>(2.0f)} << 32);

  float tri[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto t = NewVector(VT_TRIANGLE, 1, tri);
  auto tw = t->MarshalBinary();
  // Three points fill 2 + 3 * 2 = 8 words, as many as two points do.
  ASSERT_EQ(tw.size(), 8u);
  // The first X word holds points 0 and 1 (values 1 and 4); the next holds point 2 (value 7) under
  // a zero high half.
  EXPECT_EQ(tw[2] >> 32, std::bit_cast<std::uint32_t>(4.0f));
  EXPECT_EQ(tw[3], std::bit_cast<std::uint32_t>(7.0f));
  Vector back;
  ASSERT_FALSE(back.UnmarshalBinary(tw));
  EXPECT_EQ(back.Z, (std::vector<float>{3, 6, 9}));
  EXPECT_EQ(back.Type, VT_TRIANGLE);
  EXPECT_EQ(NewVector(VT_LINE, 0, std::span<const float>(tri, 4)), nullptr);
  // One word short of the 8 needed.
  EXPECT_EQ(back.UnmarshalBinary(std::span(tw).subspan(0, 7)).message(), "not enough data");

  VectorList list;
  // Twenty words allow (20 - 2) / 8 = 2 vectors at most, so a count of 3 is refused before a
  // vector is read.
  std::vector<std::uint64_t> three(20, 0);
  three[0] = 3;
  EXPECT_EQ(list.UnmarshalBinary(three).message(), "not enough data");
  EXPECT_EQ(list.UnmarshalBinary({}).message(), "not enough data");
  // The largest possible count must fail on the bound itself; two words leave room for no vector.
  std::vector<std::uint64_t> huge{~0ull, 1};
  EXPECT_EQ(list.UnmarshalBinary(huge).message(), "not enough data");
  ASSERT_FALSE(list.UnmarshalBinary(w));
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(list.items[0]->X, (std::vector<float>{1, 2}));

  VectorList many;
  for (int i = 0; i < 3; ++i) many.items.push_back(Line(0, 1));
  // Two lines reach 2 + 2 * 8 = 18 words and a third would need 26. The output still describes the
  // two that fit.
  EXPECT_EQ(many.MarshalBinary(20, w).message(), "Out of vector memory");
  EXPECT_EQ(w[0], 2u);
  EXPECT_EQ(w.size(), 18u);
}

// A list drawn again reuses its vectors: each comes back exactly as the new
// step made it (no points left from a bigger shape), and one that another
// holder still reads is never written over.
TEST(Vectors, RedrawnListReusesOnlyFreeVectors) {
  VectorList list;
  float cube[24];
  for (int i = 0; i < 24; ++i) cube[i] = static_cast<float>(i);
  // The 8-point cube goes in first so that its vector, the bigger one, is what a line gets to
  // reuse later.
  list.Add(VT_CUBE, 5, cube);
  list.Add(VT_LINE, 6, std::span<const float>(cube, 6));
  // This second owner raises the use count to 2, which must keep Add from refilling the line.
  const VectorPtr held = list.items[1];
  list.Clear();
  EXPECT_TRUE(list.items.empty());

  float line[] = {9, 8, 7, 6, 5, 4};
  // The first Add drops the held line from the pool and refills the cube's vector; the second
  // finds the pool empty and allocates.
  list.Add(VT_LINE, 3, line);
  list.Add(VT_LINE, 3, line);
  ASSERT_EQ(list.items.size(), 2u);
  std::vector<std::uint64_t> again, fresh;
  ASSERT_FALSE(list.MarshalBinary(0x10000, again));
  VectorList made;
  // Freshly made vectors give the reference: equal words mean that nothing of the cube is left in
  // count, type or padding.
  made.items = {NewVector(VT_LINE, 3, line), NewVector(VT_LINE, 3, line)};
  ASSERT_FALSE(made.MarshalBinary(0x10000, fresh));
  EXPECT_EQ(again, fresh);
  EXPECT_EQ(list.items[0]->X, (std::vector<float>{9, 6}));
  EXPECT_NE(list.items[0], held);
  EXPECT_NE(list.items[1], held);
  EXPECT_EQ(held->Type, VT_LINE);
  EXPECT_EQ(held->RGBA, 6u);
  EXPECT_EQ(held->X, (std::vector<float>{0, 3}));
}

TEST(VectorBufferTest, NewBufferRendersIdleTurtle) {
  auto mem = std::make_shared<WordVector>(0x10000);
  auto vb = NewVectorBufferMapped(0x20000, 0x10000, mem);
  EXPECT_EQ(vb->Selected(), 1);
  ASSERT_EQ(vb->Turtles().size(), 1u);
  const Turtle& t = *vb->Turtles().at(1);
  ASSERT_EQ(t.Track.size(), 1u);
  EXPECT_EQ(t.Track[0].Type, 13);
  EXPECT_EQ(t.Track[0].IValue, 23);
  std::size_t idle = vb->Vectors.items.size();
  EXPECT_GT(idle, 0u);
  EXPECT_EQ(mem->words()[0], idle);
  EXPECT_EQ(mem->words()[1], 1u);
  VectorList decoded;
  ASSERT_FALSE(decoded.UnmarshalBinary(mem->words()));
  EXPECT_EQ(decoded.items.size(), idle);

  // Creating a turtle leaves the selection alone, yet the next rendering draws it too, which
  // doubles the count.
  vb->GetTurtle(5);
  EXPECT_EQ(vb->Selected(), 1);
  ASSERT_FALSE(vb->Render());
  EXPECT_EQ(mem->words()[0], 2 * idle);
  // A rendering writes only what changed, unless the memory was cleared
  // under the picture.
  std::fill(mem->words().begin(), mem->words().end(), 0);
  // No turtle changed, but word 0 no longer matches what was last written, so the whole picture
  // must be stored again.
  ASSERT_FALSE(vb->Render());
  ASSERT_FALSE(decoded.UnmarshalBinary(mem->words()));
  EXPECT_EQ(decoded.items.size(), 2 * idle);

  // Too large for the region: nothing written, the old picture stays.
  auto small = std::make_shared<WordVector>(100);
  // Size permits 0x10000 words while the memory has 100, so marshalling succeeds and the memory
  // check is what refuses: 21 lines need 2 + 21 * 8 = 170 words.
  VectorBuffer tiny(0, 0x10000, small);
  tiny.Vectors.items.push_back(Line(0, 1));
  ASSERT_FALSE(tiny.WriteToMemory());
  for (int i = 0; i < 20; ++i) tiny.Vectors.items.push_back(Line(0, 1));
  EXPECT_EQ(tiny.WriteToMemory().message(), "Vector buffer overflow");
  EXPECT_EQ(small->words()[0], 1u);
  // Here Size itself is the limit: three lines need 26 words, so marshalling fails before the
  // memory is touched.
  VectorBuffer limited(0, 20, small);
  for (int i = 0; i < 3; ++i) limited.Vectors.items.push_back(Line(0, 1));
  EXPECT_EQ(limited.WriteToMemory().message(), "Out of vector memory");
  EXPECT_EQ(small->words()[0], 1u);
}

TEST(VectorBufferTest, CubeMapCells) {
  auto mem = std::make_shared<WordVector>(0x10000);
  VectorBuffer vb(0, 0x10000, mem);
  // In a map 80 wide and 48 high, cell X 40 comes out at 0 and cell Y 0 at 23, while Z stays 5.
  vb.Cubes->Set({40, 0, 5}, 9);
  vb.Cubes->Render();
  ASSERT_EQ(vb.Vectors.items.size(), 1u);
  const auto& v = *vb.Vectors.items[0];
  EXPECT_EQ(v.Type, VT_CUBE);
  EXPECT_EQ(v.X, (std::vector<float>{0, 1}));
  EXPECT_EQ(v.Y, (std::vector<float>{23, 1}));
  EXPECT_EQ(v.Z, (std::vector<float>{5, 1}));
  vb.Cubes->Clear();
  // Clearing the cube map reaches the memory without a call to Render.
  EXPECT_EQ(mem->words()[0], 0u);
}

// --- turtle state and motion ---

struct Rig {
  // The members are initialised in this order, and each needs the one before it: the buffer takes
  // the memory, and t refers to a turtle the buffer owns. The turtle starts with an empty track,
  // as NewVectorBufferMapped is not used.
  std::shared_ptr<WordVector> mem = std::make_shared<WordVector>(0x10000);
  VectorBuffer vb{0, 0x10000, mem};
  Turtle& t = vb.GetTurtle(1);
};

// Compares with a tolerance, since rotated directions carry rounding errors.
void ExpectVec(glm::dvec3 got, glm::dvec3 want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
  EXPECT_NEAR(got.z, want.z, 1e-9);
}

TEST(TurtleState, FrameAndRotations) {
  Rig r;
  EXPECT_EQ(r.t.String(),
            "Pos: 0.0,0.0,0.0, facing 0.0,1.0,0.0, right is 1.0,0.0,0.0, up is 0.0,0.0,-1.0\n");
  // A positive turn goes right: from facing +Y to facing +X.
  r.t.RotateLR(90);
  ExpectVec(r.t.ViewDir, {1, 0, 0});
  EXPECT_EQ(r.t.Heading, 90);
  r.t.Reset();
  r.t.RotateLR(-90);
  // The heading is kept within one turn, so -90 reads as 270, and 450 further down as 90.
  EXPECT_EQ(r.t.Heading, 270);
  r.t.Reset();
  r.t.RotateUD(90);
  ExpectVec(r.t.ViewDir, {0, 0, 1});
  // The up direction turns along with the view: facing +Z, the turtle has +Y above it.
  ExpectVec(r.t.UpDir, {0, 1, 0});
  r.t.SetPitchHeadingRoll(0, 450, 0);
  EXPECT_NEAR(r.t.Heading, 90, 1e-9);
}

TEST(TurtleState, FenceAndWrap) {
  struct Case {
    int mode;
    double startX, distance;
    bool fails;
    double endX;
    std::size_t segments;
  };
  // The fence still admits 140 itself. The wrap rows expect whole steps: a distance of 0.25 ends
  // at 1, and 139.5 plus 2 passes the edge and ends at -139. A distance of 0 still draws one
  // segment.
  const Case cases[] = {
      {kBoundsFence, 0, 140, false, 140, 1},
      {kBoundsFence, 0, 140.5, true, 0, 0},  // a refused move stays put
      {kBoundsWrap, 139.5, 2, false, -139, 2},
      {kBoundsWrap, 0, 0.25, false, 1, 1},
      {kBoundsWrap, 3, 0, false, 3, 1},
  };
  for (const auto& k : cases) {
    Rig r;
    r.t.BoundsMode = k.mode;
    // Heading 90 points along +X, so the distance shows in Position.x alone.
    r.t.SetPitchHeadingRoll(0, 90, 0);
    r.t.Position = {k.startX, 0, 0};
    Error err = r.t.Move(1, k.distance);
    EXPECT_EQ(static_cast<bool>(err), k.fails) << k.distance;
    if (k.fails) {
      EXPECT_EQ(err.message(), "TURTLE OUT OF BOUNDS");
    }
    EXPECT_NEAR(r.t.Position.x, k.endX, 1e-6) << k.distance;
    EXPECT_EQ(r.vb.Vectors.items.size(), k.segments) << k.distance;
  }
  Rig r;
  r.t.BoundsMode = kBoundsWrap;
  r.t.SetPitchHeadingRoll(0, 90, 0);
  r.t.Position = {139.5, 0, 0};
  ASSERT_FALSE(r.t.Move(1, 2));
  const auto& a = *r.vb.Vectors.items[0];
  const auto& b = *r.vb.Vectors.items[1];
  // The wrap splits the drawing so that no line crosses the whole field: the first segment stays
  // at 139.5, the second starts at the opposite edge, -140.
  EXPECT_EQ(a.X, (std::vector<float>{139.5f, 139.5f}));
  EXPECT_EQ(b.X, (std::vector<float>{-140, -139}));
  // An absurd wrap distance fails instead of stalling.
  EXPECT_EQ(r.t.Move(1, 1e12).message(), "Too many vectors");

  Rig full;
  // Fills the list directly, without turtle steps. Move must then refuse and leave the turtle
  // where it was.
  for (int i = 0; i < 8185; ++i) full.vb.Vectors.items.push_back(Line(0, 1));
  EXPECT_EQ(full.t.Move(1, 1).message(), "Too many vectors");
  EXPECT_EQ(full.t.Position.y, 0);
}

// Has Python's own JSON parser list the top-level keys, sorted and joined by commas. The text
// travels through a temporary file, which avoids quoting it for the shell. If the pipe cannot be
// opened or the parse fails, the result is empty and the caller's comparison fails.
std::string PythonKeys(const std::string& json) {
  std::string path = ::testing::TempDir() + "turtle_keys.json";
  std::ofstream(path) << json;
  std::string cmd = "python3 -c \"import json,sys; print(','.join(sorted(json.load(open(sys.argv[1])).keys())))\" " + path;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[1024];
  std::string out;
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  std::remove(path.c_str());
  // print ends its output with a newline that is not part of the keys.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(TurtleState, SavedForm) {
  Rig r;
  r.t.Reset();
  std::string json = *r.t.ToJSON();
  // After Reset, heading, track and hideTurtle are absent from the saved form. Python sorts
  // capitals first, which puts TurtleDefinition in front.
  EXPECT_EQ(PythonKeys(json),
            "TurtleDefinition,colorFill,colorPen,fontDepth,fontFill,fontSize,fontStretch,"
            "homePosition,position,rightDir,upDir,viewDir");
  EXPECT_NE(json.find("\"colorPen\":23"), std::string::npos);

  r.t.AddCommand(5, 1.28f);
  r.t.Track.Edit().back().Hidden = true;
  r.t.Heading = 45;
  auto saved = *r.t.ToJSON();
  // The float is written with the shortest digits that read back as the same float, not with the
  // longer digits of its double value.
  EXPECT_NE(saved.find(R"({"commandType":5,"floatVal":1.28,"Hidden":true})"), std::string::npos)
      << saved;
  Rig other;
  ASSERT_FALSE(other.t.FromJSON(saved));
  ASSERT_EQ(other.t.Track.size(), 1u);
  EXPECT_EQ(other.t.Track[0].FValue, 1.28f);
  EXPECT_TRUE(other.t.Track[0].Hidden);
  EXPECT_EQ(other.t.Heading, 45);

  // An empty object resets but keeps track and model; keys ignore case.
  auto model = other.t.TurtleDefinition;
  // Heading falls from 45 to 0 here, while the track and the model survive because the object does
  // not mention them.
  ASSERT_FALSE(other.t.FromJSON("{}"));
  EXPECT_EQ(other.t.Track.size(), 1u);
  EXPECT_EQ(other.t.Heading, 0);
  EXPECT_EQ(other.t.TurtleDefinition->size(), model->size());
  // Unknown keys are ignored, and an explicit null removes the model, unlike a missing key.
  ASSERT_FALSE(other.t.FromJSON(R"({"PENUP":true,"whatever":1,"turtledefinition":null})"));
  EXPECT_TRUE(other.t.PenUp);
  EXPECT_FALSE(other.t.TurtleDefinition);
  EXPECT_NE(other.t.ToJSON()->find("\"TurtleDefinition\":null"), std::string::npos);
  EXPECT_TRUE(other.t.FromJSON("{\"heading\":"));
  // Fields are applied as they are read: heading is already 5 when pitch fails, so a failed load
  // can leave the turtle partly changed.
  EXPECT_TRUE(other.t.FromJSON(R"({"heading":5,"pitch":"x"})"));
  EXPECT_EQ(other.t.Heading, 5);
  // Deep nesting has to end in an error at the depth limit, before recursion could use up the
  // stack.
  EXPECT_EQ(other.t.FromJSON(R"({"track":)" + std::string(200000, '[') + std::string(200000, ']') + "}").message(),
            "json: JSON nested deeper than 256 levels");
}

TEST(TurtleState, WriterForm) {
  Rig r;
  r.t.Reset();
  r.t.Hide = true;
  // A present but empty model is written as [], whereas an absent one is written as null.
  r.t.TurtleDefinition = std::vector<TurtleCommand>{};
  // The rows probe what the writer leaves out and how it prints numbers: zero values, empty tags
  // and absent vectors vanish, while commandType and Hidden appear in each row.
  r.t.Track = {{20, 0, 0, std::nullopt, "", false},
               {5, 10, 0, std::nullopt, "<a&b>", false},
               {26, 0, 0, glm::dvec3(static_cast<float>(0.1)), "", true},
               {5, 1e-7f, 0, std::nullopt, "", false},
               {21, 0, 0, glm::dvec3(1e21, 123456789012345680000.0, -2.5e-7), "", false}};
  EXPECT_EQ(*r.t.ToJSON(),
            R"({"homePosition":[0,0,0],"position":[0,0,0],"viewDir":[0,1,0],"upDir":[0,0,-1],)"
            R"("rightDir":[1,0,0],"track":[{"commandType":20,"Hidden":false},)"
            R"({"commandType":5,"floatVal":10,"tag":"\u003ca\u0026b\u003e","Hidden":false},)"
            R"({"commandType":26,"vecVal":[0.10000000149011612,0.10000000149011612,0.10000000149011612],"Hidden":true},)"
            R"({"commandType":5,"floatVal":1e-7,"Hidden":false},)"
            R"({"commandType":21,"vecVal":[1e+21,123456789012345680000,-2.5e-7],"Hidden":false}],)"
            R"("hideTurtle":true,"colorPen":23,"colorFill":23,"fontSize":10,"fontDepth":1,"fontStretch":1,)"
            R"("fontFill":true,"TurtleDefinition":[]})");
  // JSON has no form for infinity, so the writer has to report an error.
  r.t.Heading = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(r.t.ToJSON().ok());
  // What the writer wrote reads back the same.
  r.t.Heading = 0;
  Rig back;
  ASSERT_FALSE(back.t.FromJSON(*r.t.ToJSON()));
  EXPECT_EQ(*back.t.ToJSON(), *r.t.ToJSON());
}

// --- commands and replay ---

class FixtureFonts final : public DecalFontSource {
 public:
  // One name for whatever slot is asked, so 0 is the only valid font face.
  std::vector<std::string> SlotFonts(int) const override { return {"turtlefont.txt"}; }
  Result<std::shared_ptr<DecalFont>> LoadFromFile(const std::string& name) override {
    std::ifstream in(std::string(AMBREL_SOURCE_DIR) + "/src/core/types/testdata/" + name);
    if (!in) return Error("file not found");
    auto f = std::make_shared<DecalFont>();
    std::string word;
    // While code is -1, dot rows ahead of the first glyph line are skipped.
    int code = -1, row = 0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream ls(line);
      ls >> word;
      if (word == "height") ls >> f->TextHeight;
      else if (word == "width") ls >> f->TextWidth;
      else if (word == "glyph") ls >> code, row = 0, f->GlyphsN[code];
      else if (code >= 0 && (word[0] == '#' || word[0] == '.')) {
        // Only # cells are stored, as column and row from the top left; a dot merely holds its
        // place.
        for (int x = 0; x < static_cast<int>(line.size()); ++x)
          if (line[x] == '#') f->GlyphsN[code].push_back({x, row});
        // Advances for rows without a # as well, so an empty row still pushes the later ones down.
        ++row;
      }
    }
    // Counts completed loads, which lets the glyph test tell a cached font from one read again.
    ++loads;
    return f;
  }
  int loads = 0;
};

std::vector<float> Pt(const Vector& v, int i) { return {v.X[i], v.Y[i], v.Z[i]}; }

TEST(TurtleReplay, TracksAndHiddenSteps) {
  for (bool hideTurn : {false, true}) {
    Rig r;
    r.t.AddCommand(5, 10);
    r.t.AddCommand(10, 90);
    // A hidden step is skipped on replay: without the turn the second line runs on to (0, 20),
    // with it to (10, 10).
    r.t.Track.Edit().back().Hidden = hideTurn;
    r.t.AddCommand(5, 10);
    ASSERT_FALSE(r.vb.Render());
    const auto& v = r.vb.Vectors.items;
    // The track gives two lines; the turtle's own model follows them in the list.
    ASSERT_GT(v.size(), 2u);
    EXPECT_EQ(Pt(*v[0], 1), (std::vector<float>{0, 10, 0}));
    std::vector<float> end = hideTurn ? std::vector<float>{0, 20, 0} : std::vector<float>{10, 10, 0};
    EXPECT_EQ(Pt(*v[1], 1), end);
  }
}

TEST(TurtleReplay, ColoursAndNoOps) {
  Rig r;
  std::vector<TurtleCommand> steps{{42, 0, 0, {}, "", false}, {13, 0, 18, {}, "", false}};
  ASSERT_FALSE(r.t.RenderCommands(steps, false));
  // The checks show the top byte falling from FF to 00 as step 42 goes from value 0 to 255, the
  // low bits staying 2.
  EXPECT_EQ(r.t.PenColor, 0xFF000002u);
  steps = {{42, 0, 255, {}, "", false}, {41, 5, 5, glm::dvec3{1, 1, 1}, "", false},
           {51, 5, 5, {}, "", false}};
  auto pos = r.t.Position;
  ASSERT_FALSE(r.t.RenderCommands(steps, false));
  EXPECT_EQ(r.t.PenColor, 0x2u);
  EXPECT_EQ(r.t.Position, pos);
  // Steps 41 and 51 carry values here, yet they neither move the turtle nor draw.
  EXPECT_TRUE(r.vb.Vectors.items.empty());
}

TEST(TurtleReplay, FailuresCutTheTrack) {
  Rig r;
  for (int i = 0; i < 8181; ++i) r.vb.Vectors.items.push_back(Line(0, 1));
  r.t.AddCommand(5, 1);
  r.t.AddCommand(30, 2);  // a circle: the buffer is full for shapes
  r.t.AddCommand(5, 1);
  EXPECT_EQ(r.t.RenderCommands(r.t.Track.Edit(), true).message(), "Too many vectors");
  // The failing step and the one after it are removed, leaving the line that was drawn before
  // them.
  ASSERT_EQ(r.t.Track.size(), 1u);
  EXPECT_EQ(r.t.Track[0].Type, 5);

  // Clear empties the picture and the track; later renders show only the model.
  Rig c;
  c.t.AddCommand(0);
  c.t.AddCommand(5, 10);
  c.t.Hide = true;
  c.t.AddCommand(20);
  ASSERT_FALSE(c.vb.Render());
  EXPECT_EQ(c.vb.Vectors.items.size(), 1u);
  EXPECT_TRUE(c.t.Track.empty());
  ASSERT_FALSE(c.vb.Render());
  // An untouched turtle as reference: the same vector count and first point show that the model is
  // back at home.
  Rig idle;
  ASSERT_FALSE(idle.vb.Render());
  ASSERT_EQ(c.vb.Vectors.items.size(), idle.vb.Vectors.items.size());  // the model, at home
  EXPECT_EQ(Pt(*c.vb.Vectors.items[0], 0), Pt(*idle.vb.Vectors.items[0], 0));

  // The model is drawn without bounds: near the fence it still renders, and
  // the turtle's state is the track's end, not the model's.
  Rig f;
  f.t.BoundsMode = kBoundsFence;
  f.t.AddCommand(5, 95.5f);
  f.t.AddCommand(10, 90);
  ASSERT_FALSE(f.vb.Render());
  EXPECT_EQ(f.t.Track.size(), 2u);
  // The track's end, 95.5 forward with heading 90, must still be in place after the model has been
  // drawn from there.
  EXPECT_EQ(f.t.Position, glm::dvec3(0, 95.5, 0));
  EXPECT_EQ(f.t.Heading, 90);
  EXPECT_EQ(f.t.PenColor, 23u);
  EXPECT_EQ(f.t.BoundsMode, kBoundsFence);
  EXPECT_GT(f.vb.Vectors.items.size(), 1u);
}

TEST(TurtleReplay, ModelsFromTags) {
  Rig r;
  // The current tag is stamped on steps as they are added, so only the step of length 3 belongs to
  // this model. The lookup ignores case, and the copied step loses its tag.
  r.t.SetTag("Wing");
  r.t.AddCommand(5, 3);
  r.t.SetTag("");
  r.t.AddCommand(10, 90);
  r.t.LoadModelFromTag("wING");
  ASSERT_TRUE(r.t.TurtleDefinition);
  ASSERT_EQ(r.t.TurtleDefinition->size(), 1u);
  EXPECT_EQ((*r.t.TurtleDefinition)[0].FValue, 3);
  EXPECT_EQ((*r.t.TurtleDefinition)[0].Tag, "");
  r.t.LoadModelFromTag("none");
  // An unknown tag gives an empty model, not the 160-step one that a new turtle starts with.
  EXPECT_TRUE(r.t.TurtleDefinition->empty());
  auto def = NewTurtle(&r.vb);
  EXPECT_EQ(def->TurtleDefinition->size(), 160u);
}

TEST(TurtleReplay, Glyphs) {
  FixtureFonts fonts;
  auto mem = std::make_shared<WordVector>(0x10000);
  VectorBuffer vb(0, 0x10000, mem, &fonts);
  Turtle& t = vb.GetTurtle(1);
  // Size 3 over 3 rows makes each dot h = 3 / 3 = 1 long; a stretch of 2 makes it w = 2 wide, so 4
  // columns advance the turtle by 8.
  t.FontSize = 3;
  t.FontStretch = 2;
  ASSERT_FALSE(t.DrawGlyph(65, 4, 3));
  ASSERT_EQ(vb.Vectors.items.size(), 5u);
  const Vector& box = *vb.Vectors.items[0];  // dot (0, 0): top row, farthest forward
  EXPECT_EQ(box.Type, VT_CUBE);
  EXPECT_EQ(Pt(box, 0), (std::vector<float>{0, 2, 0}));
  EXPECT_EQ(Pt(box, 3), (std::vector<float>{2, 2, 0}));  // width w = 2h
  EXPECT_EQ(Pt(box, 4), (std::vector<float>{0, 3, 0}));  // length h = 1
  EXPECT_NEAR(t.Position.x, 8, 1e-9);                     // advance 4 dots x w
  EXPECT_EQ(fonts.loads, 1);
  ASSERT_FALSE(t.DrawGlyph(66, 4, 3));
  EXPECT_EQ(fonts.loads, 1);  // cached

  auto before = t.Position;
  std::size_t count = vb.Vectors.items.size();
  ASSERT_FALSE(t.DrawGlyph(90, 4, 3));  // no such glyph
  // A missing glyph is no error, but it neither draws nor advances.
  EXPECT_EQ(t.Position, before);
  EXPECT_EQ(vb.Vectors.items.size(), count);
  t.FontFilled = false;
  ASSERT_FALSE(t.DrawGlyph(66, 4, 3));
  // With filling off, the dots are drawn as wire boxes.
  EXPECT_EQ(vb.Vectors.items.back()->Type, VT_WIRE_CUBE);

  // The font source offers a single face, so both neighbours of index 0 must be refused.
  for (int face : {-1, 1}) {
    t.FontFace = face;
    EXPECT_EQ(t.DrawGlyph(65, 4, 3).message(), "NO SUCH FONT");
  }
  // A buffer made without a font source reports the same error.
  VectorBuffer none(0, 0x10000, mem);
  EXPECT_EQ(none.GetTurtle(1).DrawGlyph(65, 1, 1).message(), "NO SUCH FONT");
}

}  // namespace
}  // namespace ambrel::types
