/*
 * Turns a track of recorded commands into vectors in a shared buffer, and saves or loads the
 * turtle as JSON. AddCommand only records; render and Resume go through ReplayFrom and Replay to
 * Apply, which changes the turtle's state, moves it or draws a shape. Position and the three
 * direction vectors form the turtle's frame, and shapes are placed by its values at the time of
 * their step. mark_ remembers how far a replay got and the state there; Replayed and Unchanged
 * tell whether it still holds, which Keep and Resume take for granted.
 */
#include "core/types/turtle.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

#include "core/types/vectors.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/json.h"

namespace ambrel::types {

namespace {

using json = nlohmann::json;

constexpr std::size_t kMoveVectorCap = 8185;
// Both limits are tested before adding, against the length of the whole buffer. Shapes stop four
// vectors earlier than moves, and ReplaysAlikeAt uses this lower limit.
constexpr std::size_t kShapeVectorCap = 8181;
// A wrap walk takes one-unit steps; a distance beyond this many would stall
// the machine's task (and could not be drawn within the vector memory).
constexpr double kMaxWrapSteps = 1 << 20;
// The most steps a saved track or shape may hold.
constexpr std::size_t kMaxSavedSteps = 1 << 20;

std::string Lower(std::string s) {
  // Works byte by byte. The cast matters because tolower is undefined for a negative char.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The saved form's writer: keys in a fixed order, numbers in their
// shortest exact form (plain, or with an exponent below 1e-6 and from
// 1e21), and <, > and & escaped in strings.
class Writer {
 public:
  void Key(std::string_view k) {
    Sep();
    out += '"';
    out += k;
    out += "\":";
    // The value after a key must not get a comma of its own.
    fresh = true;
  }
  // Works in the type it is given: a float 0.1 is written as 0.1, while the same value widened to
  // double would come out as 0.10000000149011612.
  template <class F>
  void Number(F v) {
    Sep();
    if (!std::isfinite(v)) {
      // The 0 keeps the text well formed; ToJSON looks at bad at the end and returns an error in
      // place of the text.
      bad = true;
      out += '0';
      return;
    }
    // The shortest digits that read back, then laid out plainly or with
    // an exponent.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // For 1234.5 this is 1.2345e+03, which splits into the digits 12345 and the exponent 3.
    const std::string sci(buf, r.ptr);
    const auto e = sci.find('e');
    const int exp10 = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (char c : sci.substr(0, e))
      if (c >= '0' && c <= '9') digits += c;
    const bool negative = sci[0] == '-';
    const F a = std::fabs(v);
    std::string text = negative ? "-" : "";
    if (a != 0 && (a < static_cast<F>(1e-6) || a >= static_cast<F>(1e21))) {
      // 0.00000015 has the digits 15 and the exponent -7, giving 1.5e-7.
      text += digits.substr(0, 1);
      if (digits.size() > 1) text += "." + digits.substr(1);
      text += exp10 < 0 ? "e-" : "e+";
      text += std::to_string(std::abs(exp10));
    } else if (exp10 < 0) {
      // 0.05 has the digit 5 and the exponent -2, so one zero follows the point.
      text += "0." + std::string(static_cast<std::size_t>(-exp10 - 1), '0') + digits;
    } else {
      // The number of digits before the point. 1234.5 gives 4 and splits into 1234 and 5; 1500 has
      // only the digits 15 and is filled up with two zeros.
      const auto whole = static_cast<std::size_t>(exp10) + 1;
      if (digits.size() <= whole) {
        text += digits + std::string(whole - digits.size(), '0');
      } else {
        text += digits.substr(0, whole) + "." + digits.substr(whole);
      }
    }
    if (text == "-0") text = "0";
    out += text;
  }
  void Int(std::int64_t v) {
    Sep();
    out += std::to_string(v);
  }
  void Bool(bool v) {
    Sep();
    out += v ? "true" : "false";
  }
  void Null() {
    Sep();
    out += "null";
  }
  void String(std::string_view v) {
    Sep();
    out += '"';
    for (unsigned char c : v) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default:
          // JSON wants the other control bytes escaped as well. Bytes from 0x80 up pass unchanged,
          // which keeps UTF-8 text whole.
          if (c < 0x20) {
            out += fmt::Sprintf("\\u%04x", static_cast<int>(c));
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    out += '"';
  }
  void Open(char c) {
    // A bracket begins a value, so it may need a comma before it; its first member does not.
    Sep();
    out += c;
    fresh = true;
  }
  void Close(char c) {
    out += c;
    // Whatever follows in the enclosing list needs a comma, even when the list just closed was
    // empty.
    fresh = false;
  }
  void Vec(const glm::dvec3& v) {
    Open('[');
    Number(v.x);
    Number(v.y);
    Number(v.z);
    Close(']');
  }

  std::string out;
  bool bad = false;

 private:
  void Sep() {
    if (!fresh && !out.empty()) out += ',';
    fresh = false;
  }
  bool fresh = true;
};

void WriteCommand(Writer& w, const TurtleCommand& c) {
  w.Open('{');
  if (c.Type) {
    w.Key("commandType");
    w.Int(c.Type);
  }
  if (c.FValue != 0) {
    w.Key("floatVal");
    w.Number(c.FValue);
  }
  if (c.IValue) {
    w.Key("intVal");
    w.Int(c.IValue);
  }
  // Presence is what counts, not the value: for kinds 2 and 22, Apply treats a missing vector
  // differently from a zero one.
  if (c.VValue) {
    w.Key("vecVal");
    w.Vec(*c.VValue);
  }
  if (!c.Tag.empty()) {
    w.Key("tag");
    w.String(c.Tag);
  }
  w.Key("Hidden");
  w.Bool(c.Hidden);
  w.Close('}');
}

void WriteCommands(Writer& w, const std::vector<TurtleCommand>& list) {
  w.Open('[');
  for (const auto& c : list) WriteCommand(w, c);
  w.Close(']');
}

glm::dvec3 ReadVec(const json& j) {
  if (!j.is_array()) throw json::type_error::create(302, "vector must be an array", &j);
  glm::dvec3 v{0};
  // Missing parts stay 0 and extra ones are ignored: [1, 2] reads as 1, 2, 0.
  for (std::size_t i = 0; i < 3 && i < j.size(); ++i) v[static_cast<int>(i)] = j[i].get<double>();
  return v;
}

// A whole number within T's range: an integer, or a real (its fraction
// dropped, as ever); anything outside the range refuses the picture rather
// than wrapping or, for a real, being undefined.
template <class T>
T Whole(const json& v) {
  if (!v.is_number()) throw json::type_error::create(302, "type must be number, but is " + std::string(v.type_name()), &v);
  const double d = v.get<double>();
  // Tested on the double before any cast. For a 32-bit unsigned T, 3.9 gives 3, while -1 and
  // 4294967296 are refused; the negated form also refuses a NaN.
  if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) && d <= static_cast<double>(std::numeric_limits<T>::max())))
    throw json::out_of_range::create(406, "number out of range", &v);
  return v.is_number_float() ? static_cast<T>(d) : static_cast<T>(v.get<std::int64_t>());
}

TurtleCommand ReadCommand(const json& j) {
  if (!j.is_object()) throw json::type_error::create(302, "command must be an object", &j);
  TurtleCommand c;
  for (const auto& [key, val] : j.items()) {
    // Keys match in any letter case and unknown ones are skipped. The parser keeps keys sorted, so
    // with both "Tag" and "tag" present the lower-case one is read last and wins.
    std::string k = Lower(key);
    if (k == "commandtype") c.Type = Whole<int>(val);
    else if (k == "floatval") c.FValue = val.get<float>();
    else if (k == "intval") c.IValue = Whole<std::int32_t>(val);
    else if (k == "vecval") c.VValue = val.is_null() ? std::nullopt : std::optional(ReadVec(val));
    else if (k == "tag") c.Tag = val.get<std::string>();
    else if (k == "hidden") c.Hidden = val.get<bool>();
  }
  return c;
}

std::vector<TurtleCommand> ReadCommands(const json& j) {
  std::vector<TurtleCommand> out;
  if (j.is_null()) return out;
  if (!j.is_array()) throw json::type_error::create(302, "commands must be an array", &j);
  // Checked before any step is converted, so an oversized list is refused without building its
  // commands.
  if (j.size() > kMaxSavedSteps) throw json::other_error::create(501, "too many turtle commands", &j);
  for (const auto& c : j) out.push_back(ReadCommand(c));
  return out;
}

}  // namespace

