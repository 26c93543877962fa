/*
 * Sends a light's knob-scaled colours and its position to the GL, and can then enable it.
 */
#include "pannory/light.h"

#include <algorithm>

namespace ambrel::pannory {

std::array<float, 4> LightSource::Scaled(const std::array<float, 4>& c, float k) {
  std::array<float, 4> r{};
  // Alpha is scaled too, and only the top is held: 0.6 times 2 gives 1.
  for (int i = 0; i < 4; ++i) r[i] = std::min(1.0f, c[i] * k);
  return r;
}

void LightSource::Update(video::GL& gl) const {
  const auto a = ScaledAmbient(), d = ScaledDiffuse();
  gl.Light(Id, a.data(), d.data(), Position.data());
}

void LightSource::On(video::GL& gl) const {
  // The values go first, so the light is not switched on with stale ones.
  Update(gl);
  gl.Enable(Cap());
}

LightSource NewLightSource(int id, std::array<float, 4> ambient, std::array<float, 4> diffuse,
                           std::array<float, 4> position) {
  LightSource l;
  l.Id = id;
  l.Ambient = ambient, l.Diffuse = diffuse, l.Position = position;
  return l;
}

}  // namespace ambrel::pannory
