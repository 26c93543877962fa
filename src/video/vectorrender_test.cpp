/*
 * Draws hand-made vector maps through a real layer and checks what a recording GL object received.
 * Each test builds vectors with the fixture's helpers, passes them to Draw, then reads the
 * recorded draw calls, vertices, colours or state. Draw clears the earlier records first, so
 * expectations cover the latest call alone and must be checked before the next one. Some tests
 * change the layer's units beforehand to make sizes easy to predict.
 */
#include <gtest/gtest.h>

#include "core/settings/settings.h"
#include "video/graphicslayer.h"
#include "video/testslot_test.h"

namespace ambrel::video {
namespace {

using testing::TestSlot;

class VectorRender : public ::testing::Test {
 protected:
  void SetUp() override {
    types::VideoPalette pal;
    // Red is ten times the index, so a colour read back tells which entry was used: index 5 gives
    // 50/255.
    for (int i = 0; i < 16; ++i) pal.Items.push_back({static_cast<std::uint8_t>(i * 10), 0, 0, 255, 0, 0});
    auto spec = t.Descriptor(true, 0, "VCTR", types::LF_VECTOR, 0, 40, 48, pal);
    layer = NewGraphicsLayer(t.ctx, 40, 48, types::LF_VECTOR, t.Block(0x8000, 0x1000), spec, 400, 480);
    settings::LineWidth[0] = 0;
  }
  void Draw(std::initializer_list<types::VectorPtr> vs) {
    layer->LastVectorMap.clear();
    // Grouping by type means the order of the arguments matters just within one type.
    for (const auto& v : vs) layer->LastVectorMap[v->Type].push_back(v);
    // Keep the decoder from replacing the hand-made map.
    layer->LastVectorSize = 2;
    t.gl.Clear();
    layer->Render();
  }
  static types::VectorPtr Vec(types::VectorType type, std::uint64_t colour,
                              std::vector<float> xyz) {
    return types::NewVector(type, colour, xyz);
  }
  // The three frame directions are unit vectors along the axes, so the radius is not stretched by
  // them. The value is the side count for polygons and the angle for arcs; circles ignore it.
  static types::VectorPtr Shape(types::VectorType type, float radius, float value) {
    // centre, forward, up, right, (radius, value, 0)
    return Vec(type, 1, {0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, radius, value, 0});
  }
  // Vertices per draw call, in order, which shows both shared batches and split shapes.
  std::vector<int> Counts() const {
    std::vector<int> out;
    for (const auto& d : t.gl.draws) out.push_back(d.count);
    return out;
  }
  // Declared before the layer so that it is destroyed after it, because the layer is created from
  // its context.
  TestSlot t;
  std::unique_ptr<GraphicsLayer> layer;
};

TEST_F(VectorRender, EmptyMapStillSetsColourAndWidth) {
  Draw({});
  EXPECT_TRUE(t.gl.draws.empty());
  EXPECT_EQ(t.gl.lineWidth, 2.0f);  // a slot width of 0 draws 2.0
  EXPECT_EQ(t.gl.color[0], 1.0f);
  // A single point under each of these type codes must produce no draw call.
  Draw({Vec(0, 1, {0, 0, 0}), Vec(2, 1, {0, 0, 0}), Vec(3, 1, {0, 0, 0}), Vec(18, 1, {0, 0, 0})});
  EXPECT_TRUE(t.gl.draws.empty());
}

TEST_F(VectorRender, FamiliesGoInTypeOrderAndLinesShareABatch) {
  const auto box = Vec(types::VT_CUBE, 2, {0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0,
                                           0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0});
  Draw({box, Vec(types::VT_LINE, 3, {0, 0, 0, 1, 1, 0}), Vec(types::VT_LINE, 3, {0, 0, 0, 2, 2, 0, 5, 5, 5})});
  // The cube is passed first but drawn second. Two lines of two vertices make 4, and six faces of
  // two triangles make 36.
  ASSERT_EQ(Counts(), (std::vector<int>{4, 36}));
  EXPECT_EQ(t.gl.draws[0].prim, Prim::Lines);
  // A line of three points draws only its first segment; points are placed
  // by the layer's units and centre.
  EXPECT_FLOAT_EQ(t.gl.draws[0].vertices[9], 2 * layer->UnitWidth + layer->BitmapPosX);
}

TEST_F(VectorRender, ColourIndexWrapsAndTransparencyByteScalesAlpha) {
  Draw({Vec(types::VT_LINE, 5, {0, 0, 0, 1, 1, 0})});
  EXPECT_FLOAT_EQ(t.gl.draws[0].colors[0], 50 / 255.0f);
  // 21 wraps to 5 in a palette of 16, and the high byte does not disturb that because 128 << 24 is
  // a multiple of 16.
  Draw({Vec(types::VT_LINE, 21 | (128u << 24), {0, 0, 0, 1, 1, 0})});
  EXPECT_FLOAT_EQ(t.gl.draws[0].colors[0], 50 / 255.0f);
  EXPECT_FLOAT_EQ(t.gl.draws[0].colors[3], 127 / 255.0f);
  Draw({Vec(types::VT_LINE, 5 | (255u << 24), {0, 0, 0, 1, 1, 0})});
  EXPECT_FLOAT_EQ(t.gl.draws[0].colors[3], 0);
}

TEST_F(VectorRender, QuadCoversTheRectangleAndItsOutlineGoesRound) {
  // P0 (0,0), P1 (0,1), P2 (1,0), P3 (1,1): P0 and P3 are diagonal.
  const std::vector<float> corners = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
  Draw({Vec(types::VT_QUAD, 1, corners)});
  const auto& q = t.gl.draws[0].vertices;
  ASSERT_EQ(q.size(), 18u);
  // Second triangle: P3, P1, P2.
  EXPECT_FLOAT_EQ(q[9], 1 * layer->UnitWidth + layer->BitmapPosX);
  // Three floats per vertex, so 9 and 10 are X and Y of the fourth vertex, P3.
  EXPECT_FLOAT_EQ(q[10], 1 * layer->UnitHeight + layer->BitmapPosY);
  Draw({Vec(types::VT_QUAD_LINE, 1, corners)});
  const auto& o = t.gl.draws[0].vertices;
  ASSERT_EQ(o.size(), 24u);
  // P0, P1, P1, P3, P3, P2, P2, P0
  EXPECT_FLOAT_EQ(o[9], o[12]);
  // The fourth vertex ends the second edge at P3, one unit up; index 21 is X of the eighth, back
  // at P0.
  EXPECT_FLOAT_EQ(o[10] - layer->BitmapPosY, layer->UnitHeight);
  EXPECT_FLOAT_EQ(o[21], layer->BitmapPosX);
}

TEST_F(VectorRender, ArcsSplitOnceAbove180Degrees) {
  // With a unit of 1 the radius reaches the shape code as written.
  layer->UnitWidth = 1;
  Draw({Shape(types::VT_ARC_LINE, 10, 180)});
  EXPECT_EQ(Counts(), (std::vector<int>{11}));
  Draw({Shape(types::VT_ARC_LINE, 10, 181)});
  // The one-degree remainder gets as many vertices as the half circle, so the count does not
  // follow the angle.
  EXPECT_EQ(Counts(), (std::vector<int>{11, 11}));
  Draw({Shape(types::VT_ARC, 10, 400)});
  // 400 still gives two calls, and each fan has one vertex more than the strip.
  EXPECT_EQ(Counts(), (std::vector<int>{12, 12}));
  EXPECT_EQ(t.gl.draws[0].prim, Prim::TriangleFan);
}

TEST_F(VectorRender, CirclesAndPolygons) {
  layer->UnitWidth = 1;
  Draw({Shape(types::VT_CIRCLE_LINE, 30, 0), Shape(types::VT_POLY, 10, 5.9f)});
  // The side count 5.9 is cut to 5, not rounded up.
  EXPECT_EQ(Counts(), (std::vector<int>{10, 5}));
  EXPECT_EQ(t.gl.draws[0].prim, Prim::LineLoop);
  // A circle keeps its radius along the frame even when the units differ.
  layer->UnitHeight = 3;
  Draw({Shape(types::VT_CIRCLE_LINE, 5, 0)});
  const auto& v = t.gl.draws[0].vertices;
  const float cx = layer->BitmapPosX, cy = layer->BitmapPosY;
  EXPECT_NEAR(std::hypot(v[0] - cx, v[1] - cy), 5, 1e-3);
  // Checks the first and third vertices. Had Y been scaled by UnitHeight, the distance could reach
  // 15 instead of 5.
  EXPECT_NEAR(std::hypot(v[6] - cx, v[7] - cy), 5, 1e-3);
  // Too few points for its family: skipped, nothing read past the lists.
  Draw({Vec(types::VT_CIRCLE, 1, {0, 0, 0})});
  EXPECT_TRUE(t.gl.draws.empty());
}

TEST_F(VectorRender, LightingAfterTheCall) {
  t.gl.Disable(Cap::Lighting);
  const auto box = Vec(types::VT_CUBE, 2, std::vector<float>(24, 0));
  Draw({box});
  // A cube leaves lighting as it was, here off, while the line below ends with it on.
  EXPECT_FALSE(t.gl.IsEnabled(Cap::Lighting));
  Draw({Vec(types::VT_LINE, 3, {0, 0, 0, 1, 1, 0})});
  EXPECT_TRUE(t.gl.IsEnabled(Cap::Lighting));
  Draw({Vec(types::VT_SPHERE, 3, {0, 0, 0, 2, 2, 2})});
  // 960 vertices are 320 triangles in a single call.
  EXPECT_EQ(Counts(), (std::vector<int>{960}));
}

}  // namespace
}  // namespace ambrel::video