std::unique_ptr<Turtle> NewTurtle(VectorBuffer* vb) {
  auto t = std::make_unique<Turtle>(vb);
  t->Reset();
  // The built-in model goes through the same reader as saved ones. parse throws on malformed text,
  // and nothing here catches it.
  t->TurtleDefinition = ReadCommands(json::parse(kDefaultTurtleModel));
  return t;
}

// Puts the position, frame, pen, font and bounds back to their defaults. HomePosition, BoundsMode,
// Track and TurtleDefinition stay, so a home step can call this in the middle of a replay.
void Turtle::Reset() {
  Position = HomePosition;
  // Facing +y, with +x to the right and up pointing to -z: three unit vectors at right angles,
  // which must go together with the zero angles set below.
  ViewDir = {0, 1, 0};
  UpDir = {0, 0, -1};
  RightDir = {1, 0, 0};
  PenUp = Hide = false;
  PenColor = FillColor = 23;
  Heading = Pitch = Roll = 0;
  FontFace = 0;
  FontSize = 10;
  // Cached fonts go too, so the next glyph loads its font again.
  FontData.clear();
  FontDepth = 1;
  FontStretch = 1;
  FontFilled = true;
  bx1 = -140;
  bx2 = 140;
  by1 = -96;
  by2 = 96;
}

