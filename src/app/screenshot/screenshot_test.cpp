/*
 * Checks the capture functions against a recorded frame buffer and the request queue against real
 * threads. The capture tests share a tiny two-colour buffer, so both row order and colours show in
 * the result. The queue tests play the render thread themselves by calling Serve while other
 * threads block in Take.
 */
#include "app/screenshot/screenshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "video/font/image.h"
#include "video/gl_recording.h"

namespace ambrel::screenshot {
namespace {

// A 2 x 2 frame buffer: bottom row red, top row blue.
video::RecordingGL TwoByTwo() {
  video::RecordingGL gl;
  gl.fbWidth = 2, gl.fbHeight = 2;
  // Rows are stored bottom first, as GL reads them back: two red RGBA pixels, then two blue ones.
  gl.framebuffer = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  return gl;
}

TEST(Screenshot, BytesAreATopRowFirstPNG) {
  auto gl = TwoByTwo();
  const Bytes png = ScreenShotPNGBytes(gl, 0, 0, 2, 2);
  auto img = font::DecodePNG(png);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->Width, 2);
  EXPECT_EQ(img->At(0, 0)[2], 255);  // blue first
  EXPECT_EQ(img->At(1, 1)[0], 255);
  // Zero width gives empty bytes here, and zero height gives no image below.
  EXPECT_TRUE(ScreenShotPNGBytes(gl, 0, 0, 0, 2).empty());
  EXPECT_FALSE(ScreenShot(gl, 0, 0, 2, 0));
}

// Seed and object address go into the name so that runs do not share a folder. The fixture does
// not create it; SnapLayers has to.
struct SnapTest : ::testing::Test {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("ambrel-snap-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
       std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(SnapTest, TwoInOneSecondKeepBothAndNothingWrittenIsAnError) {
  auto gl = TwoByTwo();
  const std::string folder = (dir / "a" / "MyScreenshots").string();
  // One fixed time for both calls forces the same dated name, so the second must take the counter.
  const std::time_t t = 1772701443;
  auto first = SnapLayers(gl, 2, 2, folder, t);
  auto second = SnapLayers(gl, 2, 2, folder, t);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(std::filesystem::exists(*first));
  EXPECT_TRUE(std::filesystem::exists(*second));
  EXPECT_EQ(std::filesystem::path(*second).extension(), ".png");

  // A later second means a fresh name, so a wrongly written file would raise the count below to 3.
  auto empty = SnapLayers(gl, 0, 0, folder, t + 1);
  EXPECT_FALSE(empty);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            2);
  // A folder that cannot be made (a file stands in its way).
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(SnapLayers(gl, 2, 2, (dir / "file" / "sub").string(), t));
}

TEST(ScreenshotRequests, EveryWaiterIsAnswered) {
  ScreenshotRequests r;
  // Entries start as errors, so one that Take never wrote cannot pass for bytes.
  std::vector<Result<Bytes>> got(3, Error("unset"));
  std::atomic<int> answered{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 3; ++i)
    ts.emplace_back([&, i] {
      got[i] = r.Take(std::chrono::seconds(60));
      ++answered;
    });
  // Frames go on until all three have been queued and answered.
  while (answered.load() < 3) {
    r.Serve([] { return Result<Bytes>(Bytes{1, 2, 3}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto& t : ts) t.join();
  for (auto& g : got) EXPECT_EQ(*g, (Bytes{1, 2, 3}));

  // A frame with no picture answers with an error, not old bytes.
  std::thread t([&] { got[0] = r.Take(std::chrono::seconds(60)); });
  while (!r.Pending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Pending was awaited first: a Serve with nobody queued answers no one, and Take would then sit
  // out its 60 seconds.
  r.Serve([] { return Result<Bytes>(Bytes{}); });
  t.join();
  EXPECT_FALSE(got[0]);
}

TEST(ScreenshotRequests, NoFrameMeansATimeOut) {
  ScreenshotRequests r;
  auto got = r.Take(std::chrono::milliseconds(1));
  EXPECT_FALSE(got);
  // The timed-out request has left the queue, so the later Serve must not call its capture.
  EXPECT_FALSE(r.Pending());
  int calls = 0;
  r.Serve([&] {
    ++calls;
    return Result<Bytes>(Bytes{1});
  });
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace ambrel::screenshot
