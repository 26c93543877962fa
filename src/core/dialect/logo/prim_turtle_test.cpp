// The turtle's commands and reporters as typed lines answer them.
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/dialect/logo/logo_test.h"
#include "core/settings/settings.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "core/types/turtle.h"
#include "files/files.h"
#include "utils/compress.h"

namespace ambrel::logo {
namespace {

// A Logo slot whose layers are the ones the machine's profile gives it.
class TurtleSlot : public testing::LogoSlot {
 public:
  TurtleSlot() : LogoSlot(4, testing::Build::kProfileLayers) {}
};
using LogoSlot = TurtleSlot;

struct TurtleCase {
  std::string line;
  std::vector<std::string> shows;
};

void Answers(LogoSlot& slot, const std::vector<TurtleCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(slot.Output({c.line}), c.shows) << c.line;
}

types::Turtle& Turtle(LogoSlot& slot, int n = 1) { return apple2helpers::VECTOR(slot.E()).GetTurtle(n); }

TEST(LogoTurtle, ReportersSeeTheTrackNotTheShape) {
  LogoSlot slot;
  // A shown turtle: the shape is drawn after the track but leaves no trace
  // in what the reporters read.
  Answers(slot, {
           {"rt 90 print heading", {"90"}},
           {"print pitch", {"0"}},
           {"print pencolor", {"7"}},
           {"cs fence fd 96 print ypos", {"96"}},
           {"cs setpos [30 40 5] setpos [1 2] print pos3d", {"1 2 5"}},
       });
  // Nor in the saved form: the shape's own hiding steps stay its own.
  EXPECT_EQ(Turtle(slot).ToJSON()->find("\"hideTurtle\""), std::string::npos);
}

TEST(LogoTurtle, MotionAndReporters) {
  LogoSlot slot;
  Answers(slot, {
           {"cs ht lt 400 print heading", {"320"}},
           {"cs ht rt 720 print heading", {"0"}},
           {"cs ht lt 90 print heading", {"270"}},
           {"cs ht fd 0.1 print ypos", {"0.10000000149011612"}},
           {"cs ht rt 90 fd 10 print round xpos", {"10"}},
           {"cs ht raise 10 print zpos", {"10"}},
           {"cs ht lower 10 print zpos", {"-10"}},
           {"cs ht shufr 10 print xpos", {"10"}},
           {"cs ht sl 10 print xpos", {"-10"}},
           {"cs ht up 90 print pitch", {"90"}},
           {"cs ht rl 90 print roll", {"90"}},
           // Turns past every range end, by the remainder of the angle (as
           // the turtle's single-precision step holds it).
           {"cs ht rt 1.0e30 print heading", {"120"}},
           {"cs ht lt 1.0e30 print heading", {"240"}},
           {"cs ht up 1.0e30 print pitch", {"120"}},
           {"cs ht wrap fd 100 print ypos", {"-93"}},
           {"window", {}},
           {"cs ht fd 10 backtrack print ypos", {"0"}},
           {"cs ht setpc 5 setpopa 128 print pencolor", {"2130706437"}},
           {"cs ht setpc 5 setpopa -1.0e30 print pencolor", {"4278190085"}},
           {"cs ht setpc 17 print pencolor", {"1"}},
           {"cs ht setpc -1 print pencolor", {"15"}},
           {"cs ht setpc 1.0e20 print pencolor", {"15"}},
           {"cs ht setpc 4 backtrack print pencolor", {"23"}},
           {"cs ht setpc 4 home print pencolor", {"23"}},
           {"cs ht pu home fd 10 print ypos", {"10"}},
           {"cs ht setpos [30 40] show pos", {"[30 40]"}},
           {"cs ht setxy 10 20 show pos3d", {"[10 20 0]"}},
           {"cs ht setx 0.1 print xpos", {"0.10000000149011612"}},
           {"cs ht setpos [0.1 0] print xpos", {"0.1"}},
           {"cs ht seth -90 print heading", {"270"}},
           {"cs ht seth 450 print heading", {"90"}},
           {"cs ht rt 30 up 20 seth 90 print (list heading pitch)", {"90 20"}},
           {"cs ht sethome [10 10] home show pos", {"[10 10]"}},
           {"cs ht sethome [10] home show pos", {"[10 0]"}},
           {"setturtle 7 print xpos", {"0"}},
           {"setturtle 1", {}},
           // Failures, each leaving nothing recorded.
           {"fd", {"I NEED A VALUE"}},
           {"setpos [30]", {"I NEED A LIST OF 2"}},
           {"setpos", {"I NEED A VALUE"}},
           {"setpos3d [1 2]", {"I NEED 3 VALUES"}},
           {"sethome 5", {"I NEED A LIST OF 3"}},
           {"setpc", {"I NEED A VALUE"}},
           {"setturtle", {"I NEED A VALUE"}},
           {"setrender [1]", {"I NEED A VALUE"}},
       });
}

TEST(LogoTurtle, AFenceFailureCutsNothingButTheMove) {
  LogoSlot slot;
  slot.Lines({"cs ht fence fd 50"});
  const std::size_t before = Turtle(slot).Track.size();
  EXPECT_EQ(slot.Output({"fd 200"}), std::vector<std::string>{"TURTLE OUT OF BOUNDS"});
  EXPECT_EQ(Turtle(slot).Track.size(), before);
  EXPECT_EQ(slot.Output({"print ypos"}), std::vector<std::string>{"50"});
  // Turns ignore the rendering's failure.
  EXPECT_EQ(slot.Output({"rt 10"}), std::vector<std::string>{});
  // Turning the fence on after leaving the box drops the move that left it.
  slot.Lines({"cs ht window fd 50 fd 100 rt 90"});
  EXPECT_EQ(slot.Output({"fence print ypos"}), std::vector<std::string>{"50"});
  EXPECT_EQ(Turtle(slot).Track.size(), 2u);  // ht, fd 50
}

// What a rendering leaves: the region's words as the renderer reads them,
// and every turtle's saved form (its state, track and shape).
struct Picture {
  std::vector<std::uint64_t> region;
  std::vector<std::string> turtles;
  bool operator==(const Picture&) const = default;
};

Picture Drawn(LogoSlot& slot) {
  auto& vb = apple2helpers::VECTOR(slot.E());
  Picture p;
  std::int64_t at = 2;
  for (std::uint64_t k = 0, n = vb.Data->Read(0); k < n; ++k) at += 3 * static_cast<std::int64_t>((vb.Data->Read(at) >> 32) / 2) + 5;
  for (std::int64_t i = 0; i < at; ++i) p.region.push_back(vb.Data->Read(i));
  for (const auto& [n, t] : vb.Turtles()) p.turtles.push_back(std::to_string(n) + ":" + *t->ToJSON());
  return p;
}

// A rendering goes on from the last one's end when the tracks only grew;
// every line must leave what a replay from home leaves. The second slot
// starts each line from home (its list emptied, as a cleared picture does).
TEST(LogoTurtle, GrownTracksRenderAsFromHome) {
  const std::vector<std::vector<std::string>> runs = {
      {"cs ht repeat 40 [fd 3 rt 7]", "fd 5", "backtrack", "rt 30 fd 10", "pu fd 5 pd setpc 5 setpopa 128 fd 2"},
      // A shown turtle draws its shape after the track, never into it.
      {"cs repeat 20 [fd 2 rt 10]", "fd 5", "ht fd 1", "st lt 45 fd 3"},
      {"cs ht repeat 10 [fd 5]", "cs fd 3", "fd 4", "clean", "fd 1"},
      // Turtles drawing in turn: a later one's drawing moves behind an
      // earlier one that grows.
      {"setturtle 2 cs ht repeat 30 [fd 2 rt 12]", "setturtle 1 cs fd 10", "setturtle 2 fd 5",
       "setturtle 1 rt 90 fd 20", "setturtle 3 fd 4", "setturtle 2 backtrack", "setturtle 1 fd 1"},
      {"cs ht wrap repeat 5 [fd 150 rt 33]", "fd 50", "fence", "window fd 10", "wrap fd 400"},
      // A failing step: the track as cut, then more steps on it.
      {"cs ht fence fd 90", "fd 20", "fd 5", "rt 90 fd 200", "fd 1"},
      {"cs ht tagbegin \"door fd 10 rt 90 tagend fd 5", "taghide \"door", "fd 2", "tagshow \"door", "fd 1",
       "tagerase \"door", "fd 3"},
      {"cs ht type \"AB", "settypesize 20 type \"C", "setpos [10 20 5] fd 1", "home fd 2"},
      // Near the vector memory's end, a grown first turtle pushes the
      // second one's drawing past it.
      {"setturtle 2 cs ht repeat 8170 [fd 0.01]", "setturtle 1 ht cs", "repeat 11 [fd 1]", "fd 1", "fd 1",
       "fd 1", "fd 1", "fd 1", "setturtle 2 fd 1"},
  };
  for (const auto& run : runs) {
    LogoSlot grown, fromHome;
    for (const auto& line : run) {
      const auto shown = grown.Output({line});
      apple2helpers::VECTOR(fromHome.E()).Vectors.Clear();
      EXPECT_EQ(fromHome.Output({line}), shown) << line;
      EXPECT_EQ(Drawn(grown), Drawn(fromHome)) << line;
    }
  }
}

TEST(LogoTurtle, ScreensTurtlesAndWidth) {
  LogoSlot slot;
  apple2helpers::VectorLayerEnable(slot.E(), false, false);
  slot.Lines({"fd 10"});
  EXPECT_TRUE(apple2helpers::IsVectorLayerEnabled(slot.E()));
  slot.Lines({"ts"});
  EXPECT_FALSE(apple2helpers::IsVectorLayerEnabled(slot.E()));
  // Setters take no step that shows the layer.
  slot.Lines({"setx 5"});
  EXPECT_FALSE(apple2helpers::IsVectorLayerEnabled(slot.E()));
  slot.Lines({"ss"});
  EXPECT_TRUE(apple2helpers::IsVectorLayerEnabled(slot.E()));

  // A second turtle keeps its own drawing through the first one's cs.
  slot.Lines({"cs setturtle 2 fd 20 setturtle 1 fd 5 cs"});
  EXPECT_TRUE(Turtle(slot, 1).Track.empty());
  EXPECT_EQ(Turtle(slot, 2).Track.size(), 1u);

  slot.Lines({"setpenwidth 100"});
  EXPECT_EQ(static_cast<float>(settings::LineWidth[4]), 64.0f);
  slot.Lines({"setpenwidth -5"});
  EXPECT_EQ(static_cast<float>(settings::LineWidth[4]), 0.0f);

  slot.Lines({"setrender 0"});
  EXPECT_TRUE(interpreter::RenderSuspended);
  slot.Lines({"setrender 1"});
  EXPECT_FALSE(interpreter::RenderSuspended);

  const auto shown = slot.Output({"colors"});
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], "Cols: [0 1 2 3 4 5 6 7 8 9 101112131415]");
}

