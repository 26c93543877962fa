#include "app/frame/framedriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <thread>

#include "app/frame/frame_test.h"
#include "core/memory/display_view.h"
#include "core/settings/render_switches.h"

namespace ambrel::frame {
namespace {

using testing::FrameFixture;
using testing::PNG;

TEST_F(FrameFixture, BackdropReadsItsFileOnlyWhenThePathMoves) {
  files["/pics/a.png"] = PNG(8, 8);
  memory::DisplayView(mm).IntSetBackdrop(0, "/pics/a.png", 7, false, 0.5, 16, 0);
  drv.pictures.CheckBG();
  ASSERT_TRUE(drv.pictures.backdrop);
  EXPECT_EQ(fileReads, 1);
  // Only the opacity moves: the next draw uses it, the file is not read.
  memory::DisplayView(mm).IntSetBackdrop(0, "/pics/a.png", 7, false, 0.25, 16, 0);
  drv.pictures.CheckBG();
  drv.pictures.CheckBG();
  EXPECT_EQ(fileReads, 1);
  gl.Clear();
  drv.pictures.RenderBG();
  ASSERT_EQ(gl.draws.size(), 1u);
  EXPECT_FLOAT_EQ(gl.draws[0].colors[3], 0.25f);
  // Zoom follows camera 0 by the factor: 16 x (16 + 0.5 x (512 / 16 - 16)).
  memory::DisplayView(mm).IntSetBackdrop(0, "/pics/a.png", 7, false, 0.25, 16, 0.5);
  drv.pictures.CheckBG();
  drv.cameras.Of(0).layers[0]->Cam.memPackFloat(28, 512);
  drv.pictures.RenderBG();
  EXPECT_DOUBLE_EQ(drv.cameras.Of(0).layers[7]->Cam.memUnpackFloat32(28), 384);
}

TEST_F(FrameFixture, BackdropFailures) {
  // No such file: the registers are reset, so it is not tried again.
  memory::DisplayView(mm).IntSetBackdrop(0, "/pics/none.png", 3, true, 0.5, 2, 1);
  drv.pictures.CheckBG();
  EXPECT_FALSE(drv.pictures.backdrop);
  const auto b = memory::DisplayView(mm).IntGetBackdrop(0);
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.camera, 7);
  EXPECT_FALSE(b.follow);
  EXPECT_FLOAT_EQ(b.opacity, 1);
  EXPECT_FLOAT_EQ(b.zoom, 16);
  // A file that does not decode, or is larger than the driver's textures,
  // is read once, not on every frame.
  gl.maxTextureSize = 16;
  files["/pics/bad.png"] = {1, 2, 3};
  files["/pics/big.png"] = PNG(32, 8);
  for (const char* p : {"/pics/bad.png", "/pics/big.png"}) {
    fileReads = 0;
    memory::DisplayView(mm).IntSetBackdrop(0, p, 7, false, 1, 16, 0);
    for (int f = 0; f < 5; ++f) drv.pictures.CheckBG();
    EXPECT_FALSE(drv.pictures.backdrop) << p;
    EXPECT_EQ(fileReads, 1) << p;
  }
  // The overlay likewise.
  fileReads = 0;
  memory::DisplayView(mm).IntSetOverlay(0, "/pics/bad.png");
  for (int f = 0; f < 5; ++f) drv.pictures.CheckOverlay();
  EXPECT_EQ(fileReads, 1);
  memory::DisplayView(mm).IntSetOverlay(0, "/pics/gone.png");
  drv.pictures.CheckOverlay();
  EXPECT_EQ(memory::DisplayView(mm).IntGetOverlay(0), "");
}

TEST_F(FrameFixture, DropAnimationEndsOnTheFrameItFound) {
  ASSERT_FALSE(drv.pictures.LoadDiskOverlays());
  EXPECT_EQ(drv.pictures.drops.size(), 9u);
  std::vector<int> shown;
  auto wait = [&] { shown.push_back(drv.pictures.DropFrame()); };
  drv.pictures.DropAnimation(2, wait);
  EXPECT_EQ(shown, (std::vector<int>{0, 2, 0, 2, 0, 2, -1}));
  shown.clear();
  drv.pictures.DropAnimation(6, wait);
  EXPECT_TRUE(shown.empty());
}

// The start-up's splash decoded ahead (on another thread in the program)
// becomes the same texture as one read and decoded at the window's
// creation, without reading it again; what was not decoded ahead, or does
// not fit the driver, is read and decoded then, as without. The drop
// pictures are only looked for at start-up: each becomes a texture when a
// drop first shows it, the same either way.
TEST_F(FrameFixture, BuiltInPicturesDecodedAheadBecomeTheSameTexturesUnread) {
  int reads = 0;
  std::string refused;  // an asset the reader cannot give
  Pictures::Reader assets = [&](const std::string& path) -> Result<std::vector<std::uint8_t>> {
    ++reads;
    if (path == refused) return Error("no such asset");
    return video::assetBytes(path);
  };
  auto texels = [&](const video::Texture& t) { return gl.textures.at(t.id).texels; };
  const std::size_t before = gl.textures.size();
  Pictures plain(ctx, mm, drv.cameras, host, nullptr, assets);
  ASSERT_FALSE(plain.LoadSplash(false));
  ASSERT_FALSE(plain.LoadDiskOverlays());
  ASSERT_EQ(reads, 10);
  EXPECT_EQ(gl.textures.size(), before + 1) << "the splash alone is a texture";
  ASSERT_EQ(plain.drops.size(), 9u);
  for (const auto& d : plain.drops) EXPECT_FALSE(d);

  Pictures::Decoded ahead = Pictures::DecodeBuiltIn(assets, false);
  EXPECT_EQ(ahead.size(), 1u);
  reads = 0;
  Pictures early(ctx, mm, drv.cameras, host, nullptr, assets);
  early.UseDecoded(std::move(ahead));
  ASSERT_FALSE(early.LoadSplash(false));
  EXPECT_EQ(reads, 0);
  ASSERT_TRUE(early.splash);
  EXPECT_EQ(early.splash->w, 1440);
  EXPECT_EQ(early.splash->h, 1080);
  EXPECT_EQ(texels(*early.splash), texels(*plain.splash));
  ASSERT_FALSE(early.LoadDiskOverlays());
  for (int i = 0; i < 9; ++i) {
    const video::Texture* a = plain.DropTexture(i);
    const video::Texture* b = early.DropTexture(i);
    ASSERT_TRUE(a && b) << i;
    EXPECT_EQ(texels(*a), texels(*b)) << i;
    EXPECT_EQ(plain.DropTexture(i), a) << "made once: " << i;
  }
  EXPECT_EQ(plain.DropTexture(9), nullptr);
  // Each decoded picture serves once.
  reads = 0;
  ASSERT_FALSE(early.LoadSplash(false));
  EXPECT_EQ(reads, 1);
  // The splash goes once the machines are up, and comes back if shown.
  early.ReleaseSplash();
  EXPECT_FALSE(early.splash);
  early.DrawSplash();
  EXPECT_TRUE(early.splash);

  // A drop picture missing at start-up is fatal then, as it was.
  refused = "images/tape1.png";
  Pictures partial(ctx, mm, drv.cameras, host, nullptr, assets);
  partial.UseDecoded(Pictures::DecodeBuiltIn(assets, false));
  EXPECT_EQ(partial.LoadDiskOverlays().message(), "burn it to the ground");

  // Larger than the driver's textures: refused as a picture read then is.
  refused.clear();
  gl.maxTextureSize = 1024;
  Pictures small(ctx, mm, drv.cameras, host, nullptr, assets);
  small.UseDecoded(Pictures::DecodeBuiltIn(assets, false));
  EXPECT_EQ(small.LoadSplash(false).message(), "failed to parse image from bytes :(");
  EXPECT_FALSE(small.LoadDiskOverlays());
}

// The layer camera follows the mode the slot shows, read from the
// descriptors the window draws: the turtle's vector layer (outside machine
// mode) and the voxel cube are seen through camera 1, the rest through 0.
TEST_F(FrameFixture, TheShownModePicksTheLayerCamera) {
  drv.OnRenderWindow();
  EXPECT_EQ(drv.layers.ShownModeFormat(0), std::nullopt) << "text alone";
  EXPECT_EQ(drv.cameras.layerCameraIndex, 0);
  auto vector = Graphics(3, "VCTR", types::LF_VECTOR, 280, 192);
  drv.OnRenderWindow();
  EXPECT_EQ(drv.cameras.layerCameraIndex, 1);
  host.pureBoot = true;
  drv.OnRenderWindow();
  EXPECT_EQ(drv.cameras.layerCameraIndex, 0) << "machine mode draws the vector layer flat";
  host.pureBoot = false;
  auto hires = Graphics(4, "HGR1", types::LF_HIRES_KORVEL, 280, 192);
  drv.OnRenderWindow();
  EXPECT_EQ(drv.layers.ShownModeFormat(0), std::optional<int>(types::LF_HIRES_KORVEL))
      << "hi-res comes before the vector layer";
  EXPECT_EQ(drv.cameras.layerCameraIndex, 0);
  hires.SetActive(false);
  vector.SetActive(false);
  Graphics(5, "CUBE", types::LF_CUBE, 80, 48);
  drv.OnRenderWindow();
  EXPECT_EQ(drv.cameras.layerCameraIndex, 1);
  EXPECT_EQ(drv.layers.ShownModeFormat(10), std::nullopt);
}

TEST_F(FrameFixture, LampsFollowTheDriveWords) {
  ASSERT_EQ(drv.leds.leds.size(), 8u);
  struct Case {
    std::uint64_t word0;
    RecorderState rec;
    std::vector<float> xs;  // lamps drawn, by x
  } cases[] = {
      {1, {}, {1383.68f}},
      {2, {}, {1383.68f}},
      {0, {true, true, false, false}, {1351.68f + 96}},
      {0, {true, false, true, true}, {1351.68f + 128, 1351.68f + 160, 1351.68f + 64}},
  };
  for (const Case& c : cases) {
    Put(memory::OLED0, c.word0);
    host.rec = c.rec;
    gl.Clear();
    drv.leds.DrawLEDs(1351.68f, 925);
    ASSERT_EQ(gl.draws.size(), c.xs.size()) << c.word0;
    for (std::size_t i = 0; i < c.xs.size(); ++i) {
      const auto& v = gl.draws[i].vertices;
      float lo = v[0], hi = v[0];
      for (std::size_t k = 0; k < v.size(); k += 3) lo = std::min(lo, v[k]), hi = std::max(hi, v[k]);
      EXPECT_FLOAT_EQ((lo + hi) / 2, c.xs[i]) << c.word0 << " lamp " << i;
    }
    EXPECT_TRUE(gl.IsEnabled(video::Cap::AlphaTest));
  }
  // The Disk II and SmartPort lamps of one drive use different pictures.
  Put(memory::OLED0, 1);
  gl.Clear();
  drv.leds.DrawLEDs(0, 0);
  const auto diskII = gl.draws.at(0).texture;
  Put(memory::OLED0, 2);
  gl.Clear();
  drv.leds.DrawLEDs(0, 0);
  EXPECT_NE(gl.draws.at(0).texture, diskII);
}

TEST_F(FrameFixture, SplashFramesDrawOnlyTheSplashAndStillAnswerScreenshots) {
  ASSERT_FALSE(drv.pictures.LoadSplash(false));
  host.splash = true;
  Result<screenshot::Bytes> got = Error("unset");
  std::thread t([&] { got = drv.screenshots.Take(std::chrono::seconds(60)); });
  while (!drv.screenshots.Pending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  gl.Clear();
  drv.OnRenderWindow();
  t.join();
  EXPECT_EQ(host.inputChecks, 0);
  EXPECT_EQ(host.drains, 1);
  ASSERT_EQ(gl.draws.size(), 1u);
  EXPECT_EQ(gl.draws[0].texture, drv.pictures.splash->id);
  ASSERT_TRUE(got);
  auto img = font::DecodePNG(*got);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->Width, 1024);
  EXPECT_EQ(img->Height, 576);

  // Waiting for the slot host: nothing drawn, requests still answered.
  host.splash = false;
  host.ready = false;
  std::thread t2([&] { got = drv.screenshots.Take(std::chrono::seconds(60)); });
  while (!drv.screenshots.Pending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  gl.Clear();
  drv.OnRenderWindow();
  t2.join();
  EXPECT_TRUE(gl.draws.empty());
  EXPECT_TRUE(got);
}

TEST_F(FrameFixture, CameraResetFrameDrawsNothingElse) {
  drv.cameras.Of(0).hud->Cam.SetPosition({1, 2, 3});
  drv.cameraResetRequest = true;
  gl.Clear();
  drv.OnRenderWindow();
  EXPECT_EQ(host.inputChecks, 0);
  EXPECT_TRUE(gl.draws.empty());
  EXPECT_EQ(drv.cameras.Of(0).hud->Position(), (pannory::Vec3{699.84, 480, 854}));
  drv.OnRenderWindow();
  EXPECT_EQ(host.inputChecks, 1);
}

TEST_F(FrameFixture, KnobsAreHeldBetweenZeroAndFive) {
  Put(memory::OActiveState, 1);
  for (auto [v, want] : {std::pair{7.5, 5.0f}, {-1.0, 0.0f}, {2.5, 2.5f}}) {
    Put(memory::OAmbientLevel, std::bit_cast<std::uint64_t>(v));
    drv.OnRenderWindow();
    EXPECT_FLOAT_EQ(drv.light0.AmbientKnob, want) << v;
  }
}

TEST_F(FrameFixture, MachineSlotsDrawTheBeamFrameOrTheirToolsText) {
  Put(memory::OActiveState, 1);
  StartLook();
  Text(0, "TEXT", 40, 24);
  // An interpreter's slot: its layers, the beam's frame is not taken.
  host.unifiedFrame = accelimage::ImageRGBA(560, 192);
  drv.OnRenderWindow();
  EXPECT_EQ(drv.pictures.unified.id, 0u) << "no texture for a frame never shown";
  EXPECT_FALSE(ctx.switches.Unified[0].load());
  EXPECT_TRUE(drv.layers.textActive[0]);
  host.pureBoot = true;
  // The frame takes the scan-line switch from the setting.
  settings::ScanLinesDisabled = true;
  struct Restore {
    ~Restore() { settings::ScanLinesDisabled = false; }
  } restore;
  accelimage::ImageRGBA f(560, 192);
  for (std::size_t i = 0; i < f.Pix.size(); i += 4) f.Pix[i] = 200, f.Pix[i + 3] = 255;
  host.unifiedFrame = f;
  host.unifiedCount = 7;
  drv.OnRenderWindow();
  const auto& tex = gl.textures.at(drv.pictures.unified.id);
  EXPECT_EQ(tex.uploads, 1);
  EXPECT_EQ(tex.texels[560 * 4], 200);  // row 1, scan lines off
  EXPECT_TRUE(ctx.switches.Unified[0].load()) << "the layers are told to rest";
  drv.OnVideoSync();
  EXPECT_FALSE(drv.layers.textActive[0]) << "the text layer is not fetched";
  // No new frame, no upload; a new one, or other scan lines, is uploaded.
  drv.OnRenderWindow();
  EXPECT_EQ(gl.textures.at(drv.pictures.unified.id).uploads, 1);
  host.unifiedCount = 8;
  drv.OnRenderWindow();
  EXPECT_EQ(gl.textures.at(drv.pictures.unified.id).uploads, 2);
  settings::ScanLinesDisabled = false;
  drv.OnRenderWindow();
  EXPECT_EQ(gl.textures.at(drv.pictures.unified.id).uploads, 3);
  settings::ScanLinesDisabled = true;
  drv.OnRenderWindow();
  ASSERT_EQ(gl.textures.at(drv.pictures.unified.id).uploads, 4);
  // A machine that draws its own picture is drawn through its layers: no
  // copy.
  host.ownPicture = true;
  host.unifiedCount = 9;
  drv.OnRenderWindow();
  EXPECT_EQ(gl.textures.at(drv.pictures.unified.id).uploads, 4);
  EXPECT_FALSE(ctx.switches.Unified[0].load());
  // A full-screen tool: the text layers alone.
  host.ownPicture = false;
  host.disableMeta = true;
  drv.OnRenderWindow();
  EXPECT_EQ(gl.textures.at(drv.pictures.unified.id).uploads, 4);
}

// Only the slot the window draws from its beam composes frames; one shown
// again after a while is drawn from its layers until its renderer has
// published a picture newer than the one it left.
TEST_F(FrameFixture, OnlyTheShownSlotComposesAndAShownAgainSlotWaitsForANewPicture) {
  Put(memory::OActiveState, 1);
  StartLook();
  Text(0, "TEXT", 40, 24);
  const std::array<bool, kSlots> none{};
  std::array<bool, kSlots> first = none;
  first[0] = true;
  drv.OnRenderWindow();  // an interpreter's slot
  EXPECT_EQ(host.beamShown, none);
  host.pureBoot = true;
  host.unifiedCount = 7;
  drv.OnRenderWindow();
  EXPECT_EQ(host.beamShown, first);
  EXPECT_TRUE(ctx.switches.Unified[0].load());
  const int calls = host.beamCalls;
  drv.OnRenderWindow();
  EXPECT_EQ(host.beamCalls, calls) << "told once, not every frame";
  // Another slot selected, then this one again: it composed nothing
  // meanwhile, so its layers draw it until a new picture comes.
  host.selected = 1;
  drv.OnRenderWindow();
  EXPECT_FALSE(host.beamShown[0]);
  host.selected = 0;
  drv.OnRenderWindow();
  EXPECT_EQ(host.beamShown, first);
  EXPECT_FALSE(ctx.switches.Unified[0].load()) << "the picture from before is not shown";
  EXPECT_TRUE(drv.layers.textActive[0]);
  host.unifiedCount = 8;
  drv.OnRenderWindow();
  EXPECT_TRUE(ctx.switches.Unified[0].load());
  // A full-screen tool shows text: the beam composes nothing for it. A
  // renderer that publishes nothing new is waited for a few frames only.
  host.disableMeta = true;
  drv.OnRenderWindow();
  EXPECT_EQ(host.beamShown, none);
  host.disableMeta = false;
  int layerFrames = 0;
  do {
    drv.OnRenderWindow();
  } while (!ctx.switches.Unified[0].load() && ++layerFrames < 10);
  EXPECT_TRUE(host.beamShown[0]);
  EXPECT_GT(layerFrames, 0);
  EXPECT_LT(layerFrames, 10);
}

// A store made while the beam draws the slot is in the first frame its
// layers draw again.
TEST_F(FrameFixture, TheFirstLayerFrameAfterTheBeamHoldsTheTextStoredMeanwhile) {
  Put(memory::OActiveState, 1);
  StartLook();
  Text(0, "TEXT", 40, 24);
  drv.OnRenderWindow();  // an interpreter's slot: its layers draw it
  const auto& l = drv.layers.slots[0].text[0];
  ASSERT_TRUE(l);
  host.pureBoot = true;
  drv.OnRenderWindow();
  drv.OnVideoSync();
  ASSERT_TRUE(ctx.switches.Unified[0].load());
  const std::uint64_t draws = l->Draws;
  Put(0x30000 + 5, 0xC2);
  Put(memory::OVideoTint, 3);  // a look of its own: the layers draw it
  drv.OnRenderWindow();
  ASSERT_FALSE(ctx.switches.Unified[0].load());
  EXPECT_EQ(l->framedata[5], 0xC2u);
  EXPECT_GT(l->Draws, draws);
}

TEST_F(FrameFixture, AMachineSlotsOwnLookIsDrawnFromItsLayers) {
  Put(memory::OActiveState, 1);
  Text(0, "TEXT", 40, 24);
  files["/pics/a.png"] = PNG(8, 8);
  host.pureBoot = true;
  auto& cam = *drv.cameras.Of(0).layers[0];
  struct Case {
    const char* name;
    std::function<void()> choose;
  };
  const Case cases[] = {
      {"colour dots hi-res", [&] { Put(memory::OHGRRender, 0); }},
      {"voxel hi-res", [&] { Put(memory::OHGRRender, 1); }},
      {"mono raster hi-res", [&] { Put(memory::OHGRRender, 5); }},
      {"voxel double hi-res", [&] { Put(memory::ODHGRRender, 1); }},
      {"mono double hi-res", [&] { Put(memory::ODHGRRender, 5); }},
      {"raster lo-res", [&] { Put(memory::OGRRender, 2); }},
      {"voxel depth", [&] { Put(memory::OVoxelDepth, 4); }},
      {"amber tint", [&] { Put(memory::OVideoTint, 3); }},
      {"backdrop",
       [&] { memory::DisplayView(mm).IntSetBackdrop(0, "/pics/a.png", 7, false, 1, 16, 0); }},
      {"camera moved", [&] { cam.Cam.Strafe(40); }},
      {"camera turned", [&] { cam.Cam.Rotate(0, 0.3, 0); }},
      {"camera zoomed", [&] { cam.Cam.SetZoom(20); }},
      {"camera on its way", [&] { cam.CalculateMotion(cam.Position(), {0, 0, 9000}); }},
      {"text selection", [&] { drv.layers.slots[0].text[0]->SelActive = true; }},
  };
  const auto reset = [&] {
    StartLook();
    memory::DisplayView(mm).IntSetBackdrop(0, "", 7, false, 1, 16, 0);
    drv.cameras.InitCameraInSlot(0);
    if (auto& t = drv.layers.slots[0].text[0]) t->SelActive = false;
  };
  for (const Case& c : cases) {
    reset();
    drv.OnRenderWindow();
    ASSERT_TRUE(ctx.switches.Unified[0].load()) << c.name << ": the start-up look is the beam's";
    c.choose();
    drv.OnRenderWindow();
    EXPECT_FALSE(ctx.switches.Unified[0].load()) << c.name;
    drv.OnVideoSync();
    EXPECT_TRUE(drv.layers.textActive[0]) << c.name << ": the text layer is fetched again";
  }
  // The start-up presentation's camera, a little nearer, is the default view.
  reset();
  cam.Cam.SetPosition({699.84, 480, 13632});
  drv.OnRenderWindow();
  EXPECT_TRUE(ctx.switches.Unified[0].load());
  // The chosen tint reaches the layers that now draw the slot.
  reset();
  drv.OnRenderWindow();
  Put(memory::OVideoTint, 2);
  drv.OnRenderWindow();
  const auto& tint = drv.layers.slots[0].text[0]->Tint;
  ASSERT_TRUE(tint);
  EXPECT_EQ(tint->Green, 253);
}

TEST_F(FrameFixture, SnapRequestsWriteFilesWithDistinctNames) {
  const std::string dir = ::testing::TempDir() + "frame-snaps-" + std::to_string(getpid());
  drv.snapFolder = [&]() -> Result<std::string> { return dir; };
  std::vector<std::string> paths;
  drv.onSnap = [&](const Result<std::string>& r) {
    ASSERT_TRUE(r) << r.error().message();
    paths.push_back(*r);
  };
  drv.now = [] { return std::time_t{1772701443}; };
  for (int i = 0; i < 2; ++i) {
    drv.snapRequest = true;
    drv.OnRenderWindow();
  }
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_NE(paths[0], paths[1]);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ambrel::frame
