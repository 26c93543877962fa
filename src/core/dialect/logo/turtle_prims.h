// The turtle primitives. Drawing is recorded: a drawing command appends one
// step to the current turtle's track (under the slot's vector lock, which
// the buffer's rendering takes too), switches the vector layer on with the
// split text window when it is off, and has the buffer replay every track.
// Reporters read the current turtle as the latest rendering left it.
//
// Most drawing commands differ only in their step's type, the reading of
// their input and the steps they take, so they are one template; the
// commands with their own rules are classes of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/dialect/logo/primitives.h"
#include "core/types/turtle.h"

namespace ambrel::types {
class VectorBuffer;
}

namespace ambrel::logo {

// The slot's vector buffer; none on a machine without a vector layer.
types::VectorBuffer* TurtleBuffer(const interfaces::Display& e);

// Runs `f` on the driver's current turtle under the slot's vector lock; false
// when the slot has no vector layer.
bool WithTurtle(DialectLogo& d, const interfaces::Display& e,
                const std::function<void(types::Turtle&)>& f);
// Appends one step to the current turtle's track.
bool Record(DialectLogo& d, const interfaces::Display& e, const types::TurtleCommand& c);
// Switches the vector layer on with the split text window when it is off,
// clearing the text from line 21 down first.
void ShowTurtleLayer(const interfaces::Display& e);
// Renders the slot's picture. `report` passes a failure back (and writes it
// on the console); otherwise the failure is dropped.
Error RenderTurtles(const interfaces::Display& e, bool report);

// How a drawing command reads its input into its step.
enum class TurtleInput { kNone, kFloat, kExtended, kInteger };
// The lettered steps a drawing command takes beyond recording.
inline constexpr unsigned kNeedsInput = 1, kShows = 2, kReportsRender = 4;

// A drawing command: the check for an input, its evaluation into the step's
// value, the record, the layer switched on and the rendering.
class TurtleStep : public LogoCommand {
 public:
  TurtleStep(types::TurtleCommandType type, TurtleInput input, unsigned steps)
      : type_(type), input_(input), steps_(steps) {}
  Error Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) override;

 private:
  types::TurtleCommandType type_;
  TurtleInput input_;
  unsigned steps_;
};

template <types::TurtleCommandType Type, TurtleInput Input, unsigned Steps>
class TurtleStepOf : public TurtleStep {
 public:
  TurtleStepOf() : TurtleStep(Type, Input, Steps) {}
};

inline constexpr unsigned kMove = kNeedsInput | kShows | kReportsRender;
inline constexpr unsigned kTurn = kNeedsInput | kShows;
inline constexpr unsigned kSet = kNeedsInput;
using StandardCommandFD = TurtleStepOf<5, TurtleInput::kFloat, kMove>;
using StandardCommandBK = TurtleStepOf<6, TurtleInput::kFloat, kMove>;
using StandardCommandRAISE = TurtleStepOf<33, TurtleInput::kFloat, kMove>;
using StandardCommandLOWER = TurtleStepOf<34, TurtleInput::kFloat, kMove>;
using StandardCommandSHUFL = TurtleStepOf<44, TurtleInput::kFloat, kMove>;
using StandardCommandSHUFR = TurtleStepOf<45, TurtleInput::kFloat, kMove>;
using StandardCommandLT = TurtleStepOf<9, TurtleInput::kFloat, kTurn>;
using StandardCommandRT = TurtleStepOf<10, TurtleInput::kFloat, kTurn>;
using StandardCommandUP = TurtleStepOf<7, TurtleInput::kFloat, kTurn>;
using StandardCommandDN = TurtleStepOf<8, TurtleInput::kFloat, kTurn>;
using StandardCommandRL = TurtleStepOf<11, TurtleInput::kFloat, kTurn>;
using StandardCommandRR = TurtleStepOf<12, TurtleInput::kFloat, kTurn>;
using StandardCommandHOMETURTLE = TurtleStepOf<1, TurtleInput::kNone, kShows>;
using StandardCommandSETX = TurtleStepOf<15, TurtleInput::kExtended, kSet>;
using StandardCommandSETY = TurtleStepOf<16, TurtleInput::kExtended, kSet>;
using StandardCommandSETH = TurtleStepOf<18, TurtleInput::kExtended, kSet>;
using StandardCommandSETP = TurtleStepOf<24, TurtleInput::kFloat, kSet>;
using StandardCommandSETR = TurtleStepOf<25, TurtleInput::kFloat, kSet>;
using StandardCommandPENUP = TurtleStepOf<3, TurtleInput::kNone, kShows>;
using StandardCommandPENDOWN = TurtleStepOf<4, TurtleInput::kNone, kShows>;
using StandardCommandPENCOLOR = TurtleStepOf<13, TurtleInput::kInteger, kSet>;
using StandardCommandFILLCOLOR = TurtleStepOf<14, TurtleInput::kInteger, kSet>;
using StandardCommandPENOPACITY = TurtleStepOf<42, TurtleInput::kInteger, kSet>;
using StandardCommandFILLOPACITY = TurtleStepOf<43, TurtleInput::kInteger, kSet>;
using StandardCommandSHOWTURTLE = TurtleStepOf<19, TurtleInput::kNone, kShows>;
using StandardCommandHIDETURTLE = TurtleStepOf<20, TurtleInput::kNone, kShows>;
using StandardCommandTYPESIZE = TurtleStepOf<49, TurtleInput::kFloat, kMove>;
using StandardCommandTYPEDEPTH = TurtleStepOf<48, TurtleInput::kFloat, kMove>;
using StandardCommandTYPESTRETCH = TurtleStepOf<50, TurtleInput::kFloat, kMove>;
using StandardCommandTYPEFACE = TurtleStepOf<47, TurtleInput::kInteger, kMove>;
using StandardCommandTYPEFILLED = TurtleStepOf<52, TurtleInput::kInteger, kMove>;

