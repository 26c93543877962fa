// The perspective camera every layer of a slot is drawn through. Its state
// lives in an 80-word camera block of the slot's memory (`OrbitCameraData`),
// so programs in the slot, the camera commands and saved states all move the
// same camera; the object adds only what the renderer needs: the two dolly
// lists that spread a move over several frames (one point taken per
// `Apply`), the viewport share the aspect fills, and the pixel rectangle of
// the slot's picture as last applied.
//
// `Command` runs one block of the slot's camera mailbox: a numeric code and
// float64 arguments (see camera3.cpp for the vocabulary). Code 18 answers
// in the slot's reply area; code 17 loads the camera from the same JSON.
//
// Everything here runs on the render thread within the frame.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>

#include "core/types/ocamera.h"
#include "core/types/slotwords.h"
#include "utils/error.h"
#include "video/gl.h"

namespace ambrel::pannory {

using Vec3 = types::OrbitCameraData::Vec3;

struct PRect {
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

// A camera's built-in defaults.
struct CameraConfig {
  double FOV = 60, Near = 800, Far = 5000, Aspect = 1.458;
  Vec3 Eye{699.84, 480, 854}, Target{699.84, 480, 0}, Angle{0, 0, 0};
  double Zoom = 1;
  bool PivotLock = false;
};

// Slot words of the HUD camera mailbox and its reply area.
inline constexpr std::int64_t kCameraMailbox = 990409;
inline constexpr int kCameraMailboxWords = 512;
inline constexpr std::int64_t kCameraReplyFlag = 990922;
inline constexpr std::int64_t kCameraReplyLength = 990923;
inline constexpr std::int64_t kCameraReplyText = 990924;
inline constexpr std::uint64_t kCameraReplyReady = 19;

// A single plan never holds more points than this (about three minutes of
// frames); a slower rate over a longer way takes larger steps instead.
inline constexpr std::size_t kMaxDollyPoints = 10000;

// The horizontal share of the play rectangle that an aspect fills.
PRect ViewPortForAspect(double aspect);

class PerspCamera {
 public:
  PerspCamera(types::WordBlockPtr slot, int slotIndex, std::int64_t base, const CameraConfig& d);

  void ResetALL();
  // The window point (x, y, depth) back in the scene; the error of an
  // un-projection that failed comes with the point (0, 0, 0).
  std::pair<Vec3, Error> ScreenPosToWorldPos(const Vec3& win, int vx, int vy, int vw, int vh,
                                             double aspect, double vfov) const;
  void Apply(video::GL& gl, double wx0, double wx1, double wy0, double wy1, double aspect,
             double vfov, double xoff, double yoff, double scale);
  void ApplyWindow(video::GL& gl, const PRect& rect, double xoff, double yoff, double wx0,
                   double wx1, double wy0, double wy1, double aspect, double vfov, double scale);

  void SetTargetPosition(double x, double y, double z);
  void Move(double dx, double dy, double dz);
  void CalculateMotion(const Vec3& from, const Vec3& to) { Plan(DollyPos, from, to); }
  void CalculateTargetMotion(const Vec3& from, const Vec3& to) { Plan(DollyTarget, from, to); }

  // One mailbox block: words[0] the code, then the arguments. `mem` is the
  // slot's memory and `at` the slot word of words[0] (code 17's text may
  // run on past the block; code 18 writes the reply area).
  void Command(std::span<const std::uint64_t> words, types::WordBlock& mem, std::int64_t at);

  std::string ToJSON() const;
  // False (and nothing changed) for text that is not a camera.
  bool FromJSON(const std::string& text);

  double Aspect() const { return Cam.memUnpackFloat32(11); }
  void SetAspect(double a) { Cam.memPackFloat(11, a); }
  Vec3 Position() const { return Cam.memUnpackVector3(0); }

  types::OrbitCameraData Cam;
  std::deque<Vec3> DollyPos, DollyTarget;
  PRect ViewPort, PixelViewPort;
  bool ZoomViewport = false;
  int Slot;
  // The shake's source of numbers in [0, 1).
  std::function<double()> Random;

 private:
  void Plan(std::deque<Vec3>& list, const Vec3& from, const Vec3& to);
  void ReadViewPort() { ViewPort = ViewPortForAspect(Aspect()); }
};

}  // namespace ambrel::pannory
