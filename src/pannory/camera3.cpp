#include "pannory/camera3.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <nlohmann/json.hpp>
#include <random>

#include "core/settings/settings.h"
#include "core/types/glmath/project.h"
#include "utils/json.h"

namespace ambrel::pannory {

namespace {

// Camera block words.
constexpr int kPos = 0, kTarget = 3, kFOV = 10, kNear = 12, kFar = 13, kPivot = 14,
              kDollyRate = 33, kShakeFrames = 34, kShakeAmp = 35, kView = 36, kPanX = 68,
              kPanY = 69;

double F(std::uint64_t w) { return std::bit_cast<double>(w); }

bool Finite(const Vec3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

PRect ViewPortForAspect(double aspect) {
  constexpr double kWidth = 1600.0000002;
  const double x0 = (kWidth - 900 * aspect) * 0.5 / kWidth;
  return {x0, 0, 1 - x0, 1};
}

PerspCamera::PerspCamera(types::WordBlockPtr slot, int slotIndex, std::int64_t base,
                         const CameraConfig& d)
    : Cam(types::NewOrbitCamera(std::move(slot), base, d.Eye, d.Target, d.Angle, d.FOV, d.Aspect,
                                d.Near, d.Far)),
      Slot(slotIndex) {
  Cam.SetPosition(d.Eye);
  Cam.SetTarget(d.Target);
  Cam.memPackFloat(kFOV, d.FOV);
  Cam.memPackFloat(11, d.Aspect);
  Cam.memPackFloat(kNear, d.Near);
  Cam.memPackFloat(kFar, d.Far);
  Cam.SetZoom(d.Zoom);
  Cam.PutWord(kPivot, d.PivotLock ? 1 : 0);
  // The reset operations of the block read the defaults kept for its base.
  settings::CameraDefaults cd;
  cd.FOV = d.FOV, cd.Near = d.Near, cd.Far = d.Far, cd.Aspect = d.Aspect;
  cd.Eye = d.Eye, cd.Target = d.Target, cd.Angle = d.Angle;
  cd.Zoom = d.Zoom, cd.PivotLock = d.PivotLock;
  settings::CameraDefaultMap.With([&](auto& m) { m[static_cast<int>(base)] = cd; });
  ReadViewPort();
  Random = [gen = std::make_shared<std::mt19937>(std::random_device{}())] {
    return std::uniform_real_distribution<double>(0, 1)(*gen);
  };
}

void PerspCamera::ResetALL() {
  Cam.ResetPosition();
  Cam.ResetOrientation();
  Cam.ResetLookAt();
  Cam.ResetZoom();
  DollyPos.clear();
  DollyTarget.clear();
  SetAspect(1.458);
  ReadViewPort();
}

std::pair<Vec3, Error> PerspCamera::ScreenPosToWorldPos(const Vec3& win, int vx, int vy, int vw,
                                                        int vh, double aspect,
                                                        double vfov) const {
  const glmath::Matrix4 proj =
      glmath::Perspective(vfov, aspect, Cam.memUnpackFloat32(kNear), Cam.memUnpackFloat32(kFar));
  const auto r = glmath::UnProject(glmath::Vector3{win}, Cam.memUnpackMatrix4(kView), proj, vx,
                                   vy, vw, vh);
  if (r.error) return {Vec3{0, 0, 0}, r.error};
  return {r.point.v, {}};
}

void PerspCamera::Apply(video::GL& gl, double wx0, double wx1, double wy0, double wy1,
                        double aspect, double vfov, double xoff, double yoff, double scale) {
  ReadViewPort();
  if (!DollyPos.empty()) {
    Cam.SetPosition(DollyPos.front());
    DollyPos.pop_front();
  }
  if (!DollyTarget.empty()) {
    Cam.SetTarget(DollyTarget.front());
    DollyTarget.pop_front();
  }
  gl.MatrixMode(video::MatrixStack::Projection);
  gl.LoadIdentity();
  const glmath::Matrix4 proj =
      glmath::Perspective(vfov, aspect, Cam.memUnpackFloat32(kNear), Cam.memUnpackFloat32(kFar));
  gl.MultMatrix(proj.m.data());
  if (xoff != 0 || yoff != 0) {
    gl.Translate(xoff * (wx1 - wx0) * scale, yoff * (wy0 - wy1) * scale, 0);
  }
  const double px = Cam.memUnpackFloat32(kPanX), py = Cam.memUnpackFloat32(kPanY);
  if (px != 0 || py != 0) gl.Translate(px, py, 0);
  const double z = Cam.Zoom();
  const double zoom[16] = {z, 0, 0, 0, 0, z, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  gl.MultMatrix(zoom);
  gl.MatrixMode(video::MatrixStack::ModelView);
  gl.LoadIdentity();
  gl.MultMatrix(Cam.memUnpackMatrix4(kView).m.data());
}

void PerspCamera::ApplyWindow(video::GL& gl, const PRect& rect, double xoff, double yoff,
                              double wx0, double wx1, double wy0, double wy1, double aspect,
                              double vfov, double scale) {
  ReadViewPort();
  double s = 0;
  const auto frames = static_cast<std::int64_t>(Cam.Word(kShakeFrames));
  if (frames > 0) {
    s = Random() * Cam.memUnpackFloat32(kShakeAmp);
    Cam.PutWord(kShakeFrames, static_cast<std::uint64_t>(frames - 1));
  }
  Apply(gl, wx0, wx1, wy0, wy1, aspect, vfov, xoff + s, yoff + s, scale);
  const double w = rect.X1 - rect.X0, h = rect.Y1 - rect.Y0;
  PixelViewPort = {rect.X0 + (xoff + ViewPort.X0) * w, rect.Y0 + yoff * h,
                   rect.X0 + (xoff + ViewPort.X1) * w, rect.Y0 + (yoff + 1) * h};
}

void PerspCamera::Plan(std::deque<Vec3>& list, const Vec3& from, const Vec3& to) {
  if (!Finite(to)) return;
  double rate = Cam.memUnpackFloat32(kDollyRate);
  // A rate that is not a positive number, or a start that is not a point,
  // jumps as rate 0 does.
  if (!(rate > 0) || !std::isfinite(rate) || !Finite(from)) {
    list.assign(1, to);
    return;
  }
  if (from == to) return;
  const Vec3 d{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  const double l = std::abs(d[0]) + std::abs(d[1]) + std::abs(d[2]);
  if (!std::isfinite(l)) {
    list.push_back(to);
    return;
  }
  // Bound the plan: the list may already hold points of an earlier move.
  const std::size_t room =
      list.size() < kMaxDollyPoints ? kMaxDollyPoints - list.size() : std::size_t{1};
  if (l / rate > static_cast<double>(room)) rate = l / static_cast<double>(room);
  const Vec3 step{rate * d[0] / l, rate * d[1] / l, rate * d[2] / l};
  Vec3 cur = from;
  for (std::size_t n = 0; cur != to; ++n) {
    if (n + 1 >= room) {
      // Rounding may leave a last sliver: the plan ends on the point itself.
      cur = to;
    } else {
      for (int i = 0; i < 3; ++i) {
        const double rem = to[i] - cur[i];
        cur[i] = std::abs(rem) < std::abs(step[i]) || rem == 0 ? to[i] : cur[i] + step[i];
      }
    }
    list.push_back(cur);
  }
}

void PerspCamera::SetTargetPosition(double x, double y, double z) {
  const Vec3 from = DollyTarget.empty() ? Cam.GetForwardAxis() : DollyTarget.back();
  CalculateTargetMotion(from, {x, y, z});
}

void PerspCamera::Move(double dx, double dy, double dz) {
  if (Cam.Word(kPivot) == 0) {
    const Vec3 f = Cam.GetForwardAxis();
    SetTargetPosition(f[0] + dx, f[1] + dy, f[2] + dz);
  }
  const Vec3 p = Position();
  const Vec3 from = DollyPos.empty() ? p : DollyPos.back();
  CalculateMotion(from, {p[0] + dx, p[1] + dy, p[2] + dz});
}

std::string PerspCamera::ToJSON() const {
  nlohmann::json data = nlohmann::json::array();
  for (int w = 0; w < types::kCameraBlockWords; ++w) data.push_back(Cam.Word(w));
  nlohmann::json j;
  j["MCB"] = {{"Data", nlohmann::json::array({data})},
              {"GStart", nlohmann::json::array({Cam.baseaddr})},
              {"Size", types::kCameraBlockWords},
              {"Index", Slot},
              {"UseMM", true}};
  auto list = [](const std::deque<Vec3>& l) {
    nlohmann::json a = nlohmann::json::array();
    for (const Vec3& v : l) a.push_back({v[0], v[1], v[2]});
    return a;
  };
  if (!DollyPos.empty()) j["DP"] = list(DollyPos);
  if (!DollyTarget.empty()) j["DT"] = list(DollyTarget);
  j["ZoomViewport"] = ZoomViewport;
  return j.dump();
}

bool PerspCamera::FromJSON(const std::string& text) {
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  std::vector<std::uint64_t> words;
  std::deque<Vec3> dp, dt;
  bool zv = ZoomViewport;
  try {
    if (j.contains("MCB")) {
      const auto& data = j.at("MCB").at("Data");
      if (!data.is_array() || data.empty() || !data[0].is_array()) return false;
      for (const auto& w : data[0]) {
        if (words.size() == static_cast<std::size_t>(types::kCameraBlockWords)) break;
        // A word is a whole number a word holds: 1e30 or -1 refuses the text.
        const auto word = utils::JSONWhole<std::uint64_t>(w);
        if (!word) return false;
        words.push_back(*word);
      }
    }
    auto list = [](const nlohmann::json& a, std::deque<Vec3>& out) {
      for (const auto& p : a) {
        if (out.size() >= kMaxDollyPoints) break;
        out.push_back({p.at(0).get<double>(), p.at(1).get<double>(), p.at(2).get<double>()});
      }
    };
    if (j.contains("DP")) list(j.at("DP"), dp);
    if (j.contains("DT")) list(j.at("DT"), dt);
    if (j.contains("ZoomViewport")) zv = j.at("ZoomViewport").get<bool>();
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  // Only this camera's own block is written, whatever the text names.
  for (std::size_t w = 0; w < words.size(); ++w) Cam.PutWord(static_cast<int>(w), words[w]);
  DollyPos = std::move(dp);
  DollyTarget = std::move(dt);
  ZoomViewport = zv;
  return true;
}

// The vocabulary: 1 position (the first also the home), 2 move, 3 pitch,
// 4 yaw, 5 roll, 7 orbit by pitch and yaw, 8 level, 9 reset position,
// 10 reset target, 11 reset all, 12 and 13 pivot lock, 14 target, 15 zoom,
// 16 dolly rate, 17 load JSON, 18 reply JSON, 20 shake; others do nothing.
void PerspCamera::Command(std::span<const std::uint64_t> words, types::WordBlock& mem,
                          std::int64_t at) {
  if (words.empty()) return;
  const std::uint64_t code = words[0];
  static constexpr int kNeeds[21] = {0, 4, 4, 2, 2, 2, 0, 3, 1, 1, 1, 1, 1, 1, 4, 2, 2, 2, 1, 0, 3};
  if (code == 0 || code > 20 || words.size() < static_cast<std::size_t>(kNeeds[code])) return;
  auto a = [&](int i) { return F(words[static_cast<std::size_t>(i)]); };
  switch (code) {
    case 1: Cam.SetPosV({a(1), a(2), a(3)}); break;
    case 2: Move(a(1), a(2), a(3)); break;
    case 3: Cam.pitch(a(1)); break;
    case 4: Cam.yaw(a(1)); break;
    case 5: Cam.roll(a(1)); break;
    case 7: Cam.CalculateOrbit(a(2), a(1), 0); break;
    case 8: Cam.SetRotation({0, 0, 0}); break;
    case 9: Cam.ResetPosition(); break;
    case 10: Cam.ResetLookAt(); break;
    case 11: ResetALL(); break;
    case 12:
    case 13: Cam.PutWord(kPivot, 1); break;
    case 14: Cam.SetTarget({a(1), a(2), a(3)}); break;
    case 15: Cam.SetZoom(a(1)); break;
    case 16: Cam.memPackFloat(kDollyRate, a(1)); break;
    case 17: {
      const std::uint64_t n = words[1];
      const std::int64_t start = at + 2;
      if (start < 0 || n > static_cast<std::uint64_t>(std::max<std::int64_t>(0, mem.Size() - start)))
        return;
      std::string text(static_cast<std::size_t>(n), '\0');
      for (std::uint64_t k = 0; k < n; ++k)
        text[static_cast<std::size_t>(k)] = static_cast<char>(mem.Read(start + static_cast<std::int64_t>(k)) & 0xFF);
      FromJSON(text);
      break;
    }
    case 18: {
      std::string text = ToJSON();
      if (kCameraReplyText + static_cast<std::int64_t>(text.size()) > mem.Size()) {
        // Long dolly plans do not fit the reply area: answer with the block.
        PerspCamera copy = *this;
        copy.DollyPos.clear();
        copy.DollyTarget.clear();
        text = copy.ToJSON();
      }
      mem.Write(kCameraReplyLength, text.size());
      for (std::size_t k = 0; k < text.size(); ++k)
        mem.Write(kCameraReplyText + static_cast<std::int64_t>(k),
                  static_cast<std::uint8_t>(text[k]));
      mem.Write(kCameraReplyFlag, kCameraReplyReady);
      break;
    }
    case 20:
      Cam.PutWord(kShakeFrames, words[1]);
      Cam.memPackFloat(kShakeAmp, static_cast<double>(words[2]));
      break;
    default: break;
  }
}

}  // namespace ambrel::pannory
