// Saving the window's picture: the frame buffer read back after a frame is
// drawn (only on the thread that owns the GL), turned top row first with
// straight alpha and encoded as PNG, into a file or into memory; the
// user's dated screenshots in $HOME/Documents/Ambrel/MyScreenshots.
//
// Threads other than the render thread ask through `ScreenshotRequests`:
// a requester waits, with a time-out, for the picture of the next frame
// the window draws, and every waiting request is answered with bytes or an
// error, so no request is left unanswered or handed an older picture.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "accelimage/image.h"
#include "utils/error.h"
#include "video/gl.h"

namespace ambrel::screenshot {

using Bytes = std::vector<std::uint8_t>;

// The rectangle at (x, y), (0, 0) bottom left; none when it is empty.
std::optional<accelimage::ImageRGBA> ScreenShot(video::GL& gl, int x, int y, int w, int h);
// Writes the rectangle as a PNG file; an empty capture writes nothing and
// says so.
Error ScreenShotPNG(video::GL& gl, int x, int y, int w, int h, const std::string& path);
// The rectangle as PNG bytes; empty for an empty capture.
Bytes ScreenShotPNGBytes(video::GL& gl, int x, int y, int w, int h);

// $HOME/Documents/Ambrel/MyScreenshots.
Result<std::string> ScreenshotFolder();
// Saves the whole w x h frame buffer under a dated name in `folder`
// (created when missing; a name already taken gets a counter) and returns
// the path, or the error when no file was written.
Result<std::string> SnapLayers(video::GL& gl, int w, int h, const std::string& folder,
                               std::time_t now);

class ScreenshotRequests {
 public:
  // Any thread: the PNG bytes of the next frame served, or an error (the
  // capture's, or a time-out when no frame serves the request in time).
  Result<Bytes> Take(std::chrono::milliseconds timeout);
  bool Pending();
  // The render thread, after drawing: answers every waiting request with
  // one capture. `capture` is called only when someone waits.
  void Serve(const std::function<Result<Bytes>()>& capture);

 private:
  struct Waiter {
    bool done = false;
    std::optional<Result<Bytes>> result;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<Waiter>> waiting_;
};

}  // namespace ambrel::screenshot
