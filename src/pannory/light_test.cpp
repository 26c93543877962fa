/*
 * Checks on a recording GL what switching a light on sends and enables.
 */
#include "pannory/light.h"

#include <gtest/gtest.h>

#include "video/gl_recording.h"

namespace ambrel::pannory {
namespace {

TEST(Light, KnobsScaleAndHoldAtOne) {
  video::RecordingGL gl;
  LightSource l = NewLightSource(1, {0.6, 0.6, 0.6, 1}, {0.4, 0.2, 0.1, 1}, {1, 2, 3, 0});
  l.AmbientKnob = 2;
  l.DiffuseKnob = 0.5;
  l.On(gl);
  // 0.6 times 2 is 1.2, held at 1.
  EXPECT_EQ(gl.lights[1].ambient, (std::array<float, 4>{1, 1, 1, 1}));
  // The knob scales alpha as well, from 1 to 0.5.
  EXPECT_EQ(gl.lights[1].diffuse, (std::array<float, 4>{0.2f, 0.1f, 0.05f, 0.5f}));
  EXPECT_EQ(gl.lights[1].position, (std::array<float, 4>{1, 2, 3, 0}));
  EXPECT_TRUE(gl.IsEnabled(video::Cap::Light1));
}

}  // namespace
}  // namespace ambrel::pannory
