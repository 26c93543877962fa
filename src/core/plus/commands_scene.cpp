// Scene commands: the backdrop behind a slot's layers and the overlay over
// them (slot words the renderer reads), the master offset and positions of
// the layers, the two light levels, and the voxel cube's points and lines.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/hardware/apple2helpers/layers.h"
#include "core/interfaces/producable.h"
#include "core/memory/display_view.h"
#include "core/memory/memorymap.h"
#include "core/plus/families.h"
#include "core/types/cubemode.h"
#include "fmt/console.h"
#include "utils/text.h"

namespace ambrel::plus {

namespace a2 = apple2helpers;

namespace {

// The position PlusBackdropReset writes back, as x, y, z. PlusBackdropPlace spells the same three
// numbers as text defaults for its parameters, so a change to one needs the same change in the
// other to keep them equal.
constexpr std::array<double, 3> kBackdropHome{699.84, 480, -699.84};

// Shared ground for the commands that read or change a slot's backdrop. The backdrop is stored as
// one record of six fields, so a change to one field goes in three steps: take the record with
// Current, alter that copy, write it whole with Put.
class PlusBackdrop : public PlusCommand {
 protected:
  // Sets up a command with exactly one argument of the given kind. PlusBackdropPlace, which takes
  // up to three, calls Configure again from its own constructor to replace the 1, 1 given here.
  PlusBackdrop(std::initializer_list<Param> params, TokenType kind) {
    Configure("BACKDROP", "BACKDROP{}", 1, 1);
    Named(params);
    Kinds({kind});
  }
  // Origin wins when it is set and Interpreter stands in otherwise. The filename commands hand the
  // result to JoinWorkDir, so this choice decides whose wiring a given name is joined against.
  interfaces::SlotWiring* Caller() const { return (Origin ? Origin : Interpreter).Get<interfaces::SlotWiring>(); }
  // Returns the record by value, so a caller's edits stay local until Put is called.
  memory::DisplayView::Backdrop Current() const {
    return memory::DisplayView(*Mem()).IntGetBackdrop(Slot());
  }
  // Writes all six fields at once. Start from Current() before calling it, because a freshly built
  // record would overwrite the settings the command did not mean to touch.
  void Put(const memory::DisplayView::Backdrop& b) const {
    memory::DisplayView(*Mem()).IntSetBackdrop(Slot(), b.path, b.camera, b.follow, b.opacity,
                                               b.zoom, b.zoomFactor);
  }
};

class PlusBackdropFilename final : public PlusBackdrop {
 public:
  PlusBackdropFilename() : PlusBackdrop({{"image", TokenType::STRING, ""}}, TokenType::STRING) {}

 protected:
  Error Work(TokenList&) override {
    // A query answers with the stored path and returns before anything is printed or written.
    if (Query) {
      PushText(Current().path);
      return {};
    }
    const std::string given = TextOf("image");
    fmt::Println("backdrop=" + given);
    const std::string name = JoinWorkDir(given, Caller());
    // The second line is printed only when joining changed the name, so a single line means the
    // name was used as given.
    if (name != given) fmt::Println("backdrop.ammended=" + name);
    // Loads the present record first so that camera, follow, opacity and zoom survive a change of
    // image.
    memory::DisplayView::Backdrop b = Current();
    b.path = name;
    Put(b);
    // The result is the joined name that was stored, which can differ from the text the program
    // passed in.
    PushText(name);
    return {};
  }
};

// The overlay is a lone string rather than a record, so it is set directly, without the Current
// and Put steps. The base class serves here only for the parameter setup and Caller.
class PlusOverlayFilename final : public PlusBackdrop {
 public:
  PlusOverlayFilename() : PlusBackdrop({{"image", TokenType::STRING, ""}}, TokenType::STRING) {}

 protected:
  Error Work(TokenList&) override {
    if (Query) {
      PushText(memory::DisplayView(*Mem()).IntGetOverlay(Slot()));
      return {};
    }
    const std::string name = JoinWorkDir(TextOf("image"), Caller());
    memory::DisplayView(*Mem()).IntSetOverlay(Slot(), name);
    PushText(name);
    return {};
  }
};

// One backdrop setting, the others kept; the result is the path.
class PlusBackdropSetting : public PlusBackdrop {
 protected:
  // The same name declares the parameter and later looks up its value in Work. Only the pointer is
  // kept, so it must outlive the command, as a string literal does. Because set is a plain
  // function pointer, the lambdas passed in cannot capture anything.
  PlusBackdropSetting(const char* name, const char* def, void (*set)(memory::DisplayView::Backdrop&, float))
      : PlusBackdrop({{name, TokenType::NUMBER, def}}, TokenType::NUMBER), name_(name), set_(set) {}