TEST(LogoTurtle, ShapesRecordOneStep) {
  LogoSlot slot;
  struct Shape {
    std::string line;
    int type;
    glm::dvec3 vec;
    float f = 0;
  };
  const Shape shapes[] = {
      {"pie [40 25]", 38, {40, 90, 0}},      {"arc [40 25]", 37, {40, 25, 0}},
      {"poly [40 6 9]", 36, {40, 6, 0}},     {"polyspot 40 6", 35, {40, 6, 0}},
      {"cube 10", 28, {10, 10, 10}},         {"voxel 0.1", 26, glm::dvec3(static_cast<float>(0.1))},
      {"cuboid [1 2 3]", 28, {1, 2, 3}},     {"voxeloid [1 2 3]", 26, {1, 2, 3}},
      {"square 30", 27, {30, 30, 0}},        {"box 30", 29, {30, 30, 0}},
      {"quad [30 40]", 27, {30, 40, 0}},     {"rect [30 40]", 29, {30, 40, 0}},
      {"wedge [30 40]", 22, {30, 40, 0}},    {"ft 30", 22, {30, 30, 0}},
      {"triangle [30 40]", 39, {30, 40, 0}}, {"pyramid 5", 40, {5, 5, 0}},
      {"circle 7", 31, {}, 7},               {"spot 7", 30, {}, 7},
      {"sphere 7", 32, {}, 7},
  };
  for (const auto& k : shapes) {
    slot.Output({"cs ht " + k.line});
    const auto& track = Turtle(slot).Track;
    ASSERT_EQ(track.size(), 2u) << k.line;
    EXPECT_EQ(track[1].Type, k.type) << k.line;
    EXPECT_EQ(track[1].FValue, k.f) << k.line;
    if (k.f == 0) {
      EXPECT_EQ(track[1].VValue, std::optional(k.vec)) << k.line;
    }
  }
  slot.Lines({"cs ht"});
  Answers(slot, {
      {"arc [40]", {"I NEED 2 VALUES"}},
      {"arc [40 90 10]", {"I NEED 2 VALUES"}},
      {"arc 40", {"I NEED 2 VALUES"}},
      {"cuboid [10 20]", {"I NEED 3 VALUES"}},
      {"circle", {"I NEED A VALUE"}},
      {"arc", {"EXPECTED RESULT"}},
  });
  EXPECT_EQ(Turtle(slot).Track.size(), 1u);
}

