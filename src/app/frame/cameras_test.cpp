/*
 * Runs SlotCameras over plain word vectors, with no window or GL, and checks the defaults, the
 * reset, the aspect rule and the mailbox, then the camera choice as a table. Tests reach the same
 * words as the cameras through the fixture's mem array.
 */
#include "app/frame/cameras.h"

#include <gtest/gtest.h>

namespace ambrel::frame {
namespace {

struct CamerasTest : ::testing::Test {
  std::array<types::WordBlockPtr, kSlots> mem;
  SlotCameras cams{[this](int s) {
    // The vector is made once and kept, so that a test and the cameras see the same words; a new
    // one per call would lose what was written.
    if (!mem[s]) mem[s] = types::NewWordVector(0x100000, s);
    return mem[s];
  }};
};

TEST_F(CamerasTest, SlotsGetTheirDefaultsAndAResetPutsThemBack) {
  EXPECT_FALSE(cams.Has(3));
  Cameras& c = cams.Of(3);
  EXPECT_TRUE(cams.Has(3));
  struct Row {
    pannory::PerspCamera* cam;
    double nearPlane, farPlane, aspect, zoomWord, pivot;
  };
  // Layer cameras are configured with zoom 16 and the pivot lock, and their word 28 reads 256; the
  // OSD and HUD cameras read 16 there.
  const Row rows[] = {
      {&*c.osd, 800, 5000, 1.77778, 16, 0},         {&*c.hud, 800, 5000, 1.458, 16, 0},
      {&*c.layers[0], 12750, 16000, 1.458, 256, 1}, {&*c.layers[1], 800, 30000, 1.458, 256, 1},
      {&*c.layers[7], 12750, 14750, 1.458, 256, 1},
  };
  for (const Row& r : rows) {
    EXPECT_DOUBLE_EQ(r.cam->Cam.memUnpackFloat32(12), r.nearPlane);
    EXPECT_DOUBLE_EQ(r.cam->Cam.memUnpackFloat32(13), r.farPlane);
    EXPECT_DOUBLE_EQ(r.cam->Aspect(), r.aspect);
    EXPECT_DOUBLE_EQ(r.cam->Cam.memUnpackFloat32(28), r.zoomWord);
    EXPECT_EQ(r.cam->Cam.Word(14), r.pivot);
  }
  // Moves the camera off its default so that the second initialisation has something to undo.
  c.hud->Cam.SetPosition({1, 2, 3});
  cams.InitCameraInSlot(3);
  EXPECT_EQ(cams.Of(3).hud->Position(), (pannory::Vec3{699.84, 480, 854}));
}

TEST_F(CamerasTest, SlotAspectLeavesTheOSDCamera) {
  cams.SetSlotAspect(2, 1.62);
  Cameras& c = cams.Of(2);
  EXPECT_DOUBLE_EQ(c.osd->Aspect(), 1.77778);
  EXPECT_DOUBLE_EQ(c.hud->Aspect(), 1.62);
  for (auto& l : c.layers) EXPECT_DOUBLE_EQ(l->Aspect(), 1.62);
}

TEST_F(CamerasTest, MailboxCommandsAreConsumedOnce) {
  // Making the cameras also fills mem[0] and mem[4], which are written to directly below.
  cams.Of(0);
  cams.Of(4);
  mem[4]->Write(pannory::kCameraMailbox, 16);
  // Arguments travel as the bit pattern of a double, one to a word after the code.
  mem[4]->Write(pannory::kCameraMailbox + 1, std::bit_cast<std::uint64_t>(3.0));
  mem[0]->Write(pannory::kCameraMailbox, 19);
  const auto before = cams.Of(0).hud->Position();
  cams.CheckHUDCamera();
  EXPECT_EQ(mem[4]->Read(pannory::kCameraMailbox), 0u);
  EXPECT_EQ(mem[0]->Read(pannory::kCameraMailbox), 0u);
  EXPECT_DOUBLE_EQ(cams.Of(4).hud->Cam.memUnpackFloat32(33), 3);
  EXPECT_EQ(cams.Of(0).hud->Position(), before);
}

TEST(CameraIndex, CubesAlwaysVectorsOutsidePureBoot) {
  struct Case {
    int format;
    bool pure;
    int want;
  } cases[] = {{9, false, 1}, {9, true, 1}, {7, false, 1}, {7, true, 0}, {5, false, 0}, {-1, false, 0}};
  for (const Case& c : cases) EXPECT_EQ(SelectedCameraIndex(c.format, c.pure), c.want) << c.format;
}

}  // namespace
}  // namespace ambrel::frame