Result<std::string> Turtle::ToJSON() const {
  Writer w;
  w.Open('{');
  const auto vec = [&](std::string_view k, const glm::dvec3& v) {
    w.Key(k);
    w.Vec(v);
  };
  const auto num = [&](std::string_view k, double v) {
    if (v == 0) return;
    w.Key(k);
    w.Number(v);
  };
  const auto flag = [&](std::string_view k, bool v) {
    if (!v) return;
    w.Key(k);
    w.Bool(true);
  };
  const auto integer = [&](std::string_view k, std::int64_t v) {
    if (v == 0) return;
    w.Key(k);
    w.Int(v);
  };
  vec("homePosition", HomePosition);
  vec("position", Position);
  vec("viewDir", ViewDir);
  vec("upDir", UpDir);
  vec("rightDir", RightDir);
  num("heading", Heading);
  num("pitch", Pitch);
  num("roll", Roll);
  if (!Track.empty()) {
    w.Key("track");
    WriteCommands(w, Track.Steps());
  }
  flag("penUp", PenUp);
  flag("penErase", PenErase);
  flag("hideTurtle", Hide);
  integer("colorPen", PenColor);
  integer("colorFill", FillColor);
  integer("boundsMode", BoundsMode);
  num("fontSize", FontSize);
  num("fontDepth", FontDepth);
  num("fontStretch", FontStretch);
  integer("fontFace", FontFace);
  flag("fontFill", FontFilled);
  // Written in every case: null means no shape at all, which FromJSON keeps apart from an empty
  // list.
  w.Key("TurtleDefinition");
  if (TurtleDefinition) {
    WriteCommands(w, *TurtleDefinition);
  } else {
    w.Null();
  }
  w.Close('}');
  if (w.bad) return Error("json: unsupported value: a number that is not finite");
  return std::move(w.out);
}

Error Turtle::FromJSON(std::string_view text) {
  Reset();
  // A saved turtle is a file from outside: too deep a one is refused
  // before its values are walked.
  if (Error e = utils::JSONNesting(text)) return Error("json: " + e.message());
  try {
    // parse and the readers report trouble by throwing; the catch below turns a json exception
    // into an Error for the caller.
    json j = json::parse(text);
    if (!j.is_object()) return Error("json: cannot unmarshal non-object into Turtle");
    for (const auto& [key, val] : j.items()) {
      std::string k = Lower(key);
      if (k == "homeposition") HomePosition = ReadVec(val);
      else if (k == "position") Position = ReadVec(val);
      else if (k == "viewdir") ViewDir = ReadVec(val);
      else if (k == "updir") UpDir = ReadVec(val);
      else if (k == "rightdir") RightDir = ReadVec(val);
      else if (k == "heading") Heading = val.get<double>();
      else if (k == "pitch") Pitch = val.get<double>();
      else if (k == "roll") Roll = val.get<double>();
      else if (k == "track") Track = ReadCommands(val);
      else if (k == "penup") PenUp = val.get<bool>();
      else if (k == "penerase") PenErase = val.get<bool>();
      else if (k == "hideturtle") Hide = val.get<bool>();
      else if (k == "colorpen") PenColor = Whole<std::uint32_t>(val);
      else if (k == "colorfill") FillColor = Whole<std::uint32_t>(val);
      else if (k == "boundsmode") BoundsMode = Whole<int>(val);
      else if (k == "fontsize") FontSize = val.get<double>();
      else if (k == "fontdepth") FontDepth = val.get<double>();
      else if (k == "fontstretch") FontStretch = val.get<double>();
      else if (k == "fontface") FontFace = Whole<int>(val);
      else if (k == "fontfill") FontFilled = val.get<bool>();
      else if (k == "turtledefinition") {
        if (val.is_null())
          TurtleDefinition.reset();
        else
          TurtleDefinition = ReadCommands(val);
      }
    }
  } catch (const json::exception& e) {
    return Error(e.what());
  }
  return {};
}

glm::dvec3 Turtle::GetRelativePointCustom(glm::dvec3 p, double right, double forward,
                                          double up) const {
  // The offsets are in the turtle's own frame. With the default frame, 2 right, 3 forward and 1 up
  // add (2, 3, -1).
  return p + RightDir * right + ViewDir * forward + UpDir * up;
}

void Turtle::RotateAxis(double angle, glm::dvec3 axis) {
  // The matrix is finished before a vector changes, so the axis may be one of the vectors being
  // turned. From the default frame, RotateLR(90) takes ViewDir from +y to +x.
  glm::dmat4 m = glm::rotate(glm::dmat4(1.0), angle * std::numbers::pi / 180.0, axis);
  // The fourth component 0 marks a direction rather than a point. Normalising keeps rounding
  // errors from changing the lengths over many turns.
  auto apply = [&m](glm::dvec3 v) { return glm::normalize(glm::dvec3(m * glm::dvec4(v, 0.0))); };
  UpDir = apply(UpDir);
  RightDir = apply(RightDir);
  ViewDir = apply(ViewDir);
}

