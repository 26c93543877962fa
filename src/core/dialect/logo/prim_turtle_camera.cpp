// The Logo camera: camera 1 of the slot, steered through its words in slot
// memory, and the switches that hand it (or the paddles) to host input.
#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/turtle_prims.h"
#include "core/interfaces/role_set.h"
#include "core/interpreter/runtime_cells.h"
#include "core/settings/settings.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "utils/numbers.h"

namespace ambrel::logo {

using types::NewToken;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;
using Vec3 = types::OrbitCameraData::Vec3;

namespace {

// Empty when there is no host or the host has no memory map; the commands then do nothing and
// still succeed. The controller is built afresh over the slot's words on each call, so no camera
// object is kept between commands.
std::optional<types::OrbitCameraData> Camera(interfaces::ProcessorHost* e) {
  if (!e || !e->GetMemoryMap()) return std::nullopt;
  return types::NewOrbitController(types::NewSlotWords(*e->GetMemoryMap(), e->GetMemIndex()), 1);
}

// The first `n` numbers of a list input, after the input checks.
Result<std::vector<double>> ListInput(DialectLogo& d, const interfaces::Caller& e, const TokenList& args,
                                      int n) {
  // Tested before evaluation, so a bare command gets this message and EvalInputs is not run.
  if (args.Content.empty()) return Error("I NEED A VALUE");
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  const TokenList items = Members(*v);
  // Items beyond the first n are accepted and ignored: with n = 2, [10 20 30] yields 10 and 20. A
  // single number is refused even if it could serve as the first value.
  if ((*v)->Type != TokenType::LIST || items.Size() < n)
    return Error(n == 2 ? "I NEED 2 VALUES" : "I NEED 3 VALUES");
  std::vector<double> out;
  for (int i = 0; i < n; ++i) out.push_back(types::AsExtended(items.Get(i).get()));
  return out;
}

// A switch's value: true for a non-zero number.
Result<bool> SwitchInput(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  // There is no test for an empty input here, so EvalInputs decides what a bare switch command
  // reports.
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  if ((*v)->Type == TokenType::LIST) return Error("I NEED A VALUE");
  // The sign does not matter: -1 switches on just as 1 does.
  return IntegerReading(v->get()) != 0;
}

// Evaluates the input before looking for the camera, so a bad input is reported even on a slot
// that has none. The callback runs only with exactly n values, which is why the lambdas below
// index v without checking its size; n must cover the highest index they use.
template <class F>
Error WithCamera3(DialectLogo& d, const interfaces::Caller& e, const TokenList& args, int n, F apply) {
  auto values = ListInput(d, e, args, n);
  if (!values) return values.error();
  if (auto cam = Camera(e.Find<interfaces::ProcessorHost>())) apply(*cam, *values);
  return {};
}

// Without a host the slot number is -1 and nothing is written. The range test has to come before
// the cast, since -1 as a size_t would index far past the cells.
void SlotFlag(settings::PerSlot<bool>& cells, interfaces::ProcessorHost* e, bool on) {
  const int slot = e ? e->GetMemIndex() : -1;
  if (slot >= 0 && slot < settings::kSlots) cells[static_cast<std::size_t>(slot)] = on;
}

// Builds a new list token on each call, so the result shares nothing with the camera's words.
TokenPtr Triple(const Vec3& v) {
  auto list = NewToken(TokenType::LIST, "");
  list->List = std::make_shared<TokenList>();
  // + 0.0 writes a negative zero as 0.
  for (double x : v) list->List->Push(NewToken(TokenType::NUMBER, utils::FormatFloat(x + 0.0)));
  return list;
}

}  // namespace

// Inputs are not looked at, and a slot without a camera gives no error.
Error StandardCommandCRESET::Run(DialectLogo&, const interfaces::Caller& e, const TokenList&) {
  if (auto cam = Camera(e.Find<interfaces::ProcessorHost>())) {
    cam->ResetALL();
    cam->Update();
  }
  return {};
}

Error StandardCommandCORBIT::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  return WithCamera3(d, e, args, 2, [](types::OrbitCameraData& c, const std::vector<double>& v) {
    // Only two numbers are asked for; the third argument is fixed at 0.
    c.CalculateOrbit(v[0], v[1], 0);
    c.Update();
  });
}

