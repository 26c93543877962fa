// Camera commands: choose a slot's camera, place, aim, move, turn, orbit,
// pan, zoom, shake and reset it, its dolly rate and the aspect of a slot's
// cameras; in an expression read back its position, angles, axes, pan and
// zoom. The cameras are 80-word blocks of slot memory; every command works
// on a view over those words.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/memory/memorymap.h"
#include "core/plus/families.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "fmt/console.h"
#include "host/clipboard.h"
#include "utils/text.h"

namespace ambrel::plus {

namespace {

// Addresses in slot memory. The select word decides which camera the commands below act on; the
// view word is only written here.
constexpr int kCameraSelect = 700114;
constexpr int kCameraView = 700113;
// Camera words the commands reach themselves.
constexpr int kAspect = 11, kZoom = 28, kDolly = 33, kShakeFrames = 34, kShakeSize = 35, kPanX = 68,
              kPanY = 69;

using Vec3 = types::OrbitCameraData::Vec3;

// A camera number as the select and view words store it: the remainder of
// eight with the sign of the number.
std::int64_t CameraNumber(std::int64_t n) { return n % 8; }

// The selected camera of a slot; none while the select word holds a number
// that names no camera.
std::optional<types::OrbitCameraData> SelectedCamera(memory::MemoryMap* mm, int slot) {
  if (mm == nullptr) return std::nullopt;
  // The signed cast reverses the one made when the number was stored, so camera -1 reads back as
  // -1.
  const auto n = static_cast<std::int64_t>(mm->ReadInterpreterMemory(slot, kCameraSelect));
  // Nine numbers are valid, -1 to 7, the same range PlusCamAspect walks through.
  if (n < -1 || n > 7) return std::nullopt;
  return types::NewOrbitController(types::NewSlotWords(*mm, slot), static_cast<int>(n));
}

// Shared ground for the camera commands: named parameters, access to the selected camera, and the
// answer to a query for one component. A command looks the camera up on every call, so a new
// selection takes effect with the next command.
class PlusCamera : public PlusCommand {
 protected:
  PlusCamera(const char* name, std::initializer_list<Param> params, std::int64_t min = -1,
             std::int64_t max = -1) {
    Configure(name, std::string(name) + "{}", min, max);
    Named(params);
    // Every parameter is declared as a number; PlusCamReset replaces this list because its
    // parameter is text.
    std::vector<TokenType> k(params.size(), TokenType::NUMBER);
    kinds_ = k;
  }
  // The base class answers from its own private list, which this constructor leaves empty, so both
  // methods are overridden to use the list kept here.
  std::vector<TokenType> FunctionParams() override { return kinds_; }
  bool TakesArguments() override { return !kinds_.empty(); }
  std::optional<types::OrbitCameraData> Selected() const { return SelectedCamera(Mem(), Slot()); }
  // Left-out coordinates take their declared default of 0, so a single argument of 5 gives the
  // point (5, 0, 0).
  Vec3 Point() const { return {RealOf("x"), RealOf("y"), RealOf("z")}; }
  // The component a query names: x, y or z of the vector.
  void PushComponent(const Vec3& v) {
    // A query that names none of the three components yields 0 rather than an error.
    if (QueryVar == "x") PushReal(v[0]);
    else if (QueryVar == "y") PushReal(v[1]);
    else if (QueryVar == "z") PushReal(v[2]);
    else PushNumber(0);
  }
  std::vector<TokenType> kinds_;
};

// Stores a camera number in one word of slot memory. The word's address is a constructor argument,
// so PlusCamView reuses the same range handling for the view word.
class PlusCamSelect : public PlusCamera {
 public:
  explicit PlusCamSelect(int word = kCameraSelect, const char* def = "0")
      : PlusCamera("CAMERA.SELECT", {{"camera", TokenType::NUMBER, def}}), word_(word) {}

 protected:
  Error Work(TokenList&) override {
    // The remainder keeps the sign: 9 becomes 1, 15 becomes 7 and -9 becomes -1, while -3 stays -3
    // and is turned away below.
    const std::int64_t n = CameraNumber(IntOf("camera"));
    // -2 to -7 name no camera; their words would overlap other registers.
    if (n < -1) return {};
    if (memory::MemoryMap* mm = Mem())
      mm->WriteInterpreterMemory(Slot(), word_, static_cast<memory::Word>(n));
    return {};
  }