void Turtle::NormaliseAngles() {
  // The remainder, not a loop of subtractions: 1E30 less 360 is 1E30 again,
  // so RT 1E30 never ended.
  for (double* a : {&Heading, &Pitch, &Roll}) {
    if (!(*a >= 0 && *a < 360)) {
      *a = std::fmod(*a, 360);
      // fmod keeps the sign, so -90 is still -90 and becomes 270 here, while 725 has already
      // become 5.
      if (*a < 0) *a += 360;
    }
  }
}

void Turtle::RotateLR(double angle) {
  RotateAxis(angle, UpDir);
  Heading += angle;
  NormaliseAngles();
}

void Turtle::RotateUD(double angle) {
  RotateAxis(angle, RightDir);
  Pitch += angle;
  NormaliseAngles();
}

void Turtle::RotateRoll(double angle) {
  RotateAxis(angle, ViewDir);
  Roll += angle;
  NormaliseAngles();
}

// Rebuilds the frame from its defaults. Each turn is about an axis the earlier ones may have
// moved, so the order pitch, heading, roll is part of the result. The angles come by value, so
// callers can pass Pitch or Roll although both are zeroed first.
void Turtle::SetPitchHeadingRoll(double pitch, double heading, double roll) {
  ViewDir = {0, 1, 0};
  UpDir = {0, 0, -1};
  RightDir = {1, 0, 0};
  Heading = Pitch = Roll = 0;
  RotateUD(pitch);
  RotateLR(heading);
  RotateRoll(roll);
}

void Turtle::AddLine(glm::dvec3 a, glm::dvec3 b) {
  float v[] = {static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z),
               static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.z)};
  vb->Vectors.Add(VT_LINE, PenColor, v);
}

Error Turtle::Move(int mode, double distance) {
  if (vb->Vectors.items.size() >= kMoveVectorCap) return Error("Too many vectors");
  glm::dvec3 off = mode == 0 ? glm::dvec3{distance, 0, 0}
                   : mode == 2 ? glm::dvec3{0, 0, distance}
                               : glm::dvec3{0, distance, 0};  // right, forward, up
  if (BoundsMode == kBoundsWrap) {
    double len = glm::length(off);
    if (std::ceil(len) > kMaxWrapSteps) return Error("Too many vectors");
    // len has no sign, so u carries the direction, also for a backward move. A zero distance must
    // not be divided by.
    glm::dvec3 u = len > 0 ? off / len : glm::dvec3{0};
    std::vector<std::pair<glm::dvec3, glm::dvec3>> segs;
    glm::dvec3 start = Position, c = Position;
    // Each pass goes a full unit, so a length of 2.5 takes three steps.
    for (double m = len; m > 0; m -= 1) {
      glm::dvec3 p = GetRelativePointCustom(c, u.x, u.y, u.z);
      bool wrapped = false;
      // With the default bounds, a step from x = 140 to 141 lands on -140. z is not wrapped.
      if (p.x > bx2) p.x = bx1, wrapped = true;
      if (p.x < bx1) p.x = bx2, wrapped = true;
      if (p.y > by2) p.y = by1, wrapped = true;
      if (p.y < by1) p.y = by2, wrapped = true;
      if (wrapped) {
        // The line ends at the last place inside and the next starts at the opposite edge; a
        // single line would cut across the whole area.
        segs.emplace_back(start, c);
        start = p;
      }
      c = p;
    }
    segs.emplace_back(start, c);
    // Going through float trims the position to single precision, the same precision AddLine
    // stores.
    Position = glm::dvec3(glm::vec3(c));
    if (!PenUp)
      for (const auto& [a, b] : segs) AddLine(a, b);
    return {};
  }
  const glm::dvec3 from = Position;
  const glm::dvec3 to = GetRelativePointCustom(Position, off.x, off.y, off.z);
  // A refused move leaves the turtle where it was.
  if (BoundsMode == kBoundsFence && (to.x < bx1 || to.x > bx2 || to.y < by1 || to.y > by2))
    return Error("TURTLE OUT OF BOUNDS");
  // Assigned only after the fence test; from keeps the starting point for the line below.
  Position = to;
  if (!PenUp) AddLine(from, Position);
  return {};
}

void Turtle::SetPos(double x, double y, double z) {
  glm::dvec3 to{x, y, z};
  // The line goes straight to the target whatever BoundsMode is, and is added before Position
  // changes because it starts at the old place.
  if (!PenUp) AddLine(Position, to);
  Position = to;
}

