// The 3-D turtle of a vector layer: a point with its own orthonormal frame
// (forward, up, right), pen and fill colour words, text settings, a bounds
// mode (unbounded, fence, wrap) over the box -140..140 x -96..96, and the
// track of every step it has been told to take. Turtles never draw
// directly: steps are appended to the track and the owning buffer renders,
// which resets each turtle and replays its track and then its model (the
// steps that draw the turtle's own shape). A replay costs one pass over
// the steps; a failing step of the track is dropped with every later one.
// Each replay keeps the track it replayed, the state at its end and where
// its vectors lie in the buffer's list, so a track that only grew since is
// replayed from there on (`Resume`) instead of from home.
//
// The saved form is a JSON object (`ToJSON`, `FromJSON`); private fields
// (the buffer link, the bounds box, the font cache, the current tag) are
// never written.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "core/types/decalfont.h"
#include "utils/error.h"

namespace ambrel::types {

class VectorBuffer;

using TurtleBoundsMode = int;
inline constexpr TurtleBoundsMode kBoundsWindow = 0, kBoundsFence = 1, kBoundsWrap = 2;
using TurtleCommandType = int;

struct TurtleCommand {
  TurtleCommandType Type = 0;
  float FValue = 0;
  std::int32_t IValue = 0;
  std::optional<glm::dvec3> VValue;
  std::string Tag;
  bool Hidden = false;

  bool operator==(const TurtleCommand&) const = default;
};

// The steps of a turtle's track. It counts every change but an appended
// step, so that a replay can tell a track that only grew since from one
// rewritten: steps are changed in place only through `Edit`.
class TurtleTrack {
 public:
  TurtleTrack() = default;
  TurtleTrack(std::initializer_list<TurtleCommand> steps) : steps_(steps) {}
  TurtleTrack(const TurtleTrack&) = default;
  TurtleTrack(TurtleTrack&&) = default;
  TurtleTrack& operator=(const TurtleTrack& o) {
    steps_ = o.steps_;
    Changed(o);
    return *this;
  }
  TurtleTrack& operator=(TurtleTrack&& o) noexcept {
    steps_ = std::move(o.steps_);
    Changed(o);
    return *this;
  }
  TurtleTrack& operator=(std::initializer_list<TurtleCommand> steps) {
    steps_ = steps;
    ++changes_;
    return *this;
  }
  TurtleTrack& operator=(std::vector<TurtleCommand> steps) {
    steps_ = std::move(steps);
    ++changes_;
    return *this;
  }

  std::size_t size() const { return steps_.size(); }
  bool empty() const { return steps_.empty(); }
  const TurtleCommand& operator[](std::size_t i) const { return steps_[i]; }
  const TurtleCommand& back() const { return steps_.back(); }
  auto begin() const { return steps_.cbegin(); }
  auto end() const { return steps_.cend(); }
  void push_back(TurtleCommand c) { steps_.push_back(std::move(c)); }
  void pop_back() {
    steps_.pop_back();
    ++changes_;
  }
  void clear() {
    steps_.clear();
    ++changes_;
  }
  // The steps to change as they are.
  std::vector<TurtleCommand>& Edit() {
    ++changes_;
    return steps_;
  }
  const std::vector<TurtleCommand>& Steps() const { return steps_; }
  std::uint64_t Changes() const { return changes_; }
  bool operator==(const TurtleTrack& o) const { return steps_ == o.steps_; }

 private:
  void Changed(const TurtleTrack& o) { changes_ = std::max(changes_, o.changes_) + 1; }

  std::vector<TurtleCommand> steps_;
  std::uint64_t changes_ = 0;
};

class Turtle {
 public:
  explicit Turtle(VectorBuffer* vb) : vb(vb) {}

  void Reset();
  // The saved form; fails on a number JSON cannot hold.
  Result<std::string> ToJSON() const;
  Error FromJSON(std::string_view json);
  glm::dvec3 GetRelativePointCustom(glm::dvec3 p, double right, double forward, double up) const;
  void RotateAxis(double angle, glm::dvec3 axis);
  void RotateLR(double angle);
  void RotateUD(double angle);
  void RotateRoll(double angle);
  void SetPitchHeadingRoll(double pitch, double heading, double roll);
  Error Move(int mode, double distance);
  void SetPos(double x, double y, double z);
  void Home();
  std::string String() const;

