// What every video layer of the process shares on the render thread: the
// GL, the process-wide mesh batch, the shared shapes (circles, polygon
// cache, sphere), the render switches of each slot, the dot-mode point size
// and the clock that cursor, flash and Spectrum flash phases read.
//
// The frame loop owns one `RenderContext` and hands it to every layer it
// makes; tests make their own over a `RecordingGL` and a fake clock. The
// switches are relaxed cells, so menus and presentation files may set them
// from any thread; everything else is used by the render thread alone.
//
// Listener targets that machine threads call into (scan-line flags) are
// kept here for the life of the context, so a machine thread that has just
// read a listener list never calls into a freed object after its layer is
// replaced.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "accelimage/image.h"
#include "core/settings/relaxed.h"
#include "utils/error.h"
#include "video/font/decalfont.h"
#include "video/builders.h"
#include "video/gl.h"
#include "video/mesh.h"

namespace ambrel::video {

inline constexpr int kSlots = 10;

template <class T>
using SlotCells = std::array<settings::Relaxed<T>, kSlots>;

// Per-slot render switches (set from presentation keys and machines).
struct VideoSwitches {
  SlotCells<bool> Unified{};          // the beam renderer's frame is the slot's picture (the frame driver's)
  SlotCells<bool> HGRNTSC{};          // init.video.hgrntsc
  SlotCells<bool> VertBlend{};        // init.video.vertblend
  SlotCells<int> DHGRHighBit{};       // init.video.dhgrhighbit: 0, 1, 2
  SlotCells<bool> RGBCard{};          // the I/O chip's RGB-card colour flag
  SlotCells<bool> SHRRedraw{};        // an image was dithered into the super hi-res screen
  settings::Relaxed<double> ScanLineIntensity{0.88};  // video.scanline
  settings::Relaxed<bool> ScanLinesDisabled{false};   // video.scanlinedisable
  settings::Relaxed<bool> HighContrast{false};
};

// Where copied text goes: the host clipboard in the program, a recorder in
// tests.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void SetText(const std::string& text) = 0;
};

// The fonts text layers draw with: the on-screen-display and teletext
// fonts, loaded on first use (a font that cannot be loaded is fatal), and
// each slot's text font, set by the machine's construction (the Apple II
// font until then).
class FontTable {
 public:
  using Loader = std::function<Result<std::shared_ptr<font::DecalFont>>(const std::string&)>;
  explicit FontTable(Loader load = {}) : load_(std::move(load)) {}
  std::shared_ptr<const font::DecalFont> OSD() { return Named(osd_, "fonts/osdfont.yaml"); }
  std::shared_ptr<const font::DecalFont> Teletext() { return Named(tt_, "fonts/teletext.yaml"); }
  std::shared_ptr<const font::DecalFont> Slot(int slot);
  void SetSlot(int slot, std::shared_ptr<const font::DecalFont> f);

 private:
  std::shared_ptr<const font::DecalFont> Named(std::shared_ptr<const font::DecalFont>& cache,
                                               const std::string& path);
  Loader load_;
  std::mutex mu_;
  std::shared_ptr<const font::DecalFont> osd_, tt_, apple_;
  std::array<std::shared_ptr<const font::DecalFont>, kSlots> slots_{};
};

// Reads a file through the virtual file system (folder and name parts).
Result<std::vector<std::uint8_t>> ReadThroughFiles(const std::string& path);

// The scan-line effect as a fill filter: odd texel rows have their alpha
// scaled by the intensity unless the effect is off.
struct ScanLineFilter {
  bool disabled = false;
  double intensity = 1;
  static accelimage::RGBA Apply(int x, int y, accelimage::RGBA c, const void* self);
  // The colour of odd rows for a colour of even ones.
  accelimage::RGBA Odd(accelimage::RGBA c) const {
    return Apply(0, 1, c, this);
  }
  void Fill(accelimage::ImageRGBA& img, int x0, int y0, int x1, int y1, accelimage::RGBA c) const {
    accelimage::FillRGBARows(img, x0, y0, x1, y1, c, Odd(c));
  }
};

// The presentation files' built-in scan-line value.
inline constexpr double kDefaultPresentationScanLine = 0.7777777;

class RenderContext {
 public:
  using NanoClock = std::function<std::int64_t()>;  // Unix time in ns

  explicit RenderContext(GL& gl, NanoClock clock = {})
      : gl(gl), batch(gl), clock_(std::move(clock)) {}

  std::int64_t NowNs() const {
    if (clock_) return clock_();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::int64_t NowMs() const { return NowNs() / 1000000; }

  void KeepAlive(std::shared_ptr<void> p) {
    std::lock_guard l(keepMu_);
    kept_.push_back(std::move(p));
  }

  using FileReader = std::function<Result<std::vector<std::uint8_t>>(const std::string& path)>;

  ScanLineFilter ScanLines() const {
    return {switches.ScanLinesDisabled, switches.ScanLineIntensity};
  }

  GL& gl;
  MeshBuffer batch;
  FontTable fonts;
  Clipboard* clipboard = nullptr;
  FileReader readFile;  // inline pictures; the virtual file system by default
  Shapes shapes;
  VideoSwitches switches;
  float pointSize = 5;  // frame-buffer height / 192, set by the window

 private:
  NanoClock clock_;
  std::mutex keepMu_;
  std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace ambrel::video
