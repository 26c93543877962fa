// Test scaffolding of the frame driver: a memory map with slot 0's RAM, a
// recording GL with a frame buffer, the built-in pictures, files kept in a
// map, and a slot host made of plain fields.
#pragma once

#include <gtest/gtest.h>

#include <map>

#include "app/frame/framedriver.h"
#include "core/memory/softregisters.h"
#include "core/types/layerspecmm.h"
#include "core/types/slotmemory.h"
#include "testsupport/descriptor.h"
#include "testsupport/memory.h"
#include "video/font/image.h"
#include "video/gl_recording.h"
#include "video/led.h"

namespace ambrel::frame::testing {

// A host whose answers are set by the test between frames. Most ignore the slot number and answer
// alike for every slot; only the layer positions and beamShown are kept per slot.
struct FakeHost : FrameHost {
  bool splash = false, ready = true, demo = false, disableMeta = false, hide = false,
       pureBoot = false;
  int selected = 0;
  bool ownPicture = false;
  RecorderState rec;
  std::optional<accelimage::ImageRGBA> unifiedFrame;
  // Set apart from the picture: the driver notices a new frame by this count, so a test that
  // changes unifiedFrame must raise it too for the change to be uploaded.
  std::uint64_t unifiedCount = 0;
  std::array<LayerPos, kSlots> positions{};
  int inputChecks = 0, drains = 0;
  std::array<bool, kSlots> beamShown{};  // what the renderers were last told
  // Counts the calls themselves, which shows whether the driver repeats itself when nothing has
  // changed.
  int beamCalls = 0;

  bool Splash() const override { return splash; }
  bool HostReady() const override { return ready; }
  int SelectedSlot() const override { return selected; }
  bool OwnPicture(int) const override { return ownPicture; }
  bool DisableMetaMode(int) const override { return disableMeta; }
  RecorderState Recorder(int) const override { return rec; }
  bool DemoMode() const override { return demo; }
  LayerPos MasterLayerPos(int slot) const override { return positions[slot]; }
  bool PureBoot(int) const override { return pureBoot; }
  std::optional<accelimage::ImageRGBA> UnifiedFrame(int) const override { return unifiedFrame; }
  std::uint64_t UnifiedFrameCount(int) const override { return unifiedCount; }
  void ShowBeam(int slot, bool shown) override {
    beamShown[static_cast<std::size_t>(slot)] = shown;
    ++beamCalls;
  }
  bool HideOverlays() const override { return hide; }
  void DrainWindowRequests() override { ++drains; }
  void InputChecks() override { ++inputChecks; }
  // Must agree with the frame buffer size FrameFixture gives the recording GL, since screenshots
  // read this many pixels.
  std::array<int, 2> FramebufferSize() const override { return {1024, 576}; }
};

// Member order matters: drv holds references to ctx, mm and host, so they are declared before it,
// constructed first and destroyed last.
struct FrameFixture : ::testing::Test {
  memory::MemoryMap mm;
  video::RecordingGL gl;
  video::RenderContext ctx{gl};
  FakeHost host;
  std::map<std::string, std::vector<std::uint8_t>> files;
  int fileReads = 0;
  FrameDriver drv{ctx, mm, host,
                  [this](const std::string& p) -> Result<std::vector<std::uint8_t>> {
                    // Counted before the lookup, so a failed read counts as well; tests use this
                    // to show that a bad path is not retried on each frame.
                    ++fileReads;
                    auto it = files.find(p);
                    if (it == files.end()) return Error("no such file");
                    return it->second;
                  },
                  video::assetBytes};
  types::WordBlockPtr words = types::NewSlotWords(mm, 0);

  FrameFixture() {
    // Slot 0 needs its RAM before OnCreateWindow at the end, which puts that slot's cameras into
    // it.
    testsupport::MapRAM(mm, 0);
    gl.fbWidth = 1024, gl.fbHeight = 576;
    gl.framebuffer.assign(1024 * 576 * 4, 0);
    for (std::size_t i = 0; i < gl.framebuffer.size(); i += 4) {
      // Red is the pixel number modulo 251, so it does not line up with the rows: 1024 leaves 20,
      // and row 1 begins with 20 where row 0 begins with 0.
      gl.framebuffer[i] = static_cast<std::uint8_t>(i / 4 % 251);
      gl.framebuffer[i + 3] = 255;
    }
    drv.OnCreateWindow();
  }

  // Writes a raw 64-bit word to slot 0. A register that holds a floating-point value needs its
  // bits cast first.
  void Put(int word, std::uint64_t v) { mm.WriteInterpreterMemory(0, word, v); }
  // Slot 0's render registers as a machine starts with them.
  void StartLook() {
    Put(memory::OHGRRender, 2), Put(memory::ODHGRRender, 2), Put(memory::OGRRender, 1);
    Put(memory::OVoxelDepth, 1), Put(memory::OVideoTint, 0);
  }
  std::uint64_t Get(int word) { return mm.ReadInterpreterMemory(0, word); }

  // A text or graphics descriptor of slot 0 over screen memory of its own,
  // dirty, made into a layer by the next dirty check.
  types::LayerSpecMapped Text(int i, const std::string& id, int w, int h,
                              const types::VideoPalette* palette = nullptr) {
    // Text layer i has 4096 words of its own: layer 0 starts at 0x30000, layer 1 at 0x31000.
    mm.CreateMemoryHint(0, id, {{0x30000 + 4096 * i, 4096}});
    auto s = testsupport::WriteDescriptor(words, false, i, id, types::LF_TEXT_KORVEL, 0, w, h,
                                          palette);
    s.SetDirty(true);
    return s;
  }
  types::LayerSpecMapped Graphics(int i, const std::string& id, int format, int w, int h) {
    // The range does not depend on i, so two graphics descriptors made here look at the same
    // memory.
    mm.CreateMemoryHint(0, id, {{0x2000, 0x8000}});
    auto s = testsupport::WriteDescriptor(words, true, i, id, format, 0, w, h);
    s.SetDirty(true);
    return s;
  }
};

// Inline, so that several test sources can include this header without defining it twice.
inline std::vector<std::uint8_t> PNG(int w, int h) {
  font::RGBAImage img(w, h);
  // Starts at 3 and steps by 4, touching the alpha bytes alone, which makes the picture opaque.
  for (std::size_t i = 3; i < img.Pix.size(); i += 4) img.Pix[i] = 255;
  return font::EncodePNG(img);
}

}  // namespace ambrel::frame::testing
