// What the frame driver asks of the rest of the program: the slot host's
// state (splash, built, the selected and camera slots, profiles, the
// recorder), the per-slot values the producer keeps (picture offsets and
// the forced text update), the input checks that run inside the frame, and
// the window. The program implements it over its slot host and window;
// tests over plain fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "accelimage/image.h"

namespace ambrel::frame {

struct RecorderState {
  bool playing = false, backwards = false, paused = false, recording = false;
};

struct LayerPos {
  double x = 0, y = 0;  // in play-rectangle widths and heights
};

class FrameHost {
 public:
  virtual ~FrameHost() = default;

  // Slot host.
  virtual bool Splash() const = 0;
  virtual bool HostReady() const = 0;
  virtual int SelectedSlot() const = 0;
  virtual int CameraSlot() const { return SelectedSlot(); }
  // The slot's machine draws its picture into its layers itself: it has no
  // beam frame, and demo mode leaves its tint.
  virtual bool OwnPicture(int /*slot*/) const { return false; }
  // A full-screen tool owns the slot's text screen.
  virtual bool DisableMetaMode(int /*slot*/) const { return false; }
  virtual RecorderState Recorder(int /*slot*/) const { return {}; }
  virtual std::string CurrentModeName(int /*slot*/) const { return ""; }
  // The slot's processor runs the machine (a booted disk, a freeze): its
  // picture is the beam renderer's frame, not its layers.
  virtual bool PureBoot(int /*slot*/) const { return false; }
  virtual bool DemoMode() const { return false; }
  virtual LayerPos MasterLayerPos(int /*slot*/) const { return {}; }
  // Read and clear the slot's forced text update.
  virtual bool TakeForceUpdate(int /*slot*/) { return false; }
  // The slot's latest unified frame (560 x 192), when it published one,
  // and how many it published: while the count stands the picture does
  // not change (0: not counted, the frame is taken every time).
  virtual std::optional<accelimage::ImageRGBA> UnifiedFrame(int /*slot*/) const {
    return std::nullopt;
  }
  virtual std::uint64_t UnifiedFrameCount(int /*slot*/) const { return 0; }
  // Whether the window shows the slot's beam frame: a slot not shown
  // composes none.
  virtual void ShowBeam(int /*slot*/, bool /*shown*/) {}
  // The aspect of the slot's unified picture (its aspect preset).
  virtual double UnifiedAspect(int /*slot*/) const { return 1.46; }
  virtual bool HideOverlays() const { return false; }
  virtual bool MenuHover() const { return false; }
  virtual void DrawMenuIcon(int /*slot*/) {}
  virtual std::array<std::uint8_t, 3> ClearColour() const { return {0, 0, 0}; }

  // The frame's steps that other parts own, at their place in the frame.
  virtual void DrainWindowRequests() {}
  // Camera control, mouse sampling, fullscreen follow, the background
  // colour monitor, queued key inserts and meta commands.
  virtual void InputChecks() {}
  virtual void ControllerEvents() {}
  // The menu's screenshot entry: true once per request.
  virtual bool TakeSnapRequest() { return false; }

  // The window closes: every slot's machine is torn down, so that each
  // slot's modified disks are written back, then the online session ends.
  virtual void WindowClosed() {}

  // Window.
  virtual std::array<int, 2> FramebufferSize() const = 0;
  virtual std::array<int, 2> WindowSize() const { return FramebufferSize(); }
};

}  // namespace ambrel::frame