#define AMBREL_TURTLE_COMMAND(Type)                                                        \
  class Type : public LogoCommand {                                                        \
   public:                                                                                 \
    Error Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) \
        override;                                                                          \
  };

AMBREL_TURTLE_COMMAND(StandardCommandBACKTRACK)
// The turtle's SETPOS (the file commands own the plain name).
AMBREL_TURTLE_COMMAND(StandardCommandSETPOSXY)
AMBREL_TURTLE_COMMAND(StandardCommandSETPOS3)
AMBREL_TURTLE_COMMAND(StandardCommandSETHOME)
AMBREL_TURTLE_COMMAND(StandardCommandSETWIDTH)
AMBREL_TURTLE_COMMAND(StandardCommandHOME)
AMBREL_TURTLE_COMMAND(StandardCommandCLEAN)
AMBREL_TURTLE_COMMAND(StandardCommandTEXT)
AMBREL_TURTLE_COMMAND(StandardCommandOVERLAYSCREEN)
AMBREL_TURTLE_COMMAND(StandardCommandSETBG)
AMBREL_TURTLE_COMMAND(StandardCommandCOLORS)
AMBREL_TURTLE_COMMAND(StandardCommandSETTURTLE)
AMBREL_TURTLE_COMMAND(StandardCommandSETRENDER)
AMBREL_TURTLE_COMMAND(StandardCommandTYPE)
AMBREL_TURTLE_COMMAND(StandardCommandTAGBEGIN)
AMBREL_TURTLE_COMMAND(StandardCommandTAGEND)
AMBREL_TURTLE_COMMAND(StandardCommandTAGDELETE)
AMBREL_TURTLE_COMMAND(StandardCommandTAGSWITCH)
AMBREL_TURTLE_COMMAND(StandardCommandSETMODEL)
AMBREL_TURTLE_COMMAND(StandardCommandSAVEPIC)
AMBREL_TURTLE_COMMAND(StandardCommandLOADPIC)
AMBREL_TURTLE_COMMAND(StandardCommandCRESET)
AMBREL_TURTLE_COMMAND(StandardCommandCORBIT)
AMBREL_TURTLE_COMMAND(StandardCommandCZOOM)
AMBREL_TURTLE_COMMAND(StandardCommandCROT)
AMBREL_TURTLE_COMMAND(StandardCommandCFOCUSTOITLE)
AMBREL_TURTLE_COMMAND(StandardCommandCHEADING)
AMBREL_TURTLE_COMMAND(StandardCommandSETCAMPOS)
AMBREL_TURTLE_COMMAND(StandardCommandCAMMOVE)
AMBREL_TURTLE_COMMAND(StandardCommandCAMTURTLE)
AMBREL_TURTLE_COMMAND(StandardCommandCAMFOLLOW)
AMBREL_TURTLE_COMMAND(StandardCommandCAMCONTROL)
AMBREL_TURTLE_COMMAND(StandardCommandJOYSTICK)

#undef AMBREL_TURTLE_COMMAND

// TAGSHOW and TAGHIDE: `hidden` is what the tagged steps become.
class StandardCommandTAGVISIBLE : public LogoCommand {
 public:
  bool hidden = false;
  Error Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) override;
};

// SPLITSCREEN and FULLSCREEN: `Split` keeps the text window at the bottom.
class StandardCommandGRAPHICS : public LogoCommand {
 public:
  bool Split = false;
  Error Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) override;
};

// WINDOW, FENCE and WRAP: the bounds mode they set.
class StandardCommandBOUNDS : public LogoCommand {
 public:
  explicit StandardCommandBOUNDS(types::TurtleBoundsMode mode) : mode_(mode) {}
  Error Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) override;

 private:
  types::TurtleBoundsMode mode_;
};
template <types::TurtleBoundsMode Mode>
class StandardCommandBOUNDSOF : public StandardCommandBOUNDS {
 public:
  StandardCommandBOUNDSOF() : StandardCommandBOUNDS(Mode) {}
};
using StandardCommandWINDOW = StandardCommandBOUNDSOF<types::kBoundsWindow>;
using StandardCommandFENCE = StandardCommandBOUNDSOF<types::kBoundsFence>;
using StandardCommandWRAP = StandardCommandBOUNDSOF<types::kBoundsWrap>;