TEST(LogoTurtle, TextAndTags) {
  LogoSlot slot;
  auto codes = [&] {
    std::vector<int> out;
    for (const auto& c : Turtle(slot).Track)
      if (c.Type == 46) out.push_back(c.IValue);
    return out;
  };
  slot.Lines({"cs ht type 42"});
  EXPECT_EQ(codes(), (std::vector<int>{52, 50}));
  slot.Lines({"cs ht type [A [B]]"});
  EXPECT_EQ(codes(), (std::vector<int>{65, 32, 66}));
  // The turtle moves on one cell per character (text width x size /
  // height: the slot's first font has 7 x 8 dots).
  Answers(slot, {{"cs ht type \"AB print xpos", {"17.5"}}});
  slot.Lines({"cs ht settypeface 1.9 settypefilled 0"});
  ASSERT_EQ(Turtle(slot).Track.size(), 3u);
  EXPECT_EQ(Turtle(slot).Track[1].IValue, 1);
  EXPECT_EQ(Turtle(slot).Track[2].Type, 52);
  // A face the slot lacks: the text leaves the track, unreported.
  Answers(slot, {{"cs ht settypeface 7 type \"X", {}}});
  EXPECT_TRUE(codes().empty());

  // Tagged steps hide and show together; case counts except for setmodel.
  slot.Lines({"cs ht tagbegin \"door fd 10 rt 90 tagend fd 5"});
  const auto& track = Turtle(slot).Track;
  ASSERT_EQ(track.size(), 4u);
  EXPECT_EQ(track[1].Tag, "door");
  EXPECT_EQ(track[3].Tag, "");
  Answers(slot, {
      {"taghide \"door print ypos", {"5"}},
      {"tagshow \"DOOR print ypos", {"5"}},
      {"tagshow \"door print round xpos", {"5"}},
      {"tagswitch [open]", {"I NEED 2 VALUES"}},
      {"tagswitch [door door] print ypos", {"5"}},
      {"tagbegin", {"I NEED A VALUE"}},
  });
  slot.Lines({"setmodel \"DOOR"});
  ASSERT_TRUE(Turtle(slot).TurtleDefinition);
  EXPECT_EQ(Turtle(slot).TurtleDefinition->size(), 2u);
  slot.Lines({"tagbegin \"x tagerase \"door fd 1"});
  ASSERT_EQ(Turtle(slot).Track.size(), 3u);
  EXPECT_EQ(Turtle(slot).Track[2].Tag, "");
}

