// The status lamps drawn over the selected slot's picture each frame: the
// two drives' activity lights in the Disk II style (drive word 1) and the
// SmartPort style (drive word 2) at the same two places, and the recorder's
// rewind, play, pause and record icons. Each lamp asks its state on every
// draw, so it follows the machine and the recorder without notices.
#pragma once

#include <memory>
#include <vector>

#include "app/frame/framehost.h"
#include "core/memory/memorymap.h"
#include "video/context.h"
#include "video/led.h"

namespace ambrel::frame {

class StatusLEDs {
 public:
  StatusLEDs(video::RenderContext& ctx, memory::MemoryMap& mm, FrameHost& host)
      : ctx_(ctx), mm_(mm), host_(host) {}

  // Builds the list (replacing an earlier one); a missing lamp picture is
  // fatal. `assets` reads the built-in pictures (the asset store when empty).
  void InitLED(video::LED::AssetReader assets = {});
  // Draws the lamps at the offset, then leaves alpha testing on.
  void DrawLEDs(float dx, float dy);

  std::vector<std::unique_ptr<video::LED>> leds;

 private:
  bool Drive(int word, std::uint64_t value);

  video::RenderContext& ctx_;
  memory::MemoryMap& mm_;
  FrameHost& host_;
};

}  // namespace ambrel::frame
