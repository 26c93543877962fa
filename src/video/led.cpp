/*
 * Turns a lamp's one or two pictures into textures at construction, then draws a flat square with
 * the texture its state selects on each call.
 */
#include "video/led.h"

#include "assets/assets.h"
#include "video/builders.h"

namespace ambrel::video {

Result<std::vector<std::uint8_t>> assetBytes(const std::string& path) {
  auto b = assets::Asset(path);
  if (!b) return b.error();
  return std::vector<std::uint8_t>(b->begin(), b->end());
}

LED::LED(RenderContext& ctx, std::string onImage, std::string offImage, bool initial,
         StateFunc state, float x, float y, float z, float w, float h, AssetReader assets)
    : State(std::move(state)),
      StateBool(initial),
      OnImage(std::move(onImage)),
      OffImage(std::move(offImage)),
      X(x), Y(y), Z(z), W(w), H(h),
      ctx_(&ctx) {
  Init(assets ? assets : AssetReader(assetBytes));
}

void LED::Init(const AssetReader& assets) {
  auto load = [&](const std::string& name, std::optional<Texture>& tex) {
    // An empty name leaves the texture unset, and Draw then shows nothing for that state.
    if (name.empty()) return;
    auto bytes = assets(name);
    if (!bytes) throw Failure(bytes.error());
    auto t = NewTextureFromBytes(ctx_->gl, *bytes);
    if (!t) throw Failure(t.error());
    tex = *t;
  };
  load(OnImage, OnTex);
  load(OffImage, OffTex);
  m_ = GetPlaneAsTriangles(W, H);
}

void LED::Draw(float dx, float dy) {
  if (State) StateBool = State();
  const std::optional<Texture>& t = StateBool ? OnTex : OffTex;
  // Leaves before any bind, so the caller's texture binding is untouched.
  if (!t) return;
  GL& gl = ctx_->gl;
  gl.BindTexture(t->id);
  ctx_->batch.Begin(Prim::Triangles);
  ctx_->batch.Add(m_, X + dx, Y + dy, Z);
  // The batch has to go out before the unbind below, while the picture is still bound.
  ctx_->batch.Flush();
  gl.BindTexture(0);
}

}  // namespace ambrel::video