TEST(LogoTurtle, PicturesSaveAndLoad) {
  LogoSlot slot;
  const std::string name = "pic" + std::to_string(::getpid());
  slot.Lines({"cs ht fd 10 savepic \"/local/" + name});
  auto file = files::Files().ReadBytesViaProvider("local", name + ".qvf");
  ASSERT_FALSE(file.error);
  const auto json = utils::UnXZBytes(file.record.Content);
  const std::string want =
            R"({"homePosition":[0,0,0],"position":[0,10,0],"viewDir":[0,1,0],"upDir":[0,0,-1],"rightDir":[1,0,0],)"
            R"("track":[{"commandType":20,"Hidden":false},{"commandType":5,"floatVal":10,"Hidden":false}],)"
            R"("hideTurtle":true,"colorPen":23,"colorFill":23,"fontSize":10,"fontDepth":1,"fontStretch":1,)"
            R"("fontFill":true,"TurtleDefinition":[)";
  EXPECT_EQ(std::string(json.begin(), json.end()).substr(0, want.size()), want);

  // Loading brings the drawing back; the open tag stays.
  slot.Lines({"cs tagbegin \"keep fd 3 loadpic \"/local/" + name});
  EXPECT_EQ(slot.Output({"print ypos"}), std::vector<std::string>{"10"});
  EXPECT_EQ(Turtle(slot).CurrentTag(), "keep");
  EXPECT_EQ(Turtle(slot).Track.size(), 2u);

  // Bad pictures fail and leave the turtle as it was.
  const std::string bad = name + "bad";
  const std::string notxz = "{}";
  ASSERT_FALSE(files::Files().WriteBytesViaProvider("local", bad + ".qvf", files::Bytes(notxz.begin(), notxz.end())));
  const std::string garbage = "{\"track\":7}";
  const auto packed = utils::XZBytes(std::span(reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size()));
  ASSERT_FALSE(files::Files().WriteBytesViaProvider("local", bad + "2.qvf", packed));
  Answers(slot, {
      {"loadpic \"/local/" + bad, {"NOT A TURTLE PICTURE"}},
      {"loadpic \"/local/" + bad + "2", {"[JSON.EXCEPTION.TYPE_ERROR.302] COMMANDS", " MUST BE AN ARRAY"}},
      {"loadpic", {"I NEED A VALUE"}},
      {"print ypos", {"10"}},
  });
  EXPECT_EQ(Turtle(slot).Track.size(), 2u);
  for (const auto& n : {name, bad, bad + "2"}) (void)files::Files().DeleteViaProvider("local/" + n + ".qvf");
}

