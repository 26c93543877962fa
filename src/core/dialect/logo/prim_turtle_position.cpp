// Placing the turtle absolutely, its home point, the reporters of where it
// is, how it is turned and its pen colour word, and the line width.
#include <algorithm>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/turtle_prims.h"
#include "core/interfaces/role_set.h"
#include "core/settings/settings.h"
#include "utils/numbers.h"

namespace ambrel::logo {

using types::NewToken;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

// Tests the pointer as well as the type, so a null value counts as no list.
bool IsList(const TokenPtr& v) { return v && v->Type == TokenType::LIST; }

// An item past the end of the list reads as 0, which lets callers ask for three coordinates of a
// shorter list.
double Coordinate(const TokenList& items, int i) {
  return i < items.Size() ? types::AsExtended(items.Get(i).get()) : 0;
}

// Records a point step and renders unless told not to.
Error PointStep(DialectLogo& d, const interfaces::Caller& e, types::TurtleCommandType type,
                glm::dvec3 p, bool render) {
  types::TurtleCommand c;
  c.Type = type;
  c.VValue = p;
  // Success is returned both when there is no turtle to record for and when rendering is declined.
  // In the second case the step is already in the track and waits for a later render.
  if (!Record(d, e, c) || !render) return {};
  return RenderTurtles(e, false);
}

// Single readings are WORD tokens, while the members of the lists built by Numbers are NUMBER
// tokens.
TokenPtr Word(double v) { return NewToken(TokenType::WORD, utils::FormatFloat(v)); }

TokenPtr Numbers(std::initializer_list<double> values) {
  auto list = NewToken(TokenType::LIST, "");
  list->List = std::make_shared<TokenList>();
  for (double v : values) list->List->Push(NewToken(TokenType::NUMBER, utils::FormatFloat(v)));
  return list;
}

}  // namespace

Error StandardCommandSETPOSXY::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  // Any evaluation failure is reported with this one message; SETPOS3 passes on the error it was
  // given.
  if (!v) return Error("I NEED A VALUE");
  const TokenList items = Members(*v);
  if (!IsList(*v) || items.Size() < 2) return Error("I NEED A LIST OF 2");
  glm::dvec3 p{Coordinate(items, 0), Coordinate(items, 1), 0};
  // With two items the turtle keeps its height: at z = 7, [1 2] moves it to 1, 2, 7. A third item
  // sets the height, and further ones are ignored.
  if (items.Size() > 2) {
    p.z = Coordinate(items, 2);
  } else {
    WithTurtle(d, e, [&](types::Turtle& t) { p.z = t.Position.z; });
  }
  return PointStep(d, e, 21, p, true);
}

Error StandardCommandSETPOS3::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  const TokenList items = Members(*v);
  // The count must be exact here: [1 2] and [1 2 3 4] are both refused, where SETPOSXY takes
  // either.
  if (!IsList(*v) || items.Size() != 3) return Error("I NEED 3 VALUES");
  return PointStep(d, e, 21, {Coordinate(items, 0), Coordinate(items, 1), Coordinate(items, 2)}, true);
}

Error StandardCommandSETHOME::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  if (!IsList(*v)) return Error("I NEED A LIST OF 3");
  const TokenList items = Members(*v);
  // Only the type was checked, so Coordinate fills in what is absent: [5 6] records 5, 6, 0.
  // Nothing is drawn now, as the last argument turns rendering off.
  return PointStep(d, e, 2, {Coordinate(items, 0), Coordinate(items, 1), Coordinate(items, 2)}, false);
}

Error StandardCommandSETWIDTH::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Content.empty()) return Error("I NEED A VALUE");
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  if (!e) return {};
  // Out-of-range widths are pulled to the nearest limit without an error: 100 becomes 64 and -3
  // becomes 0.
  const float w = std::clamp(static_cast<float>(types::AsFloat(v->get())), 0.0f, 64.0f);
  const int slot = e.As<interfaces::ProcessorHost>().GetMemIndex();
  // The width is kept per slot and is not a step in the turtle's track, so BACKTRACK does not undo
  // it.
  if (slot >= 0 && slot < settings::kSlots) settings::LineWidth[static_cast<std::size_t>(slot)] = w;
  return RenderTurtles(e, false);
}

// One Compute serves the whole family of reporters; read_ picks the value. It runs inside
// WithTurtle, under the vector lock, and the readers below build new tokens, so the result does
// not refer to the turtle once the lock is gone.
Result<TokenPtr> TurtleReporter::Compute(const TokenList&) {
  TokenPtr out;
  if (!D || !WithTurtle(*D, Slot(), [&](types::Turtle& t) { out = read_(t); })) {
    // Without a vector layer the turtle stands at its start.
    types::Turtle start(nullptr);
    // The scratch turtle goes through the same read_ function, so the answer has the same form
    // with or without a layer.
    start.Reset();
    out = read_(start);
  }
  return out;
}

// Height is left out here; POS3 gives all three coordinates.
TokenPtr ReadStandardFunctionPOS(const types::Turtle& t) { return Numbers({t.Position.x, t.Position.y}); }
TokenPtr ReadStandardFunctionPOS3(const types::Turtle& t) {
  return Numbers({t.Position.x, t.Position.y, t.Position.z});
}
TokenPtr ReadStandardFunctionXPOS(const types::Turtle& t) { return Word(t.Position.x); }
TokenPtr ReadStandardFunctionYPOS(const types::Turtle& t) { return Word(t.Position.y); }
TokenPtr ReadStandardFunctionZPOS(const types::Turtle& t) { return Word(t.Position.z); }
TokenPtr ReadStandardFunctionHEADING(const types::Turtle& t) { return Word(t.Heading); }
TokenPtr ReadStandardFunctionPITCH(const types::Turtle& t) { return Word(t.Pitch); }
TokenPtr ReadStandardFunctionROLL(const types::Turtle& t) { return Word(t.Roll); }
TokenPtr ReadStandardFunctionPENCOLOR(const types::Turtle& t) { return Word(t.PenColor); }

}  // namespace ambrel::logo