 private:
  int word_;
};

class PlusCamView final : public PlusCamSelect {
 public:
  // The default of 15 is reduced like any other number, so a call without an argument stores 7.
  PlusCamView() : PlusCamSelect(kCameraView, "15") {}
};

// A command that acts on the selected camera and in an expression may
// only report a vector of it.
class PlusCameraVector : public PlusCamera {
 protected:
  PlusCameraVector(const char* name, std::int64_t min, std::int64_t max, bool answers)
      : PlusCamera(name, {{"x", TokenType::NUMBER, "0"}, {"y", TokenType::NUMBER, "0"}, {"z", TokenType::NUMBER, "0"}},
                   min, max),
        answers_(answers) {
    EvalSingleParam = true;
  }
  // Does nothing by default, which suits the direction commands: they can be read but not set.
  virtual void Act(types::OrbitCameraData&) {}
  virtual Vec3 Report(const types::OrbitCameraData& c) const = 0;
  // Tells whether a call that acts leaves a 1 as its result; PlusCamAng turns it off.
  bool pushesOne_ = true;

 private:
  // A query on a command that answers only reports and never reaches Act. When answers_ is false,
  // even a call inside an expression acts on the camera, so CAMMOVE there moves it and yields 1.
  Error Work(TokenList&) final {
    auto c = Selected();
    if (Query && answers_) {
      if (c) PushComponent(Report(*c));
      else PushNumber(0);
      return {};
    }
    // Without a valid selection nothing is changed, yet the result is the same as after a
    // successful call.
    if (c) Act(*c);
    if (pushesOne_) PushOne();
    return {};
  }
  bool answers_;
};

class PlusCamLoc final : public PlusCameraVector {
 public:
  PlusCamLoc() : PlusCameraVector("CAMLOC", 1, 3, true) {}

 protected:
  void Act(types::OrbitCameraData& c) override { c.SetPosition(Point()); }
  // The position is the vector that starts at word 0 of the camera block.
  Vec3 Report(const types::OrbitCameraData& c) const override { return c.memUnpackVector3(0); }
};

class PlusCamAng final : public PlusCameraVector {
 public:
  // As a statement it leaves no result, unlike the other vector commands.
  PlusCamAng() : PlusCameraVector("CAMANG", 1, 3, true) { pushesOne_ = false; }

 protected:
  void Act(types::OrbitCameraData& c) override {
    c.Rotate(RealOf("x"), RealOf("y"), RealOf("z"));
    // Update follows the rotation so that what the camera derives from its angles matches them.
    c.Update();
  }
  // The angles are the vector that starts at word 6, so the third of them is word 8, which
  // PlusCamOrbit reads as the roll.
  Vec3 Report(const types::OrbitCameraData& c) const override { return c.memUnpackVector3(6); }
};

class PlusCamRightDir final : public PlusCameraVector {
 public:
  PlusCamRightDir() : PlusCameraVector("CAMLOC", 1, 3, true) {}

 protected:
  Vec3 Report(const types::OrbitCameraData& c) const override {
    Vec3 l = c.GetLeftAxis();
    // The camera offers a left axis only in this use, so right is its opposite: a left axis of
    // (-1, 0, 0) is reported as (1, 0, 0).
    return {-l[0], -l[1], -l[2]};
  }
};

class PlusCamUpDir final : public PlusCameraVector {
 public:
  PlusCamUpDir() : PlusCameraVector("CAMLOC", 1, 3, true) {}

 protected:
  Vec3 Report(const types::OrbitCameraData& c) const override { return c.GetUpAxis(); }
};

class PlusCamViewDir final : public PlusCameraVector {
 public:
  PlusCamViewDir() : PlusCameraVector("CAMLOC", 1, 3, true) {}

 protected:
  Vec3 Report(const types::OrbitCameraData& c) const override { return c.GetForwardAxis(); }
};

class PlusCamPivPnt final : public PlusCameraVector {
 public:
  // All three coordinates are required, and the last argument marks the command as one that does
  // not answer queries.
  PlusCamPivPnt() : PlusCameraVector("CAMPIVPNT", 3, 3, false) {}

 protected:
  void Act(types::OrbitCameraData& c) override {
    c.SetTarget(Point());
    c.Update();
  }
  // Never called, since Work reports only when answers_ is set; it exists because Report is pure
  // virtual in the base.
  Vec3 Report(const types::OrbitCameraData&) const override { return {}; }
};

class PlusCamMove final : public PlusCameraVector {
 public:
  PlusCamMove() : PlusCameraVector("CAMMOVE", 3, 3, false) {}

