/*
 * Builds the lamps once and draws them in list order. Each lamp gets a callback that looks up the
 * selected slot when it is called, so switching slots needs no rebuild. InitLED has to run before
 * DrawLEDs has anything to show.
 */
#include "app/frame/statusleds.h"

#include "core/memory/softregisters.h"
#include "fmt/console.h"

namespace ambrel::frame {

bool StatusLEDs::Drive(int word, std::uint64_t value) {
  return mm_.ReadInterpreterMemory(host_.SelectedSlot(), word) == value;
}

// The callbacks capture this object's address, so it must stay where it is for as long as the
// lamps are in use.
void StatusLEDs::InitLED(video::LED::AssetReader assets) {
  fmt::Printf("begin init led layer\n");
  leds.clear();
  struct Row {
    const char* image;
    float x, size;
    video::LED::StateFunc state;
  };
  auto rec = [this](auto pick) {
    return [this, pick] { return pick(host_.Recorder(host_.SelectedSlot())); };
  };
  // Two lamps can share a place because a drive word holds one value at a time: with OLED1 at 2,
  // only the green lamp at x 0 is lit.
  const Row rows[] = {
      {"images/ledalt.png", 0, 24, [this] { return Drive(memory::OLED1, 1); }},
      {"images/ledalt.png", 32, 24, [this] { return Drive(memory::OLED0, 1); }},
      {"images/ledgreen.png", 0, 24, [this] { return Drive(memory::OLED1, 2); }},
      {"images/ledgreen.png", 32, 24, [this] { return Drive(memory::OLED0, 2); }},
      {"images/rewindicon.png", 96, 48,
       rec([](const RecorderState& r) { return r.playing && r.backwards; })},
      {"images/playicon.png", 128, 48,
       rec([](const RecorderState& r) { return r.playing && !r.backwards; })},
      {"images/pauseicon.png", 160, 48, rec([](const RecorderState& r) { return r.paused; })},
      {"images/recordicon.png", 64, 48, rec([](const RecorderState& r) { return r.recording; })},
  };
  for (const Row& r : rows) {
    leds.push_back(std::make_unique<video::LED>(ctx_, r.image, "", true, r.state, r.x, 7.0f, 0.0f,
                                                r.size, r.size, assets));
  }
  fmt::Printf("end init led layer, got %d\n", static_cast<int>(leds.size()));
}

void StatusLEDs::DrawLEDs(float dx, float dy) {
  ctx_.gl.Enable(video::Cap::Texture2D);
  for (auto& l : leds) l->Draw(dx, dy);
  ctx_.gl.Enable(video::Cap::AlphaTest);
}

}  // namespace ambrel::frame