void Turtle::Home() {
  // Must come before Reset, which moves the turtle and brings back the default pen colour. Reset
  // also puts the pen down, so later moves draw again.
  if (!PenUp) AddLine(Position, HomePosition);
  Reset();
}

std::string Turtle::String() const {
  return fmt::Sprintf(
      "Pos: %.1f,%.1f,%.1f, facing %.1f,%.1f,%.1f, right is %.1f,%.1f,%.1f, up is "
      "%.1f,%.1f,%.1f\n",
      Position.x, Position.y, Position.z, ViewDir.x, ViewDir.y, ViewDir.z, RightDir.x, RightDir.y,
      RightDir.z, UpDir.x, UpDir.y, UpDir.z);
}

void Turtle::AddCommand(TurtleCommandType type, float f, std::int32_t i,
                        std::optional<glm::dvec3> v) {
  // Nothing is drawn yet. The current tag is stored with the step, and LoadModelFromTag later
  // picks steps by it.
  Track.push_back({type, f, i, v, tag, false});
}

// --- replay ---

Turtle::State Turtle::Save() const {
  // The values are matched by position, so their order must follow State's members; a field added
  // here must also go into Restore.
  return {HomePosition, Position, ViewDir, UpDir, RightDir, Heading, Pitch, Roll, PenUp, Hide,
          PenColor, FillColor, FontSize, FontDepth, FontStretch, FontFace, FontFilled, BoundsMode};
}

void Turtle::Restore(const State& s) {
  HomePosition = s.HomePosition;
  Position = s.Position;
  ViewDir = s.ViewDir;
  UpDir = s.UpDir;
  RightDir = s.RightDir;
  Heading = s.Heading;
  Pitch = s.Pitch;
  Roll = s.Roll;
  PenUp = s.PenUp;
  Hide = s.Hide;
  PenColor = s.PenColor;
  FillColor = s.FillColor;
  FontSize = s.FontSize;
  FontDepth = s.FontDepth;
  FontStretch = s.FontStretch;
  FontFace = s.FontFace;
  FontFilled = s.FontFilled;
  BoundsMode = s.BoundsMode;
}

// Tells whether count vectors produced at buffer length from would come out the same at length to.
// Moving down is accepted at once; moving up needs room: 8000 + 200 fails against 8181, while 8000
// + 100 passes.
bool ReplaysAlikeAt(std::size_t from, std::size_t to, std::size_t count) {
  // The limits only refuse, and a replay that passed them at some length
  // passes them at any shorter one.
  return to <= from || to + count < kShapeVectorCap;
}

Error Turtle::render() {
  // Set before Reset, since Reset copies it into Position.
  HomePosition = {0, 0, 0};
  Reset();
  // Stays false if the replay fails, so nothing is later built on a half-finished picture.
  mark_.valid = false;
  mark_.begin = vb->Vectors.items.size();
  return ReplayFrom(0);
}

std::optional<std::size_t> Turtle::Replayed() const {
  // No step in Apply changes BoundsMode, so a difference comes from outside the track and could
  // make the same moves end elsewhere.
  if (!mark_.valid || BoundsMode != mark_.state.BoundsMode) return std::nullopt;
  // Steps added at the end are acceptable; a track that became shorter, or whose change count
  // differs, cannot be continued from the mark.
  if (Track.Changes() != mark_.changes || Track.size() < mark_.steps) return std::nullopt;
  return mark_.steps;
}

bool Turtle::Unchanged() const {
  const auto n = Replayed();
  return n && *n == Track.size() && TurtleDefinition == mark_.definition;
}

void Turtle::Keep(std::size_t begin) {
  Restore(mark_.state);
  // The kept vectors shift as a block: with begin 10, trackEnd 40 and end 52, a new begin of 100
  // gives 130 and 142. mark_.begin is replaced last because both sums need its old value.
  mark_.trackEnd = mark_.trackEnd - mark_.begin + begin;
  mark_.end = mark_.end - mark_.begin + begin;
  mark_.begin = begin;
}

Error Turtle::Resume(std::size_t begin) {
  // Starts from the state after the marked steps, so only the later ones have to run.
  Restore(mark_.state);
  mark_.trackEnd = mark_.trackEnd - mark_.begin + begin;
  mark_.begin = begin;
  // Cleared first so that an error leaves no usable mark. ReplayFrom sets it again on success,
  // along with the end position, which is why end is not shifted here.
  mark_.valid = false;
  return ReplayFrom(mark_.steps);
}