 protected:
  void Act(types::OrbitCameraData& c) override { c.Move(RealOf("x"), RealOf("y"), RealOf("z")); }
  Vec3 Report(const types::OrbitCameraData&) const override { return {}; }
};

class PlusCamOrbit final : public PlusCamera {
 public:
  // The roll may be left out. Its default, -999, is a marker for "keep the present roll", so that
  // exact number cannot be set as a roll.
  PlusCamOrbit()
      : PlusCamera("CAMORBIT",
                   {{"pitch", TokenType::NUMBER, "0"}, {"yaw", TokenType::NUMBER, "0"}, {"roll", TokenType::NUMBER, "-999"}},
                   2, 3) {}

 protected:
  Error Work(TokenList&) override {
    if (auto c = Selected()) {
      double roll = RealOf("roll");
      // Takes the roll the camera holds now, so that setting pitch and yaw leaves it unchanged.
      if (roll == -999) roll = c->memUnpackFloat32(8);
      c->SetRotation({RealOf("pitch"), RealOf("yaw"), roll});
      c->Update();
    }
    PushOne();
    return {};
  }
};

class PlusCamPan final : public PlusCamera {
 public:
  PlusCamPan() : PlusCamera("CAMPAN", {{"x", TokenType::NUMBER, "0"}, {"y", TokenType::NUMBER, "0"}}, 1, 2) {
    EvalSingleParam = true;
  }

 protected:
  Error Work(TokenList&) override {
    auto c = Selected();
    if (Query) {
      // Pan has two components; the third is filled with 0, so a query for z reports 0.
      if (c) PushComponent({c->memUnpackFloat32(kPanX), c->memUnpackFloat32(kPanY), 0});
      else PushNumber(0);
      return {};
    }
    if (c) {
      // Pan is relative: ten times the argument is added to the stored value. With 20 stored, an
      // argument of 3 gives 50. The default of 0 leaves an omitted y as it was.
      c->memPackFloat(kPanX, c->memUnpackFloat32(kPanX) + 10 * RealOf("x"));
      c->memPackFloat(kPanY, c->memUnpackFloat32(kPanY) + 10 * RealOf("y"));
    }
    return {};
  }
};

class PlusCamZoom final : public PlusCamera {
 public:
  PlusCamZoom() : PlusCamera("CAMZOOM", {{"zoom", TokenType::NUMBER, "1"}}, 0, 1) { EvalSingleParam = true; }

 protected:
  Error Work(TokenList&) override {
    auto c = Selected();
    if (Query) {
      // The stored zoom is 16 times what the user sees, so a stored 32 is reported as 2. Both
      // directions must use the same factor. Without a camera the answer is 0.
      PushReal(c ? c->memUnpackFloat32(kZoom) / 16 : 0);
      return {};
    }
    // Zoom is absolute, unlike pan: the default of 1 stores 16 whatever was there before.
    if (c) c->memPackFloat(kZoom, 16 * RealOf("zoom"));
    return {};
  }
};

class PlusCamDolly final : public PlusCamera {
 public:
  // No argument counts are given, so the constructor's -1 defaults are passed on for both limits.
  PlusCamDolly() : PlusCamera("CAMDOLLY", {{"rate", TokenType::NUMBER, "0.1"}}) {}

 protected:
  Error Work(TokenList&) override {
    if (auto c = Selected()) c->memPackFloat(kDolly, RealOf("rate"));
    PushOne();
    return {};
  }
};

class PlusCamShake final : public PlusCamera {
 public:
  PlusCamShake()
      : PlusCamera("CAMLOC", {{"frames", TokenType::NUMBER, "25"}, {"maxpixels", TokenType::NUMBER, "8"}}, 2, 2) {}

 protected:
  Error Work(TokenList&) override {
    if (auto c = Selected()) {
      // The frame count is stored as an integer word but the size as a float, so readers must
      // unpack the two differently.
      c->PutWord(kShakeFrames, static_cast<std::uint64_t>(IntOf("frames")));
      // The size is stored as a fraction of 280: the default of 8 becomes about 0.029.
      c->memPackFloat(kShakeSize, RealOf("maxpixels") / 280);
    }
    // Empties the stack so that the command leaves no result.
    Stack->Clear();
    return {};
  }
};

class PlusCamReset final : public PlusCamera {
 public:
  PlusCamReset() : PlusCamera("CAMRESET", {{"mode", TokenType::STRING, "ALL"}}) {
    kinds_ = {TokenType::STRING};
  }