TEST(LogoTurtle, Camera) {
  LogoSlot slot;
  auto cam = types::NewOrbitController(types::NewSlotWords(slot.mm, 4), 1);
  Answers(slot, {
      {"camreset show campos", {"[699.84 480 13664]"}},
      {"show camheading", {"[0 0 0]"}},
      {"setcampos [699.84 480 5000] show campos", {"[699.84 480 5000]"}},
      {"camorbit [10]", {"I NEED 2 VALUES"}},
      {"setcampos [1 2]", {"I NEED 3 VALUES"}},
      {"camzoom", {"I NEED A VALUE"}},
      {"camcontrol [1]", {"I NEED A VALUE"}},
  });
  slot.Lines({"camreset camzoom 2"});
  EXPECT_EQ(cam.memUnpackFloat32(28), 512);
  slot.Lines({"camzoom 0.5"});
  EXPECT_EQ(cam.memUnpackFloat32(28), 128);
  // The turtle at home is the picture's centre in display space.
  cam.memPackFloat(11, 1.458);  // the window's aspect
  slot.Lines({"camreset cs camfocus"});
  const auto target = cam.memUnpackVector3(3);
  EXPECT_NEAR(target[0], 699.84, 1e-3);
  EXPECT_NEAR(target[1], 480, 1e-9);
  EXPECT_NEAR(target[2], 0, 1e-9);

  slot.Lines({"camcontrol 2 joystick 1"});
  EXPECT_TRUE(interpreter::CameraControl[4]);
  EXPECT_TRUE(interpreter::PaddleHold[4]);
  slot.Lines({"make \"p paddle 0 joystick 0"});
  EXPECT_FALSE(interpreter::CameraControl[4]);
  EXPECT_FALSE(interpreter::PaddleHold[4]);
}

}  // namespace
}  // namespace ambrel::logo