Error Turtle::ReplayFrom(std::size_t from) {
  const std::size_t clears = vb->Vectors.Clears();
  if (auto err = Replay(Track.Edit(), true, from); err) return err;
  // A clear step emptied the picture and the track: nothing to go on from.
  const bool resumable = vb->Vectors.Clears() == clears;
  if (resumable) {
    // Read after the replay, so whatever the replay itself did to the track does not count as a
    // later change.
    mark_.changes = Track.Changes();
    mark_.steps = Track.size();
    mark_.state = Save();
    mark_.trackEnd = vb->Vectors.items.size();
  }
  if (!Hide && TurtleDefinition) {
    // The shape is drawn from where the track ended and leaves that state
    // behind for the reporters; it is never bounded by the fence or wrap.
    const State end = Save();
    // Keeps the four colour bits and drops the opacity byte that kinds 42 and 43 store at the top.
    FillColor &= 15;
    PenColor &= 15;
    BoundsMode = kBoundsWindow;
    Error err = RenderCommands(*TurtleDefinition, false);
    // Comes before the error check, so a failed shape also leaves the turtle in the state the
    // track ended in.
    Restore(end);
    if (err) return err;
  }
  if (mark_.definition != TurtleDefinition) mark_.definition = TurtleDefinition;
  mark_.end = vb->Vectors.items.size();
  // A clear step inside the shape spoils the mark too, so the count is compared once more.
  mark_.valid = resumable && vb->Vectors.Clears() == clears;
  return {};
}

Error Turtle::RenderCommands(std::vector<TurtleCommand>& list, bool isTrack) {
  return Replay(list, isTrack, 0);
}

Error Turtle::Replay(std::vector<TurtleCommand>& list, bool isTrack, std::size_t from) {
  // The track is replayed from a moved-out copy so that a clear step can
  // empty the turtle's track while the replay runs on.
  std::vector<TurtleCommand> local;
  const std::vector<TurtleCommand>* steps = &list;
  if (isTrack) {
    local = std::move(list);
    list.clear();
    steps = &local;
  }
  trackCleared_ = false;
  // Apply reads this to decide what a clear step does.
  replayingTrack_ = isTrack;
  Error failure;
  std::size_t failedAt = steps->size();
  for (std::size_t i = from; i < steps->size(); ++i) {
    const auto& c = (*steps)[i];
    if (c.Hidden) continue;
    if (auto err = Apply(c); err) {
      fmt::Printf("%s\n", err.message());
      failure = err;
      failedAt = i;
      break;
    }
  }
  if (isTrack) {
    if (!trackCleared_) {
      // Puts the steps back without the failing one and those after it: a failure at index 4 of 10
      // keeps 0 to 3. Hidden steps were skipped above but stay in the track.
      local.resize(failedAt);
      list = std::move(local);
    }
  }
  trackCleared_ = false;
  replayingTrack_ = false;
  return failure;
}

