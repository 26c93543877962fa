// The ready-made shapes: one recorded step each, drawn where the turtle
// stands without moving it.
#include <mutex>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/turtle_prims.h"

namespace ambrel::logo {

using types::TokenList;

Error TurtleShape::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  // These three forms take a single number; the others take a list and leave the check of an empty
  // input to EvalInputs.
  const bool one = form_ == ShapeForm::kRadius || form_ == ShapeForm::kCube || form_ == ShapeForm::kSide;
  if (one && args.Content.empty()) return Error("I NEED A VALUE");
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  // Rounds to 32-bit precision before widening again, so 0.1 is stored as about 0.1000000015.
  auto f32 = [](const types::TokenPtr& t) { return static_cast<double>(static_cast<float>(types::AsExtended(t.get()))); };
  types::TurtleCommand c;
  c.Type = solid ? filled_ : outline_;
  if (one) {
    // A size of 10 becomes FValue 10 for a radius, 10 10 10 for a cube and 10 10 0 for a side.
    const double s = f32(*v);
    if (form_ == ShapeForm::kRadius) c.FValue = static_cast<float>(s);
    else c.VValue = glm::dvec3(s, s, form_ == ShapeForm::kCube ? s : 0);
  } else {
    const TokenList items = Members(*v);
    const bool isList = (*v)->Type == types::TokenType::LIST;
    const int n = items.Size();
    if (form_ == ShapeForm::kTriple) {
      if (!isList || n != 3) return Error("I NEED 3 VALUES");
      c.VValue = glm::dvec3(f32(items.Get(0)), f32(items.Get(1)), f32(items.Get(2)));
    } else {
      // A pair must have exactly two items; the remaining list form accepts more and uses the
      // first two.
      if (!isList || n < 2 || (form_ == ShapeForm::kPair && n != 2)) return Error("I NEED 2 VALUES");
      double b = f32(items.Get(1));
      // Turns a percentage of a circle into degrees: 25 becomes 90. The first item is not
      // converted.
      if (percent) b = static_cast<float>(static_cast<float>(b) / 100.0f * 360.0f);
      c.VValue = glm::dvec3(f32(items.Get(0)), b, 0);
    }
  }
  if (!Record(d, e, c)) return {};
  {
    // The lock covers only the text and layer change and is released before rendering starts.
    std::lock_guard lock(*d.Driver->OutputLock);
    ShowTurtleLayer(e);
  }
  return RenderTurtles(e, true);
}

}  // namespace ambrel::logo
