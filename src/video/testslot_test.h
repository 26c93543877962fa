// Test scaffolding of the video layers: a memory map whose slot 0 has RAM
// over its CPU space, descriptors written straight into slot memory, a
// recording GL and a clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory/memorymap.h"
#include "core/types/layerspecmm.h"
#include "core/types/slotmemory.h"
#include "testsupport/descriptor.h"
#include "testsupport/memory.h"
#include "testsupport/source_dir.h"
#include "video/context.h"
#include "video/gl_recording.h"

namespace ambrel::video::testing {

struct TestSlot {
  memory::MemoryMap mm;
  types::WordBlockPtr words = types::NewSlotWords(mm, 0);
  RecordingGL gl;
  std::int64_t nowNs = 1'000'000'000'000;
  RenderContext ctx{gl, [this] { return nowNs; }};

  TestSlot() { testsupport::MapRAM(mm, 0); }

  types::LayerSpecMapped Descriptor(bool graphics, int i, const std::string& id, int format,
                                    int sub, int w, int h, const types::VideoPalette& pal) {
    return testsupport::WriteDescriptor(words, graphics, i, id, format, sub, w, h, &pal);
  }

  memory::MemoryControlBlock Block(int start, int length) {
    memory::MemoryControlBlock b(&mm, 0, false);
    b.Add(start, length);
    return b;
  }

  // A machine's store into the CPU space (listeners and 4K callbacks run).
  void Poke(int addr, std::uint64_t v) { mm.WriteInterpreterMemory(0, addr, v); }
};

// Colour i of a 16-entry palette; entry 0 transparent unless asked.
inline types::VideoPalette GreyPalette(std::uint8_t white = 232, bool opaqueZero = false) {
  types::VideoPalette p;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t v = static_cast<std::uint8_t>(i == 15 ? white : i * 16);
    p.Items.push_back({v, v, v, static_cast<std::uint8_t>(i == 0 && !opaqueZero ? 0 : 255), 0, 0});
  }
  return p;
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The screen fixtures, written once per test binary by testdata/screens.py.
inline const std::string& FixtureDir() {
  static const std::string dir = [] {
    const std::string d = ::testing::TempDir() + "video_screens";
    const std::string cmd = "python3 " + std::string(AMBREL_SOURCE_DIR) +
                            "/src/video/testdata/screens.py " + d;
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "fixture writer failed: " << cmd;
    return d;
  }();
  return dir;
}

inline std::vector<std::uint8_t> Fixture(const std::string& name) {
  return ReadFile(FixtureDir() + "/" + name);
}

// The upload calls recorded since call number `from`.
inline std::vector<std::string> UploadsSince(const RecordingGL& gl, std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < gl.calls.size(); ++i)
    if (gl.calls[i].starts_with("upload")) out.push_back(gl.calls[i]);
  return out;
}

// Texel (x, y) of a recorded texture.
inline accelimage::RGBA Texel(const RecordedTexture& t, int x, int y) {
  const std::uint8_t* p = &t.texels[(static_cast<std::size_t>(y) * t.w + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace ambrel::video::testing