Error Turtle::Apply(const TurtleCommand& c) {
  const double F = c.FValue;
  const std::int32_t I = c.IValue;
  // A missing vector reads as zero here; the kinds that must know the difference test c.VValue
  // themselves.
  const glm::dvec3 V = c.VValue.value_or(glm::dvec3{0});
  switch (c.Type) {
    case 0:
      vb->Vectors.Clear();
      // While the track is replayed its steps are moved out and Track is already empty, so a flag
      // stops Replay from putting them back. Otherwise Track is emptied directly, as when the
      // turtle's shape contains this step.
      if (replayingTrack_)
        trackCleared_ = true;
      else
        Track.clear();
      return {};
    case 1: Home(); return {};
    case 2:
      if (c.VValue) HomePosition = *c.VValue;
      return {};
    case 3: PenUp = true; return {};
    case 4: PenUp = false; return {};
    case 5: return Move(1, F);
    case 6: return Move(1, -F);
    case 7: RotateUD(F); return {};
    case 8: RotateUD(-F); return {};
    case 9: RotateLR(-F); return {};
    case 10: RotateLR(F); return {};
    case 11: RotateRoll(F); return {};
    case 12: RotateRoll(-F); return {};
    // The low four bits are the colour and the top byte is kept, so 17 sets colour 1 and leaves
    // the opacity alone.
    case 13: PenColor = (PenColor & 0xFF000000u) | (static_cast<std::uint32_t>(I) & 15); return {};
    case 14: FillColor = (FillColor & 0xFF000000u) | (static_cast<std::uint32_t>(I) & 15); return {};
    case 15: SetPos(F, Position.y, Position.z); return {};
    case 16: SetPos(Position.x, F, Position.z); return {};
    case 17: SetPos(Position.x, Position.y, F); return {};
    // Only the heading is replaced; the frame is rebuilt with the current pitch and roll. Kinds 24
    // and 25 do the same for the other two angles.
    case 18: SetPitchHeadingRoll(Pitch, F, Roll); return {};
    case 19: Hide = false; return {};
    case 20: Hide = true; return {};
    case 21: SetPos(V.x, V.y, V.z); return {};
    case 22:
      // Without a vector, the single number serves as the length of both sides.
      return c.VValue ? DrawTriangle(VT_TRIANGLE, FillColor, V.x, V.y)
                      : DrawTriangle(VT_TRIANGLE, FillColor, F, F);
    case 23: SetPitchHeadingRoll(V.x, V.y, V.z); return {};
    case 24: SetPitchHeadingRoll(F, Heading, Roll); return {};
    case 25: SetPitchHeadingRoll(Pitch, Heading, F); return {};
    case 26: return DrawCube(VT_CUBE, FillColor, V.x, V.y, V.z);
    case 27: return DrawQuad(VT_QUAD, FillColor, V.x, V.y);
    case 28: return DrawCube(VT_WIRE_CUBE, PenColor, V.x, V.y, V.z);
    case 29: return DrawQuad(VT_QUAD_LINE, PenColor, V.x, V.y);
    case 30: return DrawCircle(VT_CIRCLE, FillColor, F);
    case 31: return DrawCircle(VT_CIRCLE_LINE, PenColor, F);
    case 32: return DrawSphere(VT_SPHERE, FillColor, F);
    case 33: return Move(2, -F);
    case 34: return Move(2, F);
    case 35: return DrawPoly(VT_POLY, FillColor, V.x, V.y);
    case 36: return DrawPoly(VT_POLY_LINE, PenColor, V.x, V.y);
    case 37: return DrawArc(VT_ARC_LINE, PenColor, V.x, V.y);
    case 38: return DrawArc(VT_ARC, FillColor, V.x, V.y);
    case 39: return DrawTriangle(VT_TRIANGLE_LINE, PenColor, V.x, V.y);
    case 40: return DrawPyramid(VT_PYRAMID, FillColor, V.x, V.y);
    // The opacity's low byte, taken in unsigned arithmetic: 255 - I for an
    // I of SETPOPA -1E30 (held at the edge) overflows an int.
    case 42: PenColor = (PenColor & 15) | ((255u - static_cast<std::uint32_t>(I)) << 24); return {};
    // Stored inverted in the top byte: 0 gives 255 and 255 gives 0. The shift keeps only the low
    // eight bits, so 256 counts as 0.
    case 43: FillColor = (FillColor & 15) | ((255u - static_cast<std::uint32_t>(I)) << 24); return {};
    case 44: return Move(0, -F);
    case 45: return Move(0, F);
    case 46: return DrawGlyph(I, FillColor, FontSize);
    case 47: FontFace = I; return {};
    case 48: FontDepth = F; return {};
    case 49: FontSize = F; return {};
    case 50: FontStretch = F; return {};
    case 52: FontFilled = I != 0; return {};
    default: return {};  // 41, 51 and unknown kinds draw nothing
  }
}

void Turtle::LoadModelFromTag(const std::string& name) {
  // Ends tagging, so steps recorded from now on carry no tag until one is set again.
  tag.clear();
  std::string want = Lower(name);
  std::vector<TurtleCommand> model;
  // Tags match in any letter case. The copies lose their tag and are made visible, so hidden steps
  // can serve as a shape. If none match, the shape is an empty list and draws nothing.
  for (const auto& c : Track)
    if (Lower(c.Tag) == want) model.push_back({c.Type, c.FValue, c.IValue, c.VValue, "", false});
  TurtleDefinition = std::move(model);
}

// --- shapes ---

Error Turtle::AddShape(int kind, std::uint32_t colour, std::span<const glm::dvec3> points) {
  if (vb->Vectors.items.size() >= kShapeVectorCap) return Error("Too many vectors");
  // Every shape has at most a cube's eight points.
  std::array<float, 24> v{};
  const std::size_t n = std::min(points.size(), v.size() / 3);
  for (std::size_t k = 0; k < n; ++k) {
    v[3 * k] = static_cast<float>(points[k].x);
    v[3 * k + 1] = static_cast<float>(points[k].y);
    v[3 * k + 2] = static_cast<float>(points[k].z);
  }
  // Only the points filled in are passed: 9 floats for a triangle, 24 for a cube.
  vb->Vectors.Add(static_cast<VectorType>(kind), colour, std::span<const float>(v.data(), 3 * n));
  return {};
}

Error Turtle::DrawTriangle(int kind, std::uint32_t colour, double a, double b) {
  const glm::dvec3 P = Position;
  // The right angle sits at the turtle. From the origin in the default frame, a = 4 and b = 3 give
  // (0,0,0), (0,3,0) and (4,0,0).
  const glm::dvec3 points[] = {P, P + ViewDir * b, P + RightDir * a};
  return AddShape(kind, colour, points);
}

Error Turtle::DrawQuad(int kind, std::uint32_t colour, double a, double b) {
  const glm::dvec3 P = Position;
  // The corner opposite the turtle comes last, so the points do not run around the edge in order.
  const glm::dvec3 points[] = {P, P + ViewDir * b, P + RightDir * a, P + RightDir * a + ViewDir * b};
  return AddShape(kind, colour, points);
}

