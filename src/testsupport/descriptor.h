// For tests and benchmarks that draw layers: a layer descriptor written
// straight into slot memory (ID, format, style, size, bounds, a palette
// when given, shown), as a machine's layer set-up would leave it. Such a
// test links core_types itself.
#pragma once

#include <cstdint>
#include <string>

#include "core/types/layerspecmm.h"
#include "core/types/videopalette.h"

namespace ambrel::testsupport {

inline types::LayerSpecMapped WriteDescriptor(types::WordBlockPtr words, bool graphics, int i,
                                              const std::string& id, int format, int sub, int w,
                                              int h, const types::VideoPalette* palette = nullptr) {
  types::LayerSpecMapped s = types::NewLayerSpecMapped(std::move(words), graphics, i);
  s.SetID(id);
  s.SetFormat(static_cast<types::LayerFormat>(format));
  s.SetSubFormat(static_cast<types::LayerSubFormat>(sub));
  s.SetWidth(static_cast<std::uint16_t>(w));
  s.SetHeight(static_cast<std::uint16_t>(h));
  s.SetBounds(0, 0, w - 1, h - 1);
  if (palette != nullptr) {
    s.SetPaletteSize(static_cast<std::uint64_t>(palette->Size()));
    s.SetPalette(*palette);
  }
  s.SetActive(true);
  return s;
}

}  // namespace ambrel::testsupport