// The reporters on the current turtle: one reading of its state each.
class TurtleReporter : public LogoReporter {
 public:
  using Read = types::TokenPtr (*)(const types::Turtle&);
  TurtleReporter(std::string name, Read read, DialectLogo* d)
      : LogoReporter(std::move(name), 0, 0, d), read_(read) {}
  Result<types::TokenPtr> Compute(const types::TokenList& in) override;

 private:
  Read read_;
};

#define AMBREL_TURTLE_REPORTER(Type, Name)                                      \
  types::TokenPtr Read##Type(const types::Turtle& t);                           \
  class Type : public TurtleReporter {                                          \
   public:                                                                      \
    explicit Type(DialectLogo* d = nullptr) : TurtleReporter(Name, Read##Type, d) {} \
  };

AMBREL_TURTLE_REPORTER(StandardFunctionPOS, "POS")
AMBREL_TURTLE_REPORTER(StandardFunctionPOS3, "POS3")
AMBREL_TURTLE_REPORTER(StandardFunctionXPOS, "XPOS")
AMBREL_TURTLE_REPORTER(StandardFunctionYPOS, "YPOS")
AMBREL_TURTLE_REPORTER(StandardFunctionZPOS, "ZPOS")
AMBREL_TURTLE_REPORTER(StandardFunctionHEADING, "HEADING")
AMBREL_TURTLE_REPORTER(StandardFunctionPITCH, "PITCH")
AMBREL_TURTLE_REPORTER(StandardFunctionROLL, "ROLL")
AMBREL_TURTLE_REPORTER(StandardFunctionPENCOLOR, "PENCOLOR")

#undef AMBREL_TURTLE_REPORTER

// The camera's angles and position: three words of camera 1.
class StandardFunctionCAMHEADING : public LogoReporter {
 public:
  explicit StandardFunctionCAMHEADING(DialectLogo* d = nullptr) : LogoReporter("CAMHEADING", 0, 0, d) {}
  Result<types::TokenPtr> Compute(const types::TokenList& in) override;
};
class StandardFunctionCAMPOS : public LogoReporter {
 public:
  explicit StandardFunctionCAMPOS(DialectLogo* d = nullptr) : LogoReporter("CAMPOS", 0, 0, d) {}
  Result<types::TokenPtr> Compute(const types::TokenList& in) override;
};

// A turtle point in the window's display space, where the picture is 960
// units tall; none without a vector layer of some size.
std::optional<glm::dvec3> TurtleInDisplaySpace(const interfaces::Display& e, double aspect,
                                               const glm::dvec3& p);

}  // namespace ambrel::logo

namespace ambrel::logo {

// How a shape reads its dimensions.
enum class ShapeForm {
  kRadius,     // one value, as the float
  kCube,       // one value s, as (s, s, s)
  kSide,       // one value s, as (s, s, 0)
  kPair,       // a list of exactly two, as (a, b, 0)
  kTriple,     // a list of exactly three
  kPairOrMore  // a list of at least two, as (a, b, 0)
};

// A ready-made shape where the turtle stands: an outline in the pen colour,
// or with `solid` a filled body in the fill colour. `percent` reads an
// arc's angle as a share of a full turn.
class TurtleShape : public LogoCommand {
 public:
  TurtleShape(ShapeForm form, types::TurtleCommandType outline, types::TurtleCommandType filled)
      : form_(form), outline_(outline), filled_(filled) {}
  bool solid = false, percent = false;
  Error Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) override;

 private:
  ShapeForm form_;
  types::TurtleCommandType outline_, filled_;
};

template <ShapeForm Form, types::TurtleCommandType Outline, types::TurtleCommandType Filled>
class TurtleShapeOf : public TurtleShape {
 public:
  TurtleShapeOf() : TurtleShape(Form, Outline, Filled) {}
};

using StandardCommandARC = TurtleShapeOf<ShapeForm::kPair, 37, 38>;
using StandardCommandCIRCLE = TurtleShapeOf<ShapeForm::kRadius, 31, 30>;
using StandardCommandCUBE = TurtleShapeOf<ShapeForm::kCube, 28, 26>;
using StandardCommandCUBEXYZ = TurtleShapeOf<ShapeForm::kTriple, 28, 26>;
using StandardCommandFT = TurtleShapeOf<ShapeForm::kSide, 22, 22>;
using StandardCommandPOLY = TurtleShapeOf<ShapeForm::kPairOrMore, 36, 35>;
using StandardCommandPYRAMID = TurtleShapeOf<ShapeForm::kSide, 40, 40>;
using StandardCommandQUAD = TurtleShapeOf<ShapeForm::kSide, 29, 27>;
using StandardCommandQUADXY = TurtleShapeOf<ShapeForm::kPair, 29, 27>;
using StandardCommandSPHERE = TurtleShapeOf<ShapeForm::kRadius, 32, 32>;
using StandardCommandTRIANGLE = TurtleShapeOf<ShapeForm::kPair, 39, 22>;

}  // namespace ambrel::logo
