/*
 * Checks the camera, the cube screen, its point index and the inline image table, mostly by
 * calling a method and then reading the raw memory words it should have changed. Each test
 * allocates its own word memory, so the numbers used as word positions are part of what is being
 * tested: moving a field in a block or table breaks these tests even when the getters still agree.
 * The point index has no memory image and is compared with a std::map instead.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <random>
#include <tuple>

#include "core/types/cubemode.h"
#include "core/types/inlineimage.h"
#include "core/types/ocamera.h"

namespace ambrel::types {
namespace {

using Vec3 = OrbitCameraData::Vec3;

// Compares with an absolute tolerance of 1e-9 and prints the index of the component that differs.
void Near(const Vec3& got, const Vec3& want) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

TEST(OrbitCamera, LookAt) {
  auto mem = NewWordVector(0x100000);
  // An eye on the +Z axis looking at the origin needs no turn, so the rotation part is the
  // identity and only the translation (0, 0, -10) remains.
  auto cam = NewOrbitCamera(mem, kCameraBase, {0, 0, 10}, {0, 0, 0}, {0, 0, 0}, 60, 1.5, 1, 100);
  auto view = cam.memUnpackMatrix4(36);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(view.At(r, c), r == c ? 1 : 0, 1e-12);
  Near({view.m[12], view.m[13], view.m[14]}, {0, 0, -10});
  Near(cam.memUnpackVector3(6), {0, 0, 0});
  EXPECT_EQ(cam.memUnpackFloat32(9), 10);

  // The stored distance is made to disagree with the real one of 10, so a look-at that recomputed
  // it would show.
  cam.memPackFloat(9, 3);
  cam.LookAtWithPosition({0, 10, 0}, {0, 0, 0});
  Near(cam.GetLeftAxis(), {-1, 0, 0});  // left is the negated first row (1, 0, 0)
  Near(cam.GetUpAxis(), {0, 0, -1});
  EXPECT_EQ(cam.memUnpackFloat32(9), 3);  // distance untouched

  // With eye and target equal there is no viewing direction; the view must fall back to a plain
  // translation by the negated eye and the identity quaternion.
  cam.LookAtWithPosition({4, 5, 6}, {4, 5, 6});
  view = cam.memUnpackMatrix4(36);
  Near({view.m[12], view.m[13], view.m[14]}, {-4, -5, -6});
  EXPECT_EQ(cam.memUnpackQuat(29), (std::array<double, 4>{1, 0, 0, 0}));
  // Words 80 and -1 lie just outside the block, whose words run from 0 to 79.
  EXPECT_EQ(cam.memUnpackFloat32(80), 0);
  EXPECT_EQ(cam.Word(-1), 0u);
}

// The camera's update rebuilds its rotation from the stored angles: from
// every side, looking backwards included, the eye stays where it was put.
TEST(OrbitCamera, UpdateKeepsAnEyePlacedByLookAt) {
  auto mem = NewWordVector(0x100000);
  auto cam = NewOrbitCamera(mem, kCameraBase, {0, 0, 10}, {0, 0, 0}, {0, 0, 0}, 60, 1, 1, 100);
  const Vec3 target{10, 20, 25};
  // Among these, (10, 20, 60) lies straight along +Z from the target, (10, 20, -4) straight behind
  // it and (10, 90, 25) directly above, where yaw alone cannot place the eye.
  const Vec3 eyes[] = {{1, 2, 3},    {10, 20, 60},  {40, 25, 25}, {-20, 20, 25},
                       {-30, 5, -2}, {12, 80, 20},  {10, 90, 25}, {10, 20, -4}};
  for (const auto& eye : eyes) {
    cam.LookAtWithPosition(eye, target);
    // The look-at leaves word 9 alone and Update places the eye by it, so the true distance has to
    // be stored first.
    cam.memPackFloat(9, std::hypot(eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]));
    cam.Update();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(cam.memUnpackVector3(0)[i], eye[i], 1e-6) << eye[0] << " " << i;
    Near(cam.memUnpackVector3(3), target);
  }
}

TEST(OrbitCamera, OrbitsItsTarget) {
  auto mem = NewWordVector(0x100000);
  auto cam = NewOrbitCamera(mem, kCameraBase, {0, 0, 10}, {1, 2, 3}, {0, 0, 0}, 60, 1, 1, 100);
  // The distance is sqrt(1 + 4 + 49), about 7.35. SetPosition then puts the eye 49 away, and
  // Update must pull it back to about (8.35, 2, 3).
  double d = cam.memUnpackFloat32(9);
  cam.SetPosition({50, 2, 3});
  cam.Update();
  Vec3 p = cam.memUnpackVector3(0), t = cam.memUnpackVector3(3);
  double dist = std::hypot(p[0] - t[0], p[1] - t[1], p[2] - t[2]);
  EXPECT_NEAR(dist, d, 1e-9);
  EXPECT_NEAR(p[1], 2, 1e-9);  // on the line from the target through (50, 2, 3)
  EXPECT_NEAR(p[2], 3, 1e-9);
  EXPECT_GT(p[0], 1);

  // Pan adds to what is stored: 3 + 3 = 6 and 4 + 4 = 8.
  cam.Pan(3, 4, 9);
  cam.Pan(3, 4, 9);
  EXPECT_EQ(cam.memUnpackFloat32(68), 6);
  EXPECT_EQ(cam.memUnpackFloat32(69), 8);

  // Words 16 to 18 keep the position of the first SetPosV; the second call must not replace it.
  cam.SetPosV({1, 1, 1});
  cam.SetPosV({2, 2, 2});
  Near(cam.memUnpackVector3(16), {1, 1, 1});
  EXPECT_EQ(cam.Word(26), 1u);

  // Orbit order: roll, then pitch, then yaw.
  auto a = NewOrbitCamera(mem, kCameraBase + 80, {0, 0, 10}, {0, 0, 0}, {0, 0, 0}, 60, 1, 1, 100);
  auto b = NewOrbitCamera(mem, kCameraBase + 160, {0, 0, 10}, {0, 0, 0}, {0, 0, 0}, 60, 1, 1, 100);
  // The arguments come as yaw, pitch, roll, but words 6 to 8 hold pitch, yaw, roll, hence {20, 10,
  // 30} below.
  Vec3 pa = a.CalculateOrbit(10, 20, 30);
  b.roll(30);
  b.pitch(20);
  b.yaw(10);
  Near(pa, b.memUnpackVector3(0));
  Near(a.memUnpackVector3(6), {20, 10, 30});
}

TEST(OrbitCamera, Resets) {
  auto mem = NewWordVector(0x100000);
  auto cam = NewOrbitController(mem, 1);
  EXPECT_EQ(cam.baseaddr, 699553);
  // Set beforehand to show that ResetALL does not overwrite word 11.
  cam.memPackFloat(11, 1.75);
  cam.ResetALL();
  Near(cam.memUnpackVector3(0), {699.84, 480, 13664});
  Near(cam.memUnpackVector3(3), {699.84, 480, 0});
  EXPECT_NEAR(cam.memUnpackFloat32(9), 13664, 1e-9);
  EXPECT_EQ(cam.memUnpackFloat32(10), 60);
  EXPECT_EQ(cam.memUnpackFloat32(12), 12750);
  EXPECT_EQ(cam.memUnpackFloat32(13), 15000);
  // Zoom is stored as 16 times the factor, so the default 16 reads back as 256.
  EXPECT_EQ(cam.memUnpackFloat32(28), 256);
  EXPECT_EQ(cam.Word(14), 1u);
  EXPECT_EQ(cam.memUnpackFloat32(11), 1.75);

  CameraDefaultValues mine;
  mine.Zoom = 2;
  mine.Eye = {1, 2, 3};
  // Answers for the OSD block alone, so a lookup made with another base would miss these values.
  auto osd = NewOrbitControllerOSD(mem, [mine](std::int64_t base) -> std::optional<CameraDefaultValues> {
    if (base == kOSDCameraBase) return mine;
    return std::nullopt;
  });
  osd.ResetZoom();
  osd.ResetPosition();
  EXPECT_EQ(osd.memUnpackFloat32(28), 32);
  Near(osd.memUnpackVector3(0), {1, 2, 3});
}

// Word 1 is a change mark: construction and Plot set it, GetMap clears it. Word 0 holds the
// highest used slot, and slots start at word 2, two to a word with the even slot in the upper
// half.
TEST(CubeScreenTest, SlotsAndMap) {
  auto mem = std::make_shared<WordVector>(65536);
  CubeScreen cs(0x30000, 65536, mem);
  EXPECT_EQ(mem->words()[0], 0u);
  EXPECT_EQ(mem->words()[1], 1u);
  EXPECT_TRUE(cs.GetMap().empty());
  EXPECT_EQ(mem->words()[1], 0u);

  cs.Plot(1, 2, 3, 5);
  // A slot packs x, y, z and colour, one byte each from the top.
  EXPECT_EQ(mem->words()[2] >> 32, 0x01020305u);
  EXPECT_EQ(mem->words()[0], 0u);
  EXPECT_EQ(cs.ColorAt(1, 2, 3), 5);
  cs.Plot(4, 4, 4, 7);
  EXPECT_EQ(mem->words()[2] & 0xFFFFFFFF, 0x04040407u);
  EXPECT_EQ(mem->words()[0], 1u);
  auto map = cs.GetMap();
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[1], (CubePointColor{{4, 4, 4}, 7}));

  cs.Plot(1, 2, 3, 0);  // frees slot 0
  cs.Plot(9, 9, 9, 2);  // reuses it
  EXPECT_EQ(mem->words()[2] >> 32, 0x09090902u);
  cs.Plot(4, 4, 4, 0);  // highest slot removed: word 0 drops
  EXPECT_EQ(mem->words()[0], 0u);
  mem->words()[1] = 0;
  auto before = mem->words()[2];
  // Nothing is removed, yet the change mark is still set.
  cs.Plot(100, 100, 100, 0);  // null colour on an empty point
  EXPECT_EQ(mem->words()[2], before);
  EXPECT_EQ(mem->words()[1], 1u);
}

TEST(CubeScreenTest, FullTableAndLines) {
  // Two header words leave two words of two slots each.
  auto mem = std::make_shared<WordVector>(4);  // room for 4 slots
  CubeScreen small(0, 4, mem);
  for (int i = 0; i < 4; ++i) small.Plot(i, 0, 0, 1);
  auto words = mem->words();
  small.Plot(50, 0, 0, 1);  // full: ignored without touching memory
  EXPECT_EQ(mem->words(), words);
  // The point already has a slot, so a full table does not matter.
  small.Plot(2, 0, 0, 9);  // recolour still works
  EXPECT_EQ(small.ColorAt(2, 0, 0), 9);
  small.Plot(2, 0, 0, 0);
  EXPECT_EQ(small.ColorAt(2, 0, 0), 0);

  using P = std::vector<std::tuple<int, int, int>>;
  // For the line to (3, 1, 0), y is 1/3 at x = 1 and 2/3 at x = 2, so it steps up at 2. For (2, 1,
  // 0), y is exactly 1/2 at x = 1 and the tie stays on the lower row.
  const std::tuple<int, int, int, int, int, int, P> cases[] = {
      {0, 0, 0, 3, 1, 0, P{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}}},
      {0, 0, 0, 2, 1, 0, P{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}},
  };
  for (const auto& [x1, y1, z1, x2, y2, z2, want] : cases) {
    auto m = std::make_shared<WordVector>(65536);
    CubeScreen cs(0, 65536, m);
    cs.Bresenham3D(x1, y1, z1, x2, y2, z2, 3);
    P got;
    for (const auto& v : cs.GetMap()) got.emplace_back(v.P.X, v.P.Y, v.P.Z);
    EXPECT_EQ(got, want);
  }
  auto m = std::make_shared<WordVector>(65536);
  CubeScreen cs(0, 65536, m);
  cs.Line3d(250, 0, 0, 260.7, 0, 0, 3);
  auto got = cs.GetMap();
  ASSERT_EQ(got.size(), 6u);
  // Coordinates are single bytes, so the line keeps 250 to 255 and drops the rest.
  EXPECT_EQ(got.back().P.X, 255);
}

// The point index agrees with a plain map through growth and removals that
// pull later entries back over the table's end.
TEST(CubeScreenTest, IndexAgreesWithAMap) {
  VoxelIndex index;
  std::map<std::uint32_t, int> want;
  std::mt19937 rng(7);
  // Few distinct keys, so puts, finds and erases meet the same points.
  std::uniform_int_distribution<int> coord(0, 40), op(0, 2);
  for (int i = 0; i < 200000; ++i) {
    // At most 41 * 41 * 8 = 13448 keys, and the fixed seed repeats the same run each time.
    const std::uint32_t key = VoxelIndex::Key(coord(rng), coord(rng), coord(rng) & 7);
    switch (op(rng)) {
      case 0:
        // The step number is the value, so a find that returns an older put is noticed.
        index.Put(key, i);
        want[key] = i;
        break;
      case 1:
        // The key is often absent here, and erasing it must then change nothing.
        index.Erase(key);
        want.erase(key);
        break;
      default: {
        const auto it = want.find(key);
        ASSERT_EQ(index.Find(key), it == want.end() ? -1 : it->second) << i;
      }
    }
  }
  ASSERT_EQ(index.Count(), want.size());
  for (const auto& [key, slot] : want) ASSERT_EQ(index.Find(key), slot);
  index.Clear();
  EXPECT_EQ(index.Find(want.begin()->first), -1);
}

TEST(InlineImages, Table) {
  auto mem = NewWordVector(0x100000);
  InlineImageManager im(mem);
  EXPECT_EQ(im.GetImage(0), (std::pair<char32_t, std::string>{0, ""}));
  im.Add(U'@', "pics/caf\xc3\xa9.png");
  EXPECT_EQ(im.GetImage(0).second, "pics/caf\xc3\xa9.png");
  EXPECT_EQ(mem->Read(kInlineImageNames + 8), 0xE9u);  // one cell per character
  // A repeated key takes a new entry instead of replacing the old one, which is why 'a' lands in
  // entry 2 below; the map reports the later name.
  im.Add(U'@', "later.png");
  EXPECT_EQ(im.GetMap().at(U'@'), "later.png");
  std::string n99(99, 'x');
  im.Add(U'a', n99);
  // Entries are 100 cells wide; a 99-character name leaves the last cell for the terminator 13.
  EXPECT_EQ(mem->Read(kInlineImageNames + 200 + 99), 13u);
  std::string n150(150, 'y');
  im.Add(U'b', n150);
  // A name that is too long is cut to 100 characters and fills the entry with no terminator.
  EXPECT_EQ(im.GetImage(3).second, std::string(100, 'y'));
  EXPECT_EQ(mem->Read(kInlineImageNames + 399), 'y');
  EXPECT_EQ(mem->Read(kInlineImageNames + 400), 0u);  // nothing spills into entry 4
  // Four entries exist already, so eight more would make 12; the count stops at 10 and the key
  // cell after the last entry stays 0.
  for (int i = 0; i < 8; ++i) im.Add(U'z', "f");
  EXPECT_EQ(mem->Read(kInlineImageCount), 10u);
  EXPECT_EQ(mem->Read(kInlineImageKeys + 10), 0u);
}

}  // namespace
}  // namespace ambrel::types
