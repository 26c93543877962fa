#include "pannory/controls.h"

#include <cmath>

#include "pannory/joystick.h"

namespace ambrel::pannory {

// Joystick numbers 0..14 are asked; the window library's last number is
// left out as it always was.
constexpr int kJoysticks = 15;

std::vector<Controller> EnumerateControllers(JoystickSource& source) {
  std::vector<Controller> out;
  for (int id = 0; id < kJoysticks; ++id)
    if (source.Present(id)) out.emplace_back(id, source.Name(id));
  return out;
}

std::vector<ControllerEvent> Controller::GetEvents(JoystickSource& source) {
  std::vector<std::uint8_t> buttons = source.Buttons(ID);
  std::vector<float> axes = source.Axes(ID);
  std::vector<ControllerEvent> events;
  if (buttons.size() == lastButton_.size() && axes.size() == lastAxisValues_.size()) {
    for (std::size_t i = 0; i < axes.size(); ++i)
      if (std::isnan(axes[i]) || axes[i] != lastAxisValues_[i])
        events.push_back({kControllerAxis, ID, static_cast<int>(i), axes[i], false});
    for (std::size_t j = 0; j < buttons.size(); ++j)
      if (buttons[j] != lastButton_[j])
        events.push_back({kControllerButton, ID, static_cast<int>(j), 0, buttons[j] == 1});
  }
  lastButton_ = std::move(buttons);
  lastAxisValues_ = std::move(axes);
  return events;
}

}  // namespace ambrel::pannory