Error Turtle::DrawSphere(int kind, std::uint32_t colour, double r) {
  // The second entry is no place but the radius, repeated to fill a point; a sphere needs no
  // directions.
  const glm::dvec3 points[] = {Position, {r, r, r}};
  return AddShape(kind, colour, points);
}

Error Turtle::DrawCircle(int kind, std::uint32_t colour, double r) {
  // Centre, the three directions, then the radius three times: 15 floats. DrawPoly and DrawArc
  // keep this layout and put their two values in the last entry.
  const glm::dvec3 points[] = {Position, ViewDir, UpDir, RightDir, {r, r, r}};
  return AddShape(kind, colour, points);
}

Error Turtle::DrawPoly(int kind, std::uint32_t colour, double a, double b) {
  const glm::dvec3 points[] = {Position, ViewDir, UpDir, RightDir, {a, b, 0}};
  return AddShape(kind, colour, points);
}

Error Turtle::DrawArc(int kind, std::uint32_t colour, double a, double b) {
  const glm::dvec3 points[] = {Position, ViewDir, UpDir, RightDir, {a, b, 0}};
  return AddShape(kind, colour, points);
}

std::array<glm::dvec3, 5> Turtle::GetPyramidPoints(double a, double h) const {
  // Half sides, because the square base is centred on the turtle. In the default frame at the
  // origin, a = 2 and h = 5 put the first corner at (-1,0,1) and the tip at (0,5,0).
  const glm::dvec3 P = Position, R = RightDir * (a / 2), U = UpDir * (a / 2);
  return {P - R - U, P - R + U, P + R + U, P + R - U, P + ViewDir * h};
}

Error Turtle::DrawPyramid(int kind, std::uint32_t colour, double a, double h) {
  return AddShape(kind, colour, GetPyramidPoints(a, h));
}

std::array<glm::dvec3, 8> Turtle::GetCubePoints(double w, double l, double h) const {
  const glm::dvec3 P = Position, U = UpDir * h, R = RightDir * w, V = ViewDir * l;
  // The turtle stands at a corner, not the centre. The last four points are the first four moved
  // forward by V, in the same order.
  return {P, P + U, P + U + R, P + R, P + V, P + U + V, P + U + R + V, P + R + V};
}

Error Turtle::DrawCube(int kind, std::uint32_t colour, double w, double l, double h) {
  return AddShape(kind, colour, GetCubePoints(w, l, h));
}

// --- text ---

Result<std::shared_ptr<DecalFont>> Turtle::GetFont() {
  // Fonts are cached by slot number until Reset empties the map.
  if (auto it = FontData.find(FontFace); it != FontData.end()) return it->second;
  std::vector<std::string> fonts;
  if (vb->Fonts) fonts = vb->Fonts->SlotFonts(vb->Slot());
  // Without a font store the list is empty and each slot number is refused here, so vb->Fonts is
  // not null below.
  if (FontFace < 0 || FontFace >= static_cast<int>(fonts.size())) return Error("NO SUCH FONT");
  auto f = vb->Fonts->LoadFromFile(fonts[static_cast<std::size_t>(FontFace)]);
  if (!f.ok()) return f.error();
  // Only a font that loaded is cached; after a failure the next glyph tries again.
  FontData[FontFace] = *f;
  return *f;
}

Error Turtle::DrawGlyph(std::int32_t code, std::uint32_t colour, double size) {
  if (vb->Vectors.items.size() >= kShapeVectorCap) return Error("Too many vectors");
  auto font = GetFont();
  if (!font.ok()) return font.error();
  const DecalFont& f = **font;
  auto it = f.GlyphsN.find(code);
  // A font without a height has no dot size: nothing to draw.
  if (it == f.GlyphsN.end() || f.TextHeight <= 0) return {};
  // The size of one dot: with size 16 and a TextHeight of 8, h is 2, and FontStretch scales only
  // the width.
  const double T = f.TextHeight, h = size / T, w = FontStretch * h;
  const glm::dvec3 O = Position;
  for (const auto& d : it->second) {
    // Rows count downwards from the top. With T = 8, row 0 is drawn 7 dots ahead and row 7 level
    // with the turtle. Position is moved because DrawCube draws from it.
    Position = O + RightDir * (d.X * w) + ViewDir * ((T - d.Y - 1) * h);
    if (auto err = DrawCube(FontFilled ? VT_CUBE : VT_WIRE_CUBE, colour, w, h, FontDepth); err) {
      // The buffer can fill up in the middle of a glyph; the dots already drawn stay, but the
      // turtle goes back to where it started.
      Position = O;
      return err;
    }
  }
  Position = O;
  bool pen = PenUp;
  // The step to the next character uses Move, so it follows BoundsMode, and the lifted pen keeps
  // it from drawing a line. The pen is then put back as it was, up or down.
  PenUp = true;
  Move(0, f.TextWidth * w);
  PenUp = pen;
  return {};
}

}  // namespace ambrel::types