  // Recording: appends a step stamped with the current tag.
  void AddCommand(TurtleCommandType type, float f = 0, std::int32_t i = 0,
                  std::optional<glm::dvec3> v = std::nullopt);
  void SetTag(std::string tag) { this->tag = std::move(tag); }
  const std::string& CurrentTag() const { return tag; }

  // Replays the track from home and then the shape.
  Error render();
  // The number of track steps the last replay took, when the track has
  // only grown since (steps appended); none when it changed otherwise, the
  // bounds mode changed or no replay is kept.
  std::optional<std::size_t> Replayed() const;
  // True when the track and the shape are as last replayed.
  bool Unchanged() const;
  // Where the last replay's vectors begin, where its track's end and where
  // its shape's end, in the buffer's list.
  std::size_t ReplayBegin() const { return mark_.begin; }
  std::size_t ReplayTrackEnd() const { return mark_.trackEnd; }
  std::size_t ReplayEnd() const { return mark_.end; }
  // Takes up the state the last replay left, its vectors having moved to
  // start at `begin` (`Unchanged` holds).
  void Keep(std::size_t begin);
  // Replays the steps added since the last replay from the state it left,
  // its track's vectors having moved to start at `begin` (`Replayed`
  // holds), then the shape.
  Error Resume(std::size_t begin);
  Error RenderCommands(std::vector<TurtleCommand>& list, bool isTrack);
  void LoadModelFromTag(const std::string& name);

  Error DrawTriangle(int kind, std::uint32_t colour, double a, double b);
  Error DrawQuad(int kind, std::uint32_t colour, double a, double b);
  Error DrawSphere(int kind, std::uint32_t colour, double r);
  Error DrawCircle(int kind, std::uint32_t colour, double r);
  Error DrawPoly(int kind, std::uint32_t colour, double a, double b);
  Error DrawArc(int kind, std::uint32_t colour, double a, double b);
  Error DrawPyramid(int kind, std::uint32_t colour, double a, double h);
  Error DrawCube(int kind, std::uint32_t colour, double w, double l, double h);
  std::array<glm::dvec3, 8> GetCubePoints(double w, double l, double h) const;
  std::array<glm::dvec3, 5> GetPyramidPoints(double a, double h) const;
  Result<std::shared_ptr<DecalFont>> GetFont();
  Error DrawGlyph(std::int32_t code, std::uint32_t colour, double size);

  glm::dvec3 HomePosition{0}, Position{0}, ViewDir{0, 1, 0}, UpDir{0, 0, -1}, RightDir{1, 0, 0};
  double Heading = 0, Pitch = 0, Roll = 0;
  TurtleTrack Track;
  bool PenUp = false, PenErase = false, Hide = false;
  std::uint32_t PenColor = 23, FillColor = 23;
  TurtleBoundsMode BoundsMode = kBoundsWindow;
  double FontSize = 10, FontDepth = 1, FontStretch = 1;
  int FontFace = 0;
  bool FontFilled = true;
  std::map<int, std::shared_ptr<DecalFont>> FontData;
  std::optional<std::vector<TurtleCommand>> TurtleDefinition;

 private:
  Error Apply(const TurtleCommand& c);
  Error Replay(std::vector<TurtleCommand>& list, bool isTrack, std::size_t from);
  Error ReplayFrom(std::size_t from);
  Error AddShape(int kind, std::uint32_t colour, std::span<const glm::dvec3> points);
  void AddLine(glm::dvec3 a, glm::dvec3 b);
  void NormaliseAngles();

  // What a replay changes of the turtle.
  struct State {
    glm::dvec3 HomePosition, Position, ViewDir, UpDir, RightDir;
    double Heading, Pitch, Roll;
    bool PenUp, Hide;
    std::uint32_t PenColor, FillColor;
    double FontSize, FontDepth, FontStretch;
    int FontFace;
    bool FontFilled;
    TurtleBoundsMode BoundsMode;
  };
  State Save() const;
  void Restore(const State& s);

