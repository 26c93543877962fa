// A status lamp of the window's overlay (disk activity, rewind, play,
// pause, record): a small textured square that shows its "on" or "off"
// picture by a state it asks for on every draw; without an "off" picture
// it disappears while off. Made once at start-up (a missing or undecodable
// picture is fatal there) and drawn after the slots each frame with the
// row's offset; the caller enables 2-D texturing first.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "video/context.h"
#include "video/mesh.h"

namespace ambrel::video {

class LED {
 public:
  using StateFunc = std::function<bool()>;
  using AssetReader = std::function<Result<std::vector<std::uint8_t>>(const std::string& path)>;

  LED(RenderContext& ctx, std::string onImage, std::string offImage, bool initial,
      StateFunc state, float x, float y, float z, float w, float h, AssetReader assets = {});
  void Draw(float dx, float dy);

  StateFunc State;
  bool StateBool;
  std::string OnImage, OffImage;
  std::optional<Texture> OnTex, OffTex;
  float X, Y, Z, W, H;

 private:
  void Init(const AssetReader& assets);
  RenderContext* ctx_;
  Mesh m_;
};

// The built-in asset's bytes.
Result<std::vector<std::uint8_t>> assetBytes(const std::string& path);

}  // namespace ambrel::video