// Takes one value and not a list, so it does the input check itself instead of going through
// WithCamera3.
Error StandardCommandCZOOM::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Content.empty()) return Error("I NEED A VALUE");
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  if (auto cam = Camera(e.Find<interfaces::ProcessorHost>())) {
    // The value is scaled by 256 before it is stored as float 28: 1 is written as 256 and 0.5 as
    // 128. Nothing is clamped, so zero and negative values are stored as well.
    cam->memPackFloat(28, types::AsExtended(v->get()) * 16 * 16);
    cam->Update();
  }
  return {};
}

Error StandardCommandCROT::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  return WithCamera3(d, e, args, 3, [](types::OrbitCameraData& c, const std::vector<double>& v) {
    // The numbers go through unscaled and unwrapped: 370 reaches Rotate as 370.
    c.Rotate(v[0], v[1], v[2]);
    c.Update();
  });
}

Error StandardCommandCHEADING::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  return WithCamera3(d, e, args, 3, [](types::OrbitCameraData& c, const std::vector<double>& v) {
    // SetRotation takes the three numbers as one vector, in the order they were typed.
    c.SetRotation({v[0], v[1], v[2]});
    c.Update();
  });
}

Error StandardCommandSETCAMPOS::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  return WithCamera3(d, e, args, 3, [](types::OrbitCameraData& c, const std::vector<double>& v) {
    c.SetPosition({v[0], v[1], v[2]});
  });
}

Error StandardCommandCAMMOVE::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  return WithCamera3(d, e, args, 3, [](types::OrbitCameraData& c, const std::vector<double>& v) {
    c.Move(v[0], v[1], v[2]);
  });
}

// The target becomes the current turtle's point, in display space as the
// camera sees it.
Error StandardCommandCFOCUSTOITLE::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList&) {
  auto cam = Camera(e.Find<interfaces::ProcessorHost>());
  if (!cam) return {};
  glm::dvec3 at{0};
  // The position is copied out while WithTurtle holds the vector lock, and the camera is worked on
  // after the lock is released. False means the slot has no vector layer, and the camera keeps its
  // target.
  if (!WithTurtle(d, e, [&](types::Turtle& t) { at = t.Position; })) return {};
  // The conversion needs float 11 of the camera as well as the turtle's point. When it gives no
  // result the command ends quietly, before the target is touched.
  const auto p = TurtleInDisplaySpace(e, cam->memUnpackFloat32(11), at);
  if (!p) return {};
  cam->SetLookAtV({p->x, p->y, p->z});
  cam->Update();
  return {};
}

Error StandardCommandCAMTURTLE::Run(DialectLogo& d, const interfaces::Caller&, const TokenList&) {
  // Works on the driver alone, so neither the inputs nor the calling slot are used.
  d.Driver->Track();
  return {};
}

Error StandardCommandCAMFOLLOW::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto on = SwitchInput(d, e, args);
  if (!on) return on.error();
  // This switch is a single value on the driver, while CAMCONTROL and JOYSTICK keep one flag per
  // slot.
  d.Driver->Tracking.FollowPosition = *on;
  return {};
}

Error StandardCommandCAMCONTROL::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto on = SwitchInput(d, e, args);
  if (!on) return on.error();
  // The input is checked first, so a list is refused without changing the flag. A caller with no
  // host leaves the flags alone and gets no error.
  SlotFlag(interpreter::CameraControl, e.Find<interfaces::ProcessorHost>(), *on);
  return {};
}

Error StandardCommandJOYSTICK::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto on = SwitchInput(d, e, args);
  if (!on) return on.error();
  // Follows the same path as CAMCONTROL but sets a different group of cells, so the two switches
  // are independent.
  SlotFlag(interpreter::PaddleHold, e.Find<interfaces::ProcessorHost>(), *on);
  return {};
}

Result<TokenPtr> StandardFunctionCAMHEADING::Compute(const TokenList&) {
  auto cam = Camera(Slot().Find<interfaces::ProcessorHost>());
  // Reads the vector at index 6, where CAMPOS reads the one at index 0. Without a camera the
  // answer is three zeros and not an error, so a program can still take the list apart.
  return Triple(cam ? cam->memUnpackVector3(6) : Vec3{0, 0, 0});
}

Result<TokenPtr> StandardFunctionCAMPOS::Compute(const TokenList&) {
  auto cam = Camera(Slot().Find<interfaces::ProcessorHost>());
  return Triple(cam ? cam->memUnpackVector3(0) : Vec3{0, 0, 0});
}

}  // namespace ambrel::logo