  // The last replay: valid only when it succeeded and nothing in it (a
  // clear step) emptied the picture.
  struct Mark {
    bool valid = false;
    // The track's change count and length as replayed.
    std::uint64_t changes = 0;
    std::size_t steps = 0;
    std::optional<std::vector<TurtleCommand>> definition;
    State state{};
    std::size_t begin = 0, trackEnd = 0, end = 0;
  };

  VectorBuffer* vb;
  double bx1 = -140, by1 = -96, bx2 = 140, by2 = 96;
  std::string tag;
  bool trackCleared_ = false;
  bool replayingTrack_ = false;
  Mark mark_;
};

std::unique_ptr<Turtle> NewTurtle(VectorBuffer* vb);

// Whether `count` vectors a replay drew from list index `from` on come out
// the same drawn from `to` on: every limit on the list's length the replay
// passed at the old place it passes at the new one.
bool ReplaysAlikeAt(std::size_t from, std::size_t to, std::size_t count);

// The built-in turtle shape in its saved (JSON) form.
inline constexpr const char kDefaultTurtleModel[] =
    "["
    R"({"commandType":20},{"commandType":13,"intVal":15},{"commandType":12,"floatVal":180},)"
    R"({"commandType":8,"floatVal":90},{"commandType":3},{"commandType":6,"floatVal":1.25},)"
    R"({"commandType":4},{"commandType":7,"floatVal":90},{"commandType":9,"floatVal":90},)"
    R"({"commandType":8,"floatVal":20},{"commandType":5,"floatVal":3.75},)"
    R"({"commandType":6,"floatVal":3.75},{"commandType":7,"floatVal":20},)"
    R"({"commandType":10,"floatVal":90},{"commandType":8,"floatVal":10.05},)"
    R"({"commandType":5,"floatVal":7.3},{"commandType":3},{"commandType":6,"floatVal":7.3},)"
    R"({"commandType":4},{"commandType":7,"floatVal":10.05},{"commandType":9,"floatVal":90},)"
    R"({"commandType":7,"floatVal":20},{"commandType":6,"floatVal":3.73},)"
    R"({"commandType":8,"floatVal":20},{"commandType":10,"floatVal":64},)"
    R"({"commandType":5,"floatVal":8},{"commandType":9,"floatVal":128},)"
    R"({"commandType":5,"floatVal":8},{"commandType":3},{"commandType":6,"floatVal":8},)"
    R"({"commandType":10,"floatVal":128},{"commandType":6,"floatVal":8},)"
    R"({"commandType":9,"floatVal":64},{"commandType":7,"floatVal":20},)"
    R"({"commandType":5,"floatVal":3.73},{"commandType":8,"floatVal":20},)"
    R"({"commandType":10,"floatVal":90},{"commandType":3},{"commandType":8,"floatVal":90},)"
    R"({"commandType":5,"floatVal":2.55},{"commandType":7,"floatVal":90},)"
    R"({"commandType":12,"floatVal":180},{"commandType":4},{"commandType":13,"intVal":15},)"
    R"({"commandType":9,"floatVal":90},{"commandType":8,"floatVal":20},)"
    R"({"commandType":5,"floatVal":3.75},{"commandType":3},{"commandType":6,"floatVal":3.75},)"
    R"({"commandType":4},{"commandType":7,"floatVal":20},{"commandType":10,"floatVal":90},)"
    R"({"commandType":8,"floatVal":10.05},{"commandType":5,"floatVal":7.3},{"commandType":3},)"
    R"({"commandType":6,"floatVal":7.3},{"commandType":4},{"commandType":7,"floatVal":10.05},)"
    R"({"commandType":9,"floatVal":90},{"commandType":7,"floatVal":20},)"
    R"({"commandType":6,"floatVal":3.73},{"commandType":3},{"commandType":19},{"commandType":3},)"
    R"({"commandType":8,"floatVal":20},{"commandType":5,"floatVal":3.5},)"
    R"({"commandType":10,"floatVal":90},{"commandType":8,"floatVal":90},)"
    R"({"commandType":5,"floatVal":1.25},{"commandType":7,"floatVal":90},)"
    R"({"commandType":13,"intVal":3},{"commandType":12,"floatVal":180},{"commandType":3},)"
    R"({"commandType":8,"floatVal":90},{"commandType":5,"floatVal":1.275},)"
    R"({"commandType":8,"floatVal":90},{"commandType":5,"floatVal":0.12},)"
    R"({"commandType":7,"floatVal":90},{"commandType":10,"floatVal":90},)"
    R"({"commandType":12,"floatVal":5},{"commandType":7,"floatVal":5},)"
    R"({"commandType":14,"intVal":2},{"commandType":22,"floatVal":1.28},)"
    R"({"commandType":11,"floatVal":5},{"commandType":8,"floatVal":5},)"
    R"({"commandType":12,"floatVal":180},{"commandType":11,"floatVal":5},)"
    R"({"commandType":8,"floatVal":5},{"commandType":14,"intVal":7},)"
    R"({"commandType":22,"floatVal":1.28},{"commandType":12,"floatVal":5},)"
    R"({"commandType":7,"floatVal":5},{"commandType":12,"floatVal":180},)"
    R"({"commandType":10,"floatVal":180},{"commandType":12,"floatVal":5},)"
    R"({"commandType":7,"floatVal":5},{"commandType":14,"intVal":6},)"
    R"({"commandType":22,"floatVal":1.28},{"commandType":11,"floatVal":5},)"
    R"({"commandType":8,"floatVal":5},{"commandType":12,"floatVal":180},)"
    R"({"commandType":11,"floatVal":5},{"commandType":8,"floatVal":5},)"
    R"({"commandType":14,"intVal":10},{"commandType":22,"floatVal":1.28},)"
    R"({"commandType":12,"floatVal":5},{"commandType":7,"floatVal":5},)"
    R"({"commandType":12,"floatVal":180},{"commandType":10,"floatVal":90},)"
    R"({"commandType":7,"floatVal":90},{"commandType":5,"floatVal":0.12},)"
    R"({"commandType":10,"floatVal":180},{"commandType":7,"floatVal":180},)"
    R"({"commandType":8,"floatVal":0.2},{"commandType":5,"floatVal":3.5},{"commandType":4},)"
    R"({"commandType":5,"floatVal":3.67},{"commandType":3},{"commandType":6,"floatVal":7.17},)"
    R"({"commandType":4},{"commandType":8,"floatVal":90},{"commandType":20},)"
    R"({"commandType":5,"floatVal":0.125},{"commandType":7,"floatVal":90},)"
    R"({"commandType":12,"floatVal":2},{"commandType":14,"intVal":1},)"
    R"({"commandType":7,"floatVal":2},{"commandType":22,"floatVal":3.5},)"
    R"({"commandType":8,"floatVal":2},{"commandType":12,"floatVal":180},)"
    R"({"commandType":11,"floatVal":4},{"commandType":8,"floatVal":2},)"
    R"({"commandType":14,"intVal":9},{"commandType":22,"floatVal":3.5},)"
    R"({"commandType":7,"floatVal":2},{"commandType":12,"floatVal":2},)"
    R"({"commandType":8,"floatVal":90},{"commandType":5,"floatVal":0.25},)"
    R"({"commandType":7,"floatVal":90},{"commandType":12,"floatVal":2},)"
    R"({"commandType":14,"intVal":4},{"commandType":7,"floatVal":2},)"
    R"({"commandType":22,"floatVal":3.5},{"commandType":8,"floatVal":2},)"
    R"({"commandType":12,"floatVal":180},{"commandType":11,"floatVal":4},)"
    R"({"commandType":14,"intVal":14},{"commandType":8,"floatVal":2},)"
    R"({"commandType":22,"floatVal":3.5},{"commandType":7,"floatVal":2},)"
    R"({"commandType":12,"floatVal":2},{"commandType":8,"floatVal":90},)"
    R"({"commandType":5,"floatVal":0.125},{"commandType":6,"floatVal":1.25},)"
    R"({"commandType":5,"floatVal":2.5},{"commandType":3},{"commandType":6,"floatVal":1.25},)"
    R"({"commandType":7,"floatVal":90},{"commandType":12,"floatVal":180},{"commandType":4})"
    "]";

}  // namespace ambrel::types
