/*
 * Reads the frame buffer back through GL, encodes it as PNG, and either saves it to a dated file
 * or hands it to waiting threads. ScreenshotRequests joins the two sides: Take queues a waiter and
 * blocks, and Serve runs the capture once and gives its result to every waiter it collected. mu_
 * guards the queue and each waiter's result.
 */
#include "app/screenshot/screenshot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/screenmath/screenmath.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "video/font/image.h"

namespace ambrel::screenshot {

std::optional<accelimage::ImageRGBA> ScreenShot(video::GL& gl, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return std::nullopt;
  // Widening w first keeps the product out of int arithmetic.
  Bytes raw(static_cast<std::size_t>(w) * h * 4);
  gl.ReadPixels(x, y, w, h, raw.data());
  return screenmath::FromReadBack(raw, w, h);
}

Bytes ScreenShotPNGBytes(video::GL& gl, int x, int y, int w, int h) {
  auto img = ScreenShot(gl, x, y, w, h);
  if (!img) return {};
  return font::EncodePNG(*img);
}

Error ScreenShotPNG(video::GL& gl, int x, int y, int w, int h, const std::string& path) {
  // Encoding comes before the file is opened, so a failure here does not truncate an existing
  // file.
  const Bytes png = ScreenShotPNGBytes(gl, x, y, w, h);
  if (png.empty()) return Error("the window has no picture to save");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Error(fmt::Sprintf("cannot create %s", path));
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Closing flushes the buffered bytes, so the check after it also catches a write that fails only
  // then.
  out.close();
  if (!out) return Error(fmt::Sprintf("cannot write %s", path));
  return {};
}

Result<std::string> ScreenshotFolder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return Error("no home folder to save screenshots in");
  return std::string(home) + "/Documents/Ambrel/MyScreenshots";
}

Result<std::string> SnapLayers(video::GL& gl, int w, int h, const std::string& folder,
                               std::time_t now) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error(fmt::Sprintf("cannot create %s: %s", folder, ec.message()));
  std::tm local{};
  localtime_r(&now, &local);
  const std::string path = screenmath::ScreenshotName(folder, local, [](const std::string& p) {
    // With an error code, exists returns false instead of throwing, so a path that cannot be
    // examined counts as free.
    std::error_code e;
    return std::filesystem::exists(p, e);
  });
  fmt::Println(path);
  if (Error e = ScreenShotPNG(gl, 0, 0, w, h, path)) return e;
  return path;
}

Result<Bytes> ScreenshotRequests::Take(std::chrono::milliseconds timeout) {
  auto w = std::make_shared<Waiter>();
  std::unique_lock l(mu_);
  waiting_.push_back(w);
  if (!cv_.wait_for(l, timeout, [&] { return w->done; })) {
    // After a timeout the waiter leaves the queue. If Serve has already collected it, nothing is
    // erased, and the shared pointer keeps it alive for Serve to fill unread.
    std::erase(waiting_, w);
    return Error("no frame was drawn to take the screenshot from");
  }
  return std::move(*w->result);
}

bool ScreenshotRequests::Pending() {
  std::lock_guard l(mu_);
  return !waiting_.empty();
}

void ScreenshotRequests::Serve(const std::function<Result<Bytes>()>& capture) {
  std::vector<std::shared_ptr<Waiter>> now;
  {
    std::lock_guard l(mu_);
    now.swap(waiting_);
  }
  if (now.empty()) return;
  // The capture runs without mu_, so Take can still queue meanwhile; such a request waits for the
  // next Serve.
  Result<Bytes> r = capture();
  if (r && r->empty()) r = Error("the window has no picture to save");
  {
    std::lock_guard l(mu_);
    for (auto& w : now) {
      w->result = r;
      w->done = true;
    }
  }
  cv_.notify_all();
}

}  // namespace ambrel::screenshot
