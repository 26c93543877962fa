#include "pannory/camera3.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "video/gl_recording.h"

namespace ambrel::pannory {
namespace {

constexpr std::int64_t kBase = 699393;

std::uint64_t W(double d) { return std::bit_cast<std::uint64_t>(d); }

struct CameraTest : ::testing::Test {
  types::WordBlockPtr mem = types::NewWordVector(0x100000);
  PerspCamera cam{mem, 0, kBase, CameraConfig{}};
  void Run(std::vector<std::uint64_t> words) { cam.Command(words, *mem, kCameraMailbox); }
};

TEST_F(CameraTest, DollyPlansStepByTheSumOfDifferences) {
  cam.Cam.memPackFloat(33, 2);
  cam.CalculateMotion({0, 0, 0}, {3, 4, 0});
  ASSERT_EQ(cam.DollyPos.size(), 4u);
  const double want[4][2] = {{6.0 / 7, 8.0 / 7}, {12.0 / 7, 16.0 / 7}, {18.0 / 7, 24.0 / 7}, {3, 4}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(cam.DollyPos[i][0], want[i][0], 1e-12) << i;
    EXPECT_NEAR(cam.DollyPos[i][1], want[i][1], 1e-12) << i;
  }
  EXPECT_EQ(cam.DollyPos.back(), (Vec3{3, 4, 0}));
  // The same point again plans nothing.
  cam.CalculateMotion({3, 4, 0}, {3, 4, 0});
  EXPECT_EQ(cam.DollyPos.size(), 4u);
}

TEST_F(CameraTest, RateZeroJumpsAndApplyTakesOnePointAFrame) {
  video::RecordingGL gl;
  const Vec3 p = cam.Position();
  cam.Move(10, 0, 0);
  ASSERT_EQ(cam.DollyPos.size(), 1u);
  EXPECT_EQ(cam.DollyPos[0], (Vec3{p[0] + 10, p[1], p[2]}));
  // Pivot lock 0 also plans the target; lock 1 moves the position alone.
  EXPECT_EQ(cam.DollyTarget.size(), 1u);
  cam.Apply(gl, 0, 1, 0, 1, 1.458, 60, 0, 0, 1);
  EXPECT_TRUE(cam.DollyPos.empty());
  EXPECT_TRUE(cam.DollyTarget.empty());
  cam.Cam.PutWord(14, 1);
  const Vec3 q = cam.Position();
  cam.Move(10, 0, 0);
  EXPECT_TRUE(cam.DollyTarget.empty());
  cam.Apply(gl, 0, 1, 0, 1, 1.458, 60, 0, 0, 1);
  EXPECT_NEAR(cam.Position()[0], q[0] + 10, 1e-6);
}

TEST_F(CameraTest, SecondMovePlansFromTheLastPlannedPoint) {
  cam.Cam.PutWord(14, 1);
  cam.Cam.memPackFloat(33, 5);
  const Vec3 p = cam.Position();
  cam.Move(10, 0, 0);
  ASSERT_EQ(cam.DollyPos.size(), 2u);
  // The end is the current position moved; the start the last planned point.
  cam.Move(20, 0, 0);
  ASSERT_EQ(cam.DollyPos.size(), 4u);
  EXPECT_DOUBLE_EQ(cam.DollyPos[2][0], p[0] + 15);
  EXPECT_DOUBLE_EQ(cam.DollyPos.back()[0], p[0] + 20);
}

TEST_F(CameraTest, PlansAreBoundedWhateverTheRate) {
  for (double rate : {1e-12, -1.0, std::nan(""), HUGE_VAL}) {
    cam.DollyPos.clear();
    cam.Cam.memPackFloat(33, rate);
    cam.CalculateMotion({0, 0, 0}, {1e9, -1e9, 5});
    ASSERT_FALSE(cam.DollyPos.empty()) << rate;
    EXPECT_LE(cam.DollyPos.size(), kMaxDollyPoints) << rate;
    EXPECT_EQ(cam.DollyPos.back(), (Vec3{1e9, -1e9, 5})) << rate;
  }
  cam.Cam.memPackFloat(33, 1e-12);
  cam.CalculateMotion({0, 0, 0}, {1e9, 0, 0});  // on top of a full list
  EXPECT_LE(cam.DollyPos.size(), kMaxDollyPoints + 1);
}

TEST_F(CameraTest, ViewPortFollowsTheAspect) {
  EXPECT_NEAR(ViewPortForAspect(1.458).X0, 0.0899, 1e-4);
  EXPECT_NEAR(ViewPortForAspect(1.458).X1, 0.9101, 1e-4);
  EXPECT_NEAR(ViewPortForAspect(1.788889).X0, -0.003125, 1e-6);
  video::RecordingGL gl;
  cam.ApplyWindow(gl, {0, 0.5, 1024, 575.5}, 0, 0, 0, 1, 0, 1, 1.458, 60, 1);
  EXPECT_NEAR(cam.PixelViewPort.X0, 92.1, 0.05);
  EXPECT_NEAR(cam.PixelViewPort.X1, 931.9, 0.05);
  EXPECT_DOUBLE_EQ(cam.PixelViewPort.Y0, 0.5);
  EXPECT_DOUBLE_EQ(cam.PixelViewPort.Y1, 575.5);
}

TEST_F(CameraTest, ApplyLoadsZoomedProjectionAndTheViewMatrix) {
  video::RecordingGL gl;
  Run({15, W(2)});
  EXPECT_DOUBLE_EQ(cam.Cam.memUnpackFloat32(28), 32);
  cam.Apply(gl, 0, 100, 0, 50, 1.5, 60, 0.5, 0, 2);
  const auto& p = gl.Top(video::MatrixStack::Projection);
  const auto persp = glmath::Perspective(60, 1.5, 800, 5000);
  // Offset 0.5 x 100 x 2 translates x by 100 before the zoom of 2.
  EXPECT_NEAR(p[0], persp.m[0] * 2, 1e-9);
  EXPECT_NEAR(p[12], persp.m[0] * 100, 1e-9);
  const auto view = cam.Cam.memUnpackMatrix4(36);
  const auto& mv = gl.Top(video::MatrixStack::ModelView);
  for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(mv[i], view.m[i]) << i;
}

TEST_F(CameraTest, ShakeAddsOneDrawToBothOffsetsForItsFrames) {
  video::RecordingGL gl;
  cam.Random = [] { return 0.5; };
  Run({20, 5, 2});
  for (int f = 0; f < 6; ++f) {
    cam.ApplyWindow(gl, {0, 0, 100, 100}, 0, 0, 0, 10, 0, 10, 1.458, 60, 1);
    const auto& p = gl.Top(video::MatrixStack::Projection);
    const bool shaken = f < 5;
    // s = 1: x moves by 1 x 10, y by 1 x (0 - 10).
    EXPECT_EQ(std::abs(p[12]) > 1e-9, shaken) << f;
    EXPECT_EQ(std::abs(p[13]) > 1e-9, shaken) << f;
  }
  EXPECT_EQ(cam.Cam.Word(34), 0u);
}

TEST_F(CameraTest, MailboxCommands) {
  Run({1, W(1), W(2), W(3)});
  EXPECT_EQ(cam.Cam.Word(26), 1u);  // home recorded on the first absolute move
  EXPECT_EQ(cam.Cam.memUnpackVector3(16), (Vec3{1, 2, 3}));
  for (std::uint64_t code : {12u, 13u}) {
    cam.Cam.PutWord(14, 0);
    Run({code});
    EXPECT_EQ(cam.Cam.Word(14), 1u) << code;
  }
  Run({16, W(4)});
  EXPECT_DOUBLE_EQ(cam.Cam.memUnpackFloat32(33), 4);
  const auto before = static_cast<types::WordVector&>(*mem).words();
  for (std::vector<std::uint64_t> inert :
       {std::vector<std::uint64_t>{6}, {19}, {21, 1, 2, 3}, {0}, {2, W(1)}, {}}) {
    Run(inert);
  }
  EXPECT_EQ(static_cast<types::WordVector&>(*mem).words(), before);
  cam.SetAspect(1.77778);
  Run({11});
  EXPECT_DOUBLE_EQ(cam.Aspect(), 1.458);
}

TEST_F(CameraTest, JsonReplyLoadsBackIntoAnotherCamera) {
  cam.Cam.memPackFloat(33, 1);
  cam.Move(3, 0, 0);
  Run({18});
  ASSERT_EQ(mem->Read(kCameraReplyFlag), kCameraReplyReady);
  const auto n = mem->Read(kCameraReplyLength);
  ASSERT_GT(n, 0u);
  std::vector<std::uint64_t> block{17, n};
  for (std::uint64_t k = 0; k < n; ++k) block.push_back(mem->Read(kCameraReplyText + k));
  // The text goes into the mailbox area that the block describes.
  for (std::size_t k = 0; k < block.size(); ++k) mem->Write(kCameraMailbox + k, block[k]);
  PerspCamera other{mem, 0, 699043, CameraConfig{}};
  other.Command(std::span(block).first(std::min<std::size_t>(block.size(), 512)), *mem,
                kCameraMailbox);
  for (int w = 0; w < 80; ++w) EXPECT_EQ(other.Cam.Word(w), cam.Cam.Word(w)) << w;
  EXPECT_EQ(other.DollyPos, cam.DollyPos);
  // Not JSON, or a length past the end of memory: nothing changes.
  EXPECT_FALSE(other.FromJSON("{nope"));
  other.Command(std::vector<std::uint64_t>{17, 1u << 30}, *mem, kCameraMailbox);
  EXPECT_EQ(other.DollyPos, cam.DollyPos);
  // A word no 64-bit word holds refuses the text, the camera untouched.
  for (const char* word : {"1e30", "-1e30", "-1", "18446744073709551616", "2e19", "\"7\""}) {
    EXPECT_FALSE(other.FromJSON(std::string(R"({"MCB":{"Data":[[5,)") + word + "]]}}")) << word;
    for (int w = 0; w < 80; ++w) EXPECT_EQ(other.Cam.Word(w), cam.Cam.Word(w)) << word << " " << w;
  }
  EXPECT_TRUE(other.FromJSON(R"({"MCB":{"Data":[[1.8446744073709550e19]]}})"));
}

}  // namespace
}  // namespace ambrel::pannory
