// One fixed-function light of the window: its ambient and diffuse colours
// and position, and two brightness knobs that scale the colours (each
// channel held at 1) when the light is handed to the GL. Switching a light
// off is a plain disable of its `Cap`, which its users do themselves.
#pragma once

#include <array>

#include "video/gl.h"

namespace ambrel::pannory {

struct LightSource {
  int Id = 0;  // GL light 0 or 1
  std::array<float, 4> Ambient{}, Diffuse{}, Position{};
  float DiffuseKnob = 1, AmbientKnob = 1;

  video::Cap Cap() const { return Id == 0 ? video::Cap::Light0 : video::Cap::Light1; }
  // The colours as sent: each value times its knob, held at 1.
  std::array<float, 4> ScaledAmbient() const { return Scaled(Ambient, AmbientKnob); }
  std::array<float, 4> ScaledDiffuse() const { return Scaled(Diffuse, DiffuseKnob); }
  void Update(video::GL& gl) const;
  void On(video::GL& gl) const;

 private:
  static std::array<float, 4> Scaled(const std::array<float, 4>& c, float k);
};

LightSource NewLightSource(int id, std::array<float, 4> ambient, std::array<float, 4> diffuse,
                           std::array<float, 4> position);

}  // namespace ambrel::pannory
