/*
 * Drives the program's input host over the frame fixture's driver, memory and recording context,
 * standing in for the window's callbacks. A test puts words into mapped memory, draws a frame with
 * OnRenderWindow, asks the host, then checks its answer, the layer bitmap, the clipboard or the
 * camera words. The frame usually has to come first, because tiles and layer objects are those of
 * the last one drawn. ProducerReady and the settings outlive a test, so whatever a test changes
 * there is put back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/frame/frame_test.h"
#include "app/keymap/input_state.h"
#include "app/keymap/pointer_input.h"
#include "app/window_hosts.h"
#include "bus/bus.h"
#include "core/settings/render_switches.h"
#include "core/interpreter/runtime_cells.h"
#include "video/korvel.h"

namespace ambrel::app {
namespace {

// Keeps each copied text as its own entry, so a test can check how often a copy happened as well
// as what it held.
struct CopyRecorder final : video::Clipboard {
  void SetText(const std::string& s) override { got.push_back(s); }
  std::vector<std::string> got;
};

// The program's input host over a real frame driver drawing into the
// recording GL; the machines are up (no splash).
struct ViewHost : frame::testing::FrameFixture {
  // Declared before input, which is built from it and goes on reading it: the driver is filled in
  // and the width and height are changed after input exists.
  WindowParts parts;
  ProgramInputHost input{parts};
  CopyRecorder clip;
  // Read before the constructor body sets the flag, so the destructor restores what the previous
  // test left.
  bool wasReady = interpreter::ProducerReady.load();

  ViewHost() {
    parts.driver = &drv;
    ctx.clipboard = &clip;
    interpreter::ProducerReady = true;
    Put(memory::OActiveState, 1);
  }
  ~ViewHost() override { interpreter::ProducerReady = wasReady; }

  // One character cell of slot 0's 80-column "TEXT" layer.
  void PutCell(int col, int row, std::uint64_t w) {
    Put(0x30000 + static_cast<int>(video::baseOffsetKrv(col, row)), w);
  }
  pannory::PerspCamera& LayerCamera(int slot, int n) { return *drv.cameras.Of(slot).layers[n]; }
  // The 80 words of a slot's layer camera n.
  std::vector<std::uint64_t> CameraBlock(int slot, int n) {
    // Camera 1, for example, covers words 699553 to 699632. Comparing two such copies shows
    // whether a request reached the machine's memory, and whether it touched a neighbouring
    // camera.
    std::vector<std::uint64_t> out;
    for (int i = 0; i < 80; ++i) out.push_back(mm.ReadInterpreterMemory(slot, 699473 + 80 * n + i));
    return out;
  }
  // Slot 0's 80-column text screen, drawn black and white.
  types::LayerSpecMapped Screen() {
    types::VideoPalette pal;
    for (int i = 0; i < 16; ++i) {
      // Sixteen even greys from 0 to 15 * 17 = 255, so colour 15 is full white and passes the
      // brightness threshold of 128 used on the bitmap.
      const std::uint8_t v = static_cast<std::uint8_t>(i * 17);
      pal.Items.push_back({v, v, v, 255, 0, 0});
    }
    return Text(0, "TEXT", 80, 48, &pal);
  }
};

TEST_F(ViewHost, EachVisibleSlotIsHitWhereItWasLastDrawn) {
  mm.AllocateSlot(1);
  mm.AllocateSlot(2);
  mm.WriteInterpreterMemory(1, memory::OActiveState, 1);
  host.positions[0] = {-0.25, 0};
  host.positions[1] = {0.25, 0};
  keymap::InputState state;
  keymap::PointerSettings settings;
  keymap::PointerInput pointer(mm, state, input, settings);

  // Before any frame no slot has a picture, so none is hit.
  EXPECT_EQ(pointer.WindowXYToIndex(512, 288).Slot, -1);
  // Gives slots 0 and 1 their viewports. Slot 2 is activated only afterwards, otherwise this frame
  // could draw it too.
  drv.OnRenderWindow();
  // Slot 2 is marked active for the pointer but was never drawn.
  mm.WriteInterpreterMemory(2, memory::OActiveState, 1);

  const auto t0 = input.SlotTile(0), t1 = input.SlotTile(1);
  // The positions are 0.5 apart, which in a window 1024 wide comes to 512 pixels.
  EXPECT_NEAR(t1[0] - t0[0], 512, 1e-6) << "slot 1 sits half a width right of slot 0";
  EXPECT_NEAR(t0[1], 0.5, 1e-6);
  EXPECT_NEAR(t0[3], 575.5, 1e-6);
  // Element 2 is the right edge, minus infinity in the empty rectangle. Slot 10 gets the same
  // rectangle from the range check.
  EXPECT_LT(input.SlotTile(2)[2], 0) << "an undrawn slot has no tile";
  EXPECT_LT(input.SlotTile(10)[2], 0);

  struct Case {
    double x, y;
    int slot;
  };
  // The last point lies below the tiles' bottom edge at 575.5, so it hits neither slot.
  for (const Case& c : {Case{100, 300, 0}, Case{500, 300, 0}, Case{900, 300, 1},
                        Case{1020, 10, 1}, Case{512, 576, -1}}) {
    EXPECT_EQ(pointer.WindowXYToIndex(c.x, c.y).Slot, c.slot) << c.x << "," << c.y;
  }
  const keymap::TileHit h = pointer.WindowXYToIndex(900, 288);
  EXPECT_NEAR(h.FullX, (900 - t1[0]) / (t1[2] - t1[0]), 1e-9);
}

TEST_F(ViewHost, OnScreenDisplayRectangleFollowsTheWindowSize) {
  auto r = input.OSDRect();
  EXPECT_NEAR(r[0], 0, 1e-9);
  EXPECT_NEAR(r[1], 0.5, 1e-9);
  EXPECT_NEAR(r[2], 1024, 1e-9);
  EXPECT_NEAR(r[3], 575.5, 1e-9);
  parts.width = 2000;
  parts.height = 800;
  input.WindowResized();
  r = input.OSDRect();
  // 800 high at 16:9 is about 1422 wide, and 1711 - 289 = 1422 centred on 1000, leaving 289 at
  // either side.
  EXPECT_NEAR(r[0], 289, 1e-9);
  EXPECT_NEAR(r[2], 1711, 1e-9);
  EXPECT_NEAR(drv.cameras.main.Rect.X0, 289, 1e-9);
  // A minimised window (0 x 0) keeps the last playfields.
  parts.width = 0;
  parts.height = 0;
  input.WindowResized();
  EXPECT_NEAR(input.OSDRect()[2], 1711, 1e-9);
}

TEST_F(ViewHost, DragSelectsInvertedCellsAndReleaseCopies) {
  auto spec = Screen();
  for (int c = 0; c < 5; ++c) PutCell(10 + c, 3, (0xC1 + c) | (15u << 16));  // "ABCDE"
  PutCell(10, 4, 0xD8 | (15u << 16));                                         // "X"
  // With this flag word the selection may be copied; with 0 the drag drops it, as the next test
  // shows.
  Put(0x30000 + video::kFlagsWord, 0x10);
  drv.OnRenderWindow();

  auto layer = input.PointerTextLayer(0);
  ASSERT_TRUE(layer);
  EXPECT_FALSE(layer->Selecting);
  EXPECT_EQ(layer->X1, spec.GetBoundsRect().X1);

  video::TextLayer& l = *drv.layers.slots[0].text[0];
  // Bright dots of a cell of the layer's bitmap (14 x 8 texels a cell).
  auto bright = [&](int col, int row) {
    int n = 0;
    // Cell (11, 3) covers x 154 to 167 and y 24 to 31. A cell has 14 * 8 = 112 dots, so 56 is half
    // of it.
    for (int y = row * 8; y < row * 8 + 8; ++y)
      for (int x = col * 14; x < col * 14 + 14; ++x)
        n += accelimage::GetRGBA(l.Bitmap, x, y).R > 128;
    return n;
  };
  const int plainB = bright(11, 3), plainX = bright(10, 4);
  ASSERT_GT(plainB, 0) << "the letter is drawn";
  // A plain letter must light less than half the cell for the inversion check to mean anything: 30
  // bright dots would become 82.
  ASSERT_LT(plainB, 56);

  input.StartSelect(0, 10, 3);
  input.DragSelect(0, 13, 3);
  EXPECT_TRUE(input.PointerTextLayer(0)->Selecting);
  drv.OnRenderWindow();
  EXPECT_GT(bright(11, 3), 56) << "a selected letter is drawn inverted";
  EXPECT_EQ(bright(10, 4), plainX) << "a cell outside the selection is not";
  EXPECT_TRUE(clip.got.empty()) << "nothing is copied before the release";

  input.DoneSelect(0);
  ASSERT_EQ(clip.got.size(), 1u);
  // The end column belongs to the selection: 10 to 13 gives four letters, and the E in column 14
  // stays out.
  EXPECT_EQ(clip.got[0], "ABCD");
  EXPECT_FALSE(input.PointerTextLayer(0)->Selecting);
  drv.OnRenderWindow();
  EXPECT_EQ(bright(11, 3), plainB) << "the highlight goes with the release";
}

TEST_F(ViewHost, CopyIsRefusedWhileTheBufferForbidsIt) {
  Screen();
  PutCell(10, 3, 0xC1 | (15u << 16));
  Put(0x30000 + video::kFlagsWord, 0);
  drv.OnRenderWindow();
  input.StartSelect(0, 10, 3);
  input.DragSelect(0, 12, 3);
  EXPECT_EQ(Get(0x30000 + video::kSelWord + 2), 0u) << "the drag clears the selection";
  input.DoneSelect(0);
  EXPECT_TRUE(clip.got.empty());
}

TEST_F(ViewHost, PointerLayerIsTheFirstActiveOneAndNoneDuringTheSplash) {
  auto first = Text(0, "TEXT", 80, 48);
  auto second = Text(1, "TXT2", 40, 24);
  drv.OnRenderWindow();
  // The host reads the active flag and bounds from the descriptor when asked, so no new frame is
  // needed after these changes.
  first.SetActive(false);
  second.SetBounds(2, 3, 30, 20);
  auto layer = input.PointerTextLayer(0);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->X0, 2);
  EXPECT_EQ(layer->Y1, 20);
  // A selection goes to that layer.
  Put(0x30000 + 4096 + video::kFlagsWord, 0x10);
  input.StartSelect(0, 5, 6);
  EXPECT_TRUE(drv.layers.slots[0].text[1]->SelActive);
  EXPECT_FALSE(drv.layers.slots[0].text[0]->SelActive);

  interpreter::ProducerReady = false;
  EXPECT_FALSE(input.PointerTextLayer(0));
  // Set back before the next check, so that the refusal there comes from the inactive layers and
  // not from the splash.
  interpreter::ProducerReady = true;
  second.SetActive(false);
  EXPECT_FALSE(input.PointerTextLayer(0));
  EXPECT_FALSE(input.PointerTextLayer(-1));
}

// The handshake fixes the order: the thread holds the sync before the selection is asked for, and
// sleeps only once the request is imminent. Checking done before the join matters, since after it
// the flag would be set whether or not the selection had waited.
TEST_F(ViewHost, WindowCallbacksWaitForAVideoSyncUnderWay) {
  Screen();
  drv.OnRenderWindow();
  std::atomic<bool> inside{false}, asked{false}, done{false};
  std::thread machine([&] {
    bus::SyncDo([&] {
      inside = true;
      while (!asked) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      done = true;
    });
  });
  while (!inside) std::this_thread::yield();
  asked = true;
  input.StartSelect(0, 1, 1);
  EXPECT_TRUE(done) << "the selection waited for the sync to end";
  machine.join();
  EXPECT_TRUE(drv.layers.slots[0].text[0]->SelActive);
}


TEST_F(ViewHost, CameraRequestsMoveTheSlotsCurrentLayerCamera) {
  mm.AllocateSlot(1);
  Graphics(3, "CUBE", types::LF_CUBE, 80, 48);  // a cube: layer camera 1
  drv.OnRenderWindow();
  ASSERT_EQ(drv.cameras.layerCameraIndex, 1);
  const auto block = [&](int slot, int n) { return CameraBlock(slot, n); };
  const auto other0 = block(0, 0), other1 = block(1, 1);

  struct Case {
    const char* what;
    std::function<void()> ask;
  };
  // The cases build on each other's state. The two setters come last because the checks after the
  // loop expect exactly their rotation and zoom.
  const Case cases[] = {
      {"ascend", [&] { input.CameraAscend(0, 8); }},
      {"strafe", [&] { input.CameraStrafe(0, -8); }},
      {"zoom by", [&] { input.CameraZoomBy(0, 1.1); }},
      {"roll", [&] { input.CameraRoll(0, 1); }},
      {"orbit", [&] { input.CameraOrbit(0, 1, 0, 0); }},
      {"rotate", [&] { input.CameraRotate(0, 0, 0, 5); }},
      {"set rotation", [&] { input.SetCameraRotation(0, {10, 20, 30}); }},
      {"set zoom", [&] { input.SetCameraZoom(0, 2); }},
  };
  for (const Case& c : cases) {
    const auto before = block(0, 1);
    c.ask();
    EXPECT_NE(block(0, 1), before) << c.what << " moves slot 0's camera 1";
  }
  EXPECT_EQ(block(0, 0), other0) << "camera 0 stays";
  EXPECT_EQ(block(1, 1), other1) << "slot 1's camera stays";

  EXPECT_DOUBLE_EQ(input.CameraZoom(0), 2);
  const auto rot = input.CameraRotation(0);
  EXPECT_NEAR(rot[0], 10, 1e-9);
  EXPECT_NEAR(rot[1], 20, 1e-9);
  EXPECT_NEAR(rot[2], 30, 1e-9);
  input.CameraZoomBy(0, 1.1);
  // The factor multiplies the current zoom: 2 * 1.1 = 2.2.
  EXPECT_NEAR(input.CameraZoom(0), 2.2, 1e-12);

  input.CameraResetAll(0);
  const auto p = LayerCamera(0, 1).Position();
  EXPECT_NEAR(p[2], 13664, 1e-6);
  EXPECT_DOUBLE_EQ(input.CameraZoom(0), 16);
  EXPECT_DOUBLE_EQ(LayerCamera(0, 1).Aspect(), 1.458);

  // Another slot's request moves that slot's camera.
  input.CameraAscend(1, 8);
  // The layer camera index is shared by all slots, so slot 1 moves its own camera 1.
  EXPECT_NE(block(1, 1), other1);
  // A slot out of range is ignored.
  input.CameraAscend(10, 8);
  // The request never runs for a bad slot, so the getter returns its starting value of 1.
  EXPECT_DOUBLE_EQ(input.CameraZoom(-1), 1);
}

TEST_F(ViewHost, ScanLinesAndGraphicsLayersReachTheFrame) {
  // The setting the menu, the hot key and the files change is what the
  // next frame draws with.
  const double scanLines = settings::ScanLineIntensity;
  settings::ScanLineIntensity = 0.33;
  drv.OnRenderWindow();
  // Restored before the checks, which look at the copies the frame took.
  settings::ScanLineIntensity = scanLines;
  EXPECT_DOUBLE_EQ(ctx.switches.ScanLineIntensity, 0.33);
  EXPECT_DOUBLE_EQ(drv.layers.scanLineIntensity, 0.33);

  Graphics(2, "HGR1", 5, 280, 192);
  const auto layers = input.GraphicsLayers(0);
  // Inactive layers are listed too, which is why index 2 matches the layer number given to
  // Graphics.
  ASSERT_EQ(layers.size(), 16u);
  EXPECT_FALSE(layers[0].Active);
  EXPECT_TRUE(layers[2].Active);
  EXPECT_EQ(layers[2].ID, types::PackLayerID("HGR1"));
  EXPECT_TRUE(input.GraphicsLayers(10).empty());
}

}  // namespace
}  // namespace ambrel::app