 protected:
  Error Work(TokenList&) override {
    // Upper-cased first, so the mode may be written in either case.
    const std::string mode = utils::ToUpper(TextOf("mode"));
    if (auto c = Selected()) {
      // An unknown mode changes nothing and skips Update, but the command still yields 1.
      bool known = true;
      if (mode == "ALL") c->ResetALL();
      else if (mode == "ANGLE") c->ResetLookAt(), c->ResetOrientation();
      else if (mode == "LOC") c->ResetPosition();
      else if (mode == "ZOOM") c->ResetZoom();
      else known = false;
      if (known) c->Update();
    }
    PushOne();
    return {};
  }
};

class PlusCamAspect final : public PlusCamera {
 public:
  PlusCamAspect() : PlusCamera("CAMZOOM", {{"aspect", TokenType::NUMBER, "1.46"}, {"index", TokenType::NUMBER, "1"}}, 1, 2) {}

 protected:
  Error Work(TokenList&) override {
    // The index counts slots from 1, so 3 means slot 2; 0 and negative numbers are raised to 1 and
    // mean slot 0. The slot the command itself runs on plays no part.
    const std::int64_t slot = std::max<std::int64_t>(IntOf("index"), 1) - 1;
    memory::MemoryMap* mm = Mem();
    // Ten slots: a larger index names none.
    if (mm == nullptr || slot > 9) return {};
    const double aspect = RealOf("aspect");
    // Sets the aspect on all nine cameras of the slot, -1 included, so a later change of selection
    // keeps it.
    for (int n = -1; n <= 7; ++n) {
      auto c = types::NewOrbitController(types::NewSlotWords(*mm, static_cast<int>(slot)), n);
      c.memPackFloat(kAspect, aspect);
      c.Update();
    }
    return {};
  }
};

// The selected camera's parameters as the members of a JSON object with
// apostrophes for quotes.
class PlusCameraSave final : public PlusCommand {
 public:
  PlusCameraSave() {
    Configure("Activate", "Activate{}", 0, 1);
  }

 protected:
  Error Work(TokenList&) override {
    auto c = SelectedCamera(Mem(), Slot());
    const TokenList& s = *Stack;
    // An empty token that is not a string stands for empty braces and does not count as an
    // argument; an explicit empty string does.
    const bool given = s.Size() > 0 && s.Content[0] &&
                       !(s.Content[0]->Content.empty() && s.Content[0]->Type != TokenType::STRING);
    if (given) {
      std::string json = "{" + s.Content[0]->Content + "}";
      std::replace(json.begin(), json.end(), '\'', '"');
      fmt::Println("JSON: " + json);
      PushNumber(0);
      return {};
    }
    // Without a valid camera the text is empty and takes the early return below.
    std::string text = c ? c->String() : std::string();
    std::replace(text.begin(), text.end(), '"', '\'');
    // An empty text form has no braces to take off: nothing is copied.
    if (text.size() < 2) {
      PushText("");
      return {};
    }
    // Takes off the outer braces. The length check above matters here, because size() - 2 would
    // wrap round for a shorter text.
    text = text.substr(1, text.size() - 2);
    host::WriteClipboard(text);
    PushText(text);
    return {};
  }
};

}  // namespace

// Registers each concrete command under its type name. Several of them are configured with the
// same name, CAMLOC, so the key is what tells them apart. PlusCamera and PlusCameraVector are
// bases only and have no entry.
void AddCameraTypes(ConstructorTable& t) {
  t["PlusCamSelect"] = Make<PlusCamSelect>;
  t["PlusCamView"] = Make<PlusCamView>;
  t["PlusCamLoc"] = Make<PlusCamLoc>;
  t["PlusCamPivPnt"] = Make<PlusCamPivPnt>;
  t["PlusCamMove"] = Make<PlusCamMove>;
  t["PlusCamOrbit"] = Make<PlusCamOrbit>;
  t["PlusCamAng"] = Make<PlusCamAng>;
  t["PlusCamPan"] = Make<PlusCamPan>;
  t["PlusCamZoom"] = Make<PlusCamZoom>;
  t["PlusCamDolly"] = Make<PlusCamDolly>;
  t["PlusCamShake"] = Make<PlusCamShake>;
  t["PlusCamReset"] = Make<PlusCamReset>;
  t["PlusCamAspect"] = Make<PlusCamAspect>;
  t["PlusCamRightDir"] = Make<PlusCamRightDir>;
  t["PlusCamUpDir"] = Make<PlusCamUpDir>;
  t["PlusCamViewDir"] = Make<PlusCamViewDir>;
  t["PlusCameraSave"] = Make<PlusCameraSave>;
}

}  // namespace ambrel::plus