 private:
  // Final, so a new setting needs only a constructor with a name, a default and a setter. The path
  // is pushed for a query and for a change alike; the setters below leave it alone, so both give
  // the same text.
  Error Work(TokenList&) final {
    memory::DisplayView::Backdrop b = Current();
    if (!Query) {
      set_(b, static_cast<float>(RealOf(name_)));
      Put(b);
    }
    PushText(b.path);
    return {};
  }
  const char* name_;
  void (*set_)(memory::DisplayView::Backdrop&, float);
};

class PlusBackdropCamTrack final : public PlusBackdropSetting {
 public:
  // The number is reduced to a switch: 0 turns follow off, and 1, 0.5 or -1 all turn it on.
  PlusBackdropCamTrack()
      : PlusBackdropSetting("camtrack", "0.0", [](memory::DisplayView::Backdrop& b, float v) { b.follow = v != 0; }) {}
};
class PlusBackdropOpacity final : public PlusBackdropSetting {
 public:
  PlusBackdropOpacity()
      : PlusBackdropSetting("opacity", "1.0", [](memory::DisplayView::Backdrop& b, float v) { b.opacity = v; }) {}
};
class PlusBackdropZoom final : public PlusBackdropSetting {
 public:
  PlusBackdropZoom()
      : PlusBackdropSetting("zoom", "1.0", [](memory::DisplayView::Backdrop& b, float v) { b.zoom = v; }) {}
};
class PlusBackdropZoomFactor final : public PlusBackdropSetting {
 public:
  PlusBackdropZoomFactor()
      : PlusBackdropSetting("zoomf", "0.0", [](memory::DisplayView::Backdrop& b, float v) { b.zoomFactor = v; }) {}
};

// Absolute and relative placement share one Work and differ only in the starting point the
// arguments are added to. The position is read and written through its own calls, apart from the
// record that Current and Put handle.
class PlusBackdropPlace : public PlusBackdrop {
 protected:
  explicit PlusBackdropPlace(bool relative)
      : PlusBackdrop({{"x", TokenType::NUMBER, "699.84"}, {"y", TokenType::NUMBER, "480"}, {"z", TokenType::NUMBER, "-699.84"}},
                     TokenType::NUMBER),
        relative_(relative) {
    // Replaces the base's limit of one argument, so that y and z can follow x.
    Configure("BACKDROP", "BACKDROP{}", 1, 3);
  }

 private:
  Error Work(TokenList&) final {
    std::array<double, 3> p = memory::DisplayView(*Mem()).IntGetBackdropPos(Slot());
    if (Query) {
      // A query returns one axis, picked by QueryVar, since the result is a single number. A name
      // other than x, y or z gives 0.
      if (QueryVar == "x") PushReal(p[0]);
      else if (QueryVar == "y") PushReal(p[1]);
      else if (QueryVar == "z") PushReal(p[2]);
      else PushNumber(0);
      return {};
    }
    const std::array<double, 3> v{RealOf("x"), RealOf("y"), RealOf("z")};
    // Dropping the stored position makes the sum below absolute. With a stored x of 100 and an
    // argument of 5, PlusBackdropPos writes 5 while PlusBackdropMove writes 105.
    if (!relative_) p = {0, 0, 0};
    memory::DisplayView(*Mem()).IntSetBackdropPos(Slot(), p[0] + v[0], p[1] + v[1], p[2] + v[2]);
    PushNumber(0);
    return {};
  }
  bool relative_;
};
class PlusBackdropPos final : public PlusBackdropPlace {
 public:
  PlusBackdropPos() : PlusBackdropPlace(false) {}
};
class PlusBackdropMove final : public PlusBackdropPlace {
 public:
  PlusBackdropMove() : PlusBackdropPlace(true) {}
};

class PlusBackdropReset final : public PlusCommand {
 public:
  PlusBackdropReset() { Configure("BACKDROP", "BACKDROP{}", 0, 1); }

