// The drawing pattern every turtle command shares, and the motion, turn,
// pen, colour and visibility commands that are nothing but that pattern.
#include <algorithm>
#include <limits>
#include <mutex>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/turtle_prims.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/types/vectors.h"
#include "fmt/console.h"

namespace ambrel::logo {

using types::TokenList;

// Null stands for no slot, no memory map, or a Failure thrown while the layer was looked up;
// callers treat it as nothing to draw on. The buffer is not the caller's to free.
types::VectorBuffer* TurtleBuffer(const interfaces::Display& e) {
  if (!e || !e.As<interfaces::ProcessorHost>().GetMemoryMap()) return nullptr;
  try {
    return &apple2helpers::VECTOR(e);
  } catch (const Failure&) {
    return nullptr;
  }
}

namespace {

// Clamping comes before the cast, so 4294967297 becomes 2147483647 and does not wrap round to
// turtle 1.
int TurtleNumber(const DialectLogo& d) {
  return static_cast<int>(std::clamp<std::int64_t>(d.Driver->turtle, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

// The callback runs with the lock for this buffer held, and its reference must not be kept
// afterwards. False means the callback did not run at all. Commands call RenderTurtles once this
// has returned, outside the lock.
bool WithTurtle(DialectLogo& d, const interfaces::Display& e,
                const std::function<void(types::Turtle&)>& f) {
  types::VectorBuffer* vb = TurtleBuffer(e);
  if (!vb) return false;
  std::lock_guard lock(types::VectorLock(vb->BaseAddress));
  f(vb->GetTurtle(TurtleNumber(d)));
  return true;
}

bool Record(DialectLogo& d, const interfaces::Display& e, const types::TurtleCommand& c) {
  return WithTurtle(d, e, [&](types::Turtle& t) {
    types::TurtleCommand step = c;
    // The tag is taken from the turtle at the moment of recording and replaces whatever the
    // caller's command held. This is how steps join the tag that is open.
    step.Tag = t.CurrentTag();
    t.Track.push_back(std::move(step));
  });
}

void ShowTurtleLayer(const interfaces::Display& e) {
  // Returning when the layer is already on keeps later steps from wiping the lower text rows
  // again. Callers hold OutputLock, since the rest moves the cursor and clears text.
  if (!e || apple2helpers::IsVectorLayerEnabled(e)) return;
  apple2helpers::HTab(e, 1);
  apple2helpers::VTab(e, 21);
  apple2helpers::ClearToBottom(e);
  apple2helpers::VectorLayerEnable(e, true, true);
}

Error RenderTurtles(const interfaces::Display& e, bool report) {
  types::VectorBuffer* vb = TurtleBuffer(e);
  if (!vb) return {};
  Error err = vb->Render();
  // Rendering has been tried by now; with report false its error is dropped and the command counts
  // as successful.
  if (!report || !err) return {};
  fmt::Printf("ERROR: %s\n", err.message());
  return err;
}

Error TurtleStep::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  types::TurtleCommand c;
  c.Type = type_;
  if (input_ != TurtleInput::kNone) {
    // Steps without kNeedsInput go on to EvalInputs even when nothing was typed.
    if ((steps_ & kNeedsInput) && args.Content.empty()) return Error("I NEED A VALUE");
    auto v = EvalInputs(d, e, args);
    if (!v) return v.error();
    switch (input_) {
      case TurtleInput::kFloat: c.FValue = static_cast<float>(types::AsFloat(v->get())); break;
      case TurtleInput::kExtended: c.FValue = static_cast<float>(types::AsExtended(v->get())); break;
      // The cut keeps the bit pattern: 4294967295 is stored as -1, with all 32 bits still set.
      case TurtleInput::kInteger:
        // Cut to 32 bits: the colour and opacity commands use the low bits.
        c.IValue = static_cast<std::int32_t>(static_cast<std::uint32_t>(IntegerReading(v->get())));
        break;
      case TurtleInput::kNone: break;
    }
  }
  // Recording comes before the layer is shown, so without a vector buffer the text screen is not
  // disturbed.
  if (!Record(d, e, c)) return {};
  if (steps_ & kShows) {
    std::lock_guard lock(*d.Driver->OutputLock);
    ShowTurtleLayer(e);
  }
  return RenderTurtles(e, (steps_ & kReportsRender) != 0);
}

Error StandardCommandBACKTRACK::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList&) {
  WithTurtle(d, e, [](types::Turtle& t) {
    // The test is needed because pop_back on an empty track is undefined. One step goes per call,
    // so after TYPE "ab" only the b is removed.
    if (!t.Track.empty()) t.Track.pop_back();
  });
  return RenderTurtles(e, false);
}

}  // namespace ambrel::logo
