// Camera tracking: the slot's camera 1 aimed at the turtle, once or after
// every statement while camera-follow is on.
#include <cmath>

#include <glm/geometric.hpp>

#include "core/dialect/logo/driver.h"
#include "core/dialect/logo/turtle_prims.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/interfaces/role_set.h"
#include "core/types/layerspecmm.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "core/types/turtle.h"
#include "core/types/vectors.h"
#include "utils/turtle_coords.h"

namespace ambrel::logo {

namespace {

struct Aim {
  types::OrbitCameraData cam;
  types::OrbitCameraData::Vec3 target;
  glm::dvec3 viewDir;
};

// The camera and the turtle's point in scene coordinates; none when the
// slot has no vector layer to track.
std::optional<Aim> AimAtTurtle(const interfaces::Display& ent) {
  if (!ent || !ent.As<interfaces::ProcessorHost>().GetMemoryMap()) return std::nullopt;
  auto& host = ent.As<interfaces::ProcessorHost>();
  auto* layer = apple2helpers::GETGFX(ent, "VCTR");
  if (!layer || !layer->VControl) return std::nullopt;
  auto cam = types::NewOrbitController(types::NewSlotWords(*host.GetMemoryMap(), host.GetMemIndex()), 1);
  const types::Turtle& t = apple2helpers::VECTOR(ent).SelectedTurtle();
  const auto p = TurtleInDisplaySpace(ent, cam.memUnpackFloat32(11), t.Position);
  if (!p) return std::nullopt;
  return Aim{cam, {p->x, p->y, p->z}, t.ViewDir};
}

// Aims the camera from `position` at the target. The orbit keeps its
// distance in word 9: it becomes the new distance, so the camera's update
// leaves the position where it was put.
void LookFrom(Aim& a, const types::OrbitCameraData::Vec3& position) {
  const double dx = position[0] - a.target[0], dy = position[1] - a.target[1],
               dz = position[2] - a.target[2];
  a.cam.LookAtWithPosition(position, a.target);
  a.cam.memPackFloat(9, std::sqrt(dx * dx + dy * dy + dz * dz));
  a.cam.Update();
}

}  // namespace

std::optional<glm::dvec3> TurtleInDisplaySpace(const interfaces::Display& e, double aspect,
                                               const glm::dvec3& p) {
  if (!e || !e.As<interfaces::ProcessorHost>().GetMemoryMap()) return std::nullopt;
  auto* layer = apple2helpers::GETGFX(e, "VCTR");
  if (!layer || layer->GetWidth() == 0 || layer->GetHeight() == 0) return std::nullopt;
  return utils::TurtleCoordinatesToGL(aspect * 960, 960, layer->GetWidth(), layer->GetHeight(),
                                      glm::dvec3(0), p);
}

void LogoDriver::Track() {
  auto a = AimAtTurtle(ent);
  if (!a) return;
  LookFrom(*a, a->cam.memUnpackVector3(0));
}

void LogoDriver::TrackBehind() {
  auto a = AimAtTurtle(ent);
  if (!a) return;
  const auto c = a->cam.memUnpackVector3(0);
  const double dist = std::sqrt((c[0] - a->target[0]) * (c[0] - a->target[0]) +
                                (c[1] - a->target[1]) * (c[1] - a->target[1]) +
                                (c[2] - a->target[2]) * (c[2] - a->target[2]));
  const double len = glm::length(a->viewDir);
  if (len == 0) return Track();
  const glm::dvec3 u = a->viewDir / len;
  LookFrom(*a, {a->target[0] - dist * u.x, a->target[1] - dist * u.y, a->target[2] - dist * u.z});
}

void LogoDriver::TrackTurtle() {
  if (!Tracking.FollowPosition) return;
  if (Tracking.FollowBehind) {
    TrackBehind();
  } else {
    Track();
  }
}

}  // namespace ambrel::logo