 protected:
  Error Work(TokenList&) override {
    // In the field order Put uses, this is an empty path, camera 7, follow off, opacity 1, zoom 16
    // and zoom factor 0.
    memory::DisplayView(*Mem()).IntSetBackdrop(Slot(), "", 7, false, 1, 16, 0);
    // The position is not part of the record written above, so it needs its own call; without it a
    // moved backdrop would keep its place after a reset.
    memory::DisplayView(*Mem()).IntSetBackdropPos(Slot(), kBackdropHome[0], kBackdropHome[1],
                                                  kBackdropHome[2]);
    // Leaves the stack empty: unlike the other backdrop commands, this one pushes no result.
    Stack->Clear();
    return {};
  }
};

// ---- layers and lights

// The slot a layer command acts on: slotid 1-10 names one, anything else
// leaves the one the base chose.
class PlusLayer : public PlusCommand {
 protected:
  interfaces::SlotRoles Target() const {
    // slotid counts from 1 and slot indexes from 0, so 1 selects index 0 and 10 selects index 9.
    // The default of -1 fails the range test, which is how an omitted slotid keeps the command on
    // its own slot.
    const std::int64_t id = IntOf("slotid");
    if (id >= 1 && id <= 10) return SlotInterpreter(Interpreter.Get<interfaces::SlotWiring>(), static_cast<int>(id - 1));
    return Interpreter;
  }
};

class PlusLayerGlobalPos final : public PlusLayer {
 public:
  PlusLayerGlobalPos() {
    Configure("LAYER.MASTERPOS", "LAYER.MASTERPOS{id,x,y,z}");
    Named({{"slotid", TokenType::NUMBER, "-1"},
           {"x", TokenType::NUMBER, "13"},
           {"y", TokenType::NUMBER, "0"},
           {"z", TokenType::NUMBER, "0"}});
    Kinds({TokenType::STRING, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    if (!Query) {
      const interfaces::SlotRoles t = Target();
      auto* wiring = t.Get<interfaces::SlotWiring>();
      // x is measured from 12.5 and both axes are in hundredths: the default x of 13 gives 0.005,
      // 112.5 gives 1, and a y of 50 gives 0.5. The memory index comes from the target, not the
      // caller, so the right slot moves. With no wiring or producer nothing moves, yet the result
      // is still "1".
      if (interfaces::Producable* p = wiring ? wiring->GetProducer() : nullptr)
        p->SetMasterLayerPos(t.Get<interfaces::ProcessorHost>()->GetMemIndex(), (RealOf("x") - 12.5) / 100,
                             RealOf("y") / 100);
    }
    PushText("1");
    return {};
  }
};

class PlusLayerPos final : public PlusLayer {
 public:
  PlusLayerPos() {
    Configure("LAYER.POS", "LAYER.POS{id,x,y,z}");
    Named({{"slotid", TokenType::NUMBER, "-1"},
           {"id", TokenType::STRING, "*"},
           {"x", TokenType::NUMBER, "0"},
           {"y", TokenType::NUMBER, "0"},
           {"z", TokenType::NUMBER, "0"}});
    Kinds({TokenType::STRING, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    // A query gets an empty SlotRoles in place of the target, so the display lookup below finds
    // nothing and no layer moves.
    const interfaces::SlotRoles t = Query ? interfaces::SlotRoles() : Target();
    if (auto* d = t.Get<interfaces::SlotDisplay>()) {
      const std::string id = TextOf("id");
      const double x = RealOf("x"), y = RealOf("y"), z = RealOf("z");
      // "*" moves every layer. Otherwise HUD layers are searched before GFX layers, so an id
      // present in both moves only the HUD one. An unknown id moves nothing and the command still
      // answers "1".
      if (id == "*") d->MoveAllLayers(x, y, z);
      else if (d->GetHUDLayerByID(id) != nullptr) d->HUDLayerMovePos(id, x, y, z);
      else if (d->GetGFXLayerByID(id) != nullptr) d->GFXLayerMovePos(id, x, y, z);
    }
    PushText("1");
    return {};
  }
};

class PlusLight : public PlusCommand {
 protected:
  // The flag picks which of the two stored levels Work writes; parsing and limits are common to
  // both.
  explicit PlusLight(bool ambient) : ambient_(ambient) {
    Configure("CPUTHROTTLE", "CPUTHROTTLE{v}");
    Named({{"level", TokenType::NUMBER, "1.0"}});
    Kinds({TokenType::NUMBER});
  }

 private:
  Error Work(TokenList&) final {
    if (!Query) {
      // Through single precision, as the level is kept; NaN reads as 0.
      const float v = static_cast<float>(RealOf("level"));
      // Holds the level within 0 to 5: 7 becomes 5 and -2 becomes 0. Keep the test as v > 0,
      // because a NaN fails it and lands on 0, whereas testing v <= 0 first would send the NaN
      // into std::min and out again.
      const double level = v > 0 ? std::min(v, 5.0f) : 0.0;
      if (ambient_)
        memory::DisplayView(*Mem()).IntSetAmbientLevel(Slot(), level);
      else
        memory::DisplayView(*Mem()).IntSetDiffuseLevel(Slot(), level);
    }
    PushOne();
    return {};
  }
  bool ambient_;
};
class PlusLightAmbient final : public PlusLight {
 public:
  PlusLightAmbient() : PlusLight(true) {}
};
class PlusLightDiffuse final : public PlusLight {
 public:
  PlusLightDiffuse() : PlusLight(false) {}
};

// ---- the voxel cube

constexpr int kLoresColour = 48;

class PlusCubePlot final : public PlusCommand {
 public:
  PlusCubePlot() {
    Configure("CubePlot", "CubePlot{x, y, z, c}", 3, 4);
    Kinds({TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    const TokenList& s = *Stack;
    // Keeps the low eight bits, so 256 becomes 0 and -1 becomes 255. A missing or null item reads
    // as 0, which makes 0 the colour when the fourth argument is left out.
    auto at = [&](std::size_t i) { return i < s.Content.size() && s.Content[i] ? s.Content[i]->AsInteger() & 255 : 0; };
    try {
      a2::CUBE(Interpreter).Plot(static_cast<int>(at(0)), static_cast<int>(at(1)), static_cast<int>(at(2)),
                                  static_cast<int>(at(3)));
    } catch (const Failure& f) {
      // A Failure thrown while plotting is turned into the command's returned error. The arguments
      // are then still on the stack, because it is cleared only after success.
      return f.error();
    }
    Stack->Clear();
    PushOne();
    return {};
  }
};

class PlusCubeLine final : public PlusCommand {
 public:
  PlusCubeLine() {
    Configure("CubeLine", "CubeLine{x0, y0, z0, x1, y1, z1, c}", 6, 7);
    Kinds({TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER, TokenType::NUMBER,
           TokenType::NUMBER, TokenType::NUMBER});
  }

 protected:
  Error Work(TokenList&) override {
    const TokenList& s = *Stack;
    std::array<double, 6> p{};
    // Coordinates go on as they are, without the eight-bit mask CubePlot applies, so -1 stays -1
    // here.
    for (std::size_t i = 0; i < 6; ++i) p[i] = static_cast<double>(s.Content[i]->AsInteger());
    // Without a seventh argument the line takes the current lo-res colour from memory. That byte
    // holds the colour in both halves, which is the colour times 17, so dividing recovers it: 85
    // (hex 55) gives 5.
    const std::int64_t colour = s.Content.size() > 6 && s.Content[6]
                                    ? s.Content[6]->AsInteger()
                                    : static_cast<std::int64_t>(Interpreter.Get<interfaces::SlotDisplay>()->GetMemory(kLoresColour) / 17);
    try {
      a2::CUBE(Interpreter).Line3d(p[0], p[1], p[2], p[3], p[4], p[5], static_cast<int>(colour & 255));
    } catch (const Failure& f) {
      return f.error();
    }
    Stack->Clear();
    PushOne();
    return {};
  }
};

}  // namespace

// Several commands are configured under the same name, BACKDROP for instance, so these keys are
// what tells the classes apart. Each key must be unique: a second assignment to it would replace
// the first.
void AddSceneTypes(ConstructorTable& t) {
  t["PlusBackdropFilename"] = Make<PlusBackdropFilename>;
  t["PlusBackdropOpacity"] = Make<PlusBackdropOpacity>;
  t["PlusBackdropZoom"] = Make<PlusBackdropZoom>;
  t["PlusBackdropZoomFactor"] = Make<PlusBackdropZoomFactor>;
  t["PlusBackdropCamTrack"] = Make<PlusBackdropCamTrack>;
  t["PlusBackdropPos"] = Make<PlusBackdropPos>;
  t["PlusBackdropMove"] = Make<PlusBackdropMove>;
  t["PlusBackdropReset"] = Make<PlusBackdropReset>;
  t["PlusOverlayFilename"] = Make<PlusOverlayFilename>;
  t["PlusLayerGlobalPos"] = Make<PlusLayerGlobalPos>;
  t["PlusLayerPos"] = Make<PlusLayerPos>;
  t["PlusLightAmbient"] = Make<PlusLightAmbient>;
  t["PlusLightDiffuse"] = Make<PlusLightDiffuse>;
  t["PlusCubePlot"] = Make<PlusCubePlot>;
  t["PlusCubeLine"] = Make<PlusCubeLine>;
}

}  // namespace ambrel::plus
