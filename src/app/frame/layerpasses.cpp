/*
 * Keeps each slot's text and graphics layers in step with the descriptors in its memory and draws
 * the active ones. The update passes fetch layer data and rebuild the activity tables, and the
 * render passes draw just what those tables mark, so an update has to come before its render.
 * RenderTextLayers runs its own update, and the on-screen display pass relies on the flags that
 * leaves behind. Hidden slots are skipped throughout, and empty table entries are passed over.
 */
#include "app/frame/layerpasses.h"

#include "core/memory/softregisters.h"
#include "core/types/slotmemory.h"
#include "fmt/console.h"

namespace ambrel::frame {

namespace {

bool IsOSD(const std::string& id) { return id == "OOSD" || id == "MONI"; }

// Flat index into the activity tables: slot 2, entry 3 gives 2 * 16 + 3 = 35.
std::size_t At(int slot, int entry) { return static_cast<std::size_t>(slot * kLayers + entry); }

}  // namespace

// The rgba argument is read just for values above 3, where each component is narrowed to 8 bits,
// so it has to hold 0 to 255.
std::optional<types::VideoColor> TintColour(std::uint64_t value,
                                            const std::array<int, 4>& rgba) {
  switch (value) {
    case 0: return std::nullopt;
    case 1: return types::VideoColor{255, 255, 255, 255, 0, 0};
    case 2: return types::VideoColor{103, 253, 146, 255, 0, 0};
    case 3: return types::VideoColor{255, 115, 0, 255, 0, 0};
    default:
      return types::VideoColor{static_cast<std::uint8_t>(rgba[0]), static_cast<std::uint8_t>(rgba[1]),
                               static_cast<std::uint8_t>(rgba[2]), static_cast<std::uint8_t>(rgba[3]),
                               0, 0};
  }
}

SlotLayers::SlotLayers(video::RenderContext& ctx, memory::MemoryMap& mm, SlotCameras& cams,
                       FrameHost& host)
    : ctx_(ctx), mm_(mm), cams_(cams), host_(host) {}

// Binds all descriptor views of a slot to one shared word block and empties the live layer tables.
// Layers appear once a Reconfigure call builds them; until then the passes find null entries.
void SlotLayers::InitLayerPointers() {
  for (int s = 0; s < kSlots; ++s) {
    const types::WordBlockPtr words = types::NewSlotWords(mm_, s);
    for (int j = 0; j < kLayers; ++j) {
      slots[s].textSpecs[j] = types::NewLayerSpecMapped(words, false, j);
      slots[s].text[j].reset();
    }
    for (int j = 0; j < kLayers; ++j) {
      slots[s].graphicsSpecs[j] = types::NewLayerSpecMapped(words, true, j);
      slots[s].graphics[j].reset();
    }
  }
}

// Builds or replaces one text layer from its descriptor. A width of zero means no layer: the old
// one is freed and the entry stays empty.
void SlotLayers::ReconfigureHUD(int slot, int entry, types::LayerSpecMapped& spec) {
  auto& cur = slots[slot].text[entry];
  if (spec.GetWidth() == 0) {
    if (cur) cur->Free();
    cur.reset();
    return;
  }
  // The screen texture outlives rebuilds of its layer.
  std::optional<video::Texture> tex;
  // On a rebuild the old layer is dropped without Free, since its texture is handed to the new
  // one; id 0 means there is none to hand over.
  if (cur && cur->ScreenTex.id != 0) tex = cur->ScreenTex;
  const std::string id = spec.GetID();
  auto layer = std::make_unique<video::TextLayer>(ctx_, spec.GetWidth(), spec.GetHeight(),
                                                  mm_.GetHintedMemorySlice(slot, id), spec, tex,
                                                  kPlaneWidth, kPlaneHeight);
  layer->Format = spec.GetFormat();
  layer->PosChanged = true;
  cur = std::move(layer);
}

void SlotLayers::UpdateTextLayers() {
  std::array<bool, kSlots * kLayers> fresh{};
  // Reads and clears the flag in one step, so a font change signalled during the loop is kept for
  // the next update.
  const bool refresh = fontChanged.exchange(false);
  for (int s = 0; s < kSlots; ++s) {
    if (!slotVisible[s]) continue;
    // A slot drawn from the beam shows only its on-screen display, unless
    // a full-screen tool owns its text screen.
    const bool beam = ctx_.switches.Unified[s] && !host_.DisableMetaMode(s);
    for (int j = 0; j < kLayers; ++j) {
      auto& l = slots[s].text[j];
      if (!l || !l->Spec.GetActive() || (beam && !IsOSD(l->Spec.GetID()))) continue;
      fresh[At(s, j)] = true;
      if (refresh) l->NeedRefresh = true;
      l->Fetch();
    }
  }
  // Replaces the whole table, so a layer that was hidden or inactive this time loses its mark and
  // is not drawn.
  textActive = fresh;
}

bool SlotLayers::Selecting(int slot) const {
  for (const auto& l : slots[slot].text)
    if (l && l->SelActive) return true;
  return false;
}

void SlotLayers::UpdateGraphicsLayers() {
  std::array<bool, kSlots * kLayers> fresh{};
  for (int s = 0; s < kSlots; ++s) {
    if (!slotVisible[s]) continue;
    for (int j = 0; j < kLayers; ++j) {
      auto& l = slots[s].graphics[j];
      if (!l || !l->Spec.GetActive()) continue;
      // Lighting is set just when a layer turns active, from the mode last applied to its slot.
      // The old table must therefore stay intact until the loop ends.
      if (!graphicsActive[At(s, j)]) {
        const std::string id = l->Spec.GetID();
        if (id.starts_with("HGR")) UpdateLighting(settings::LastHGRRenderMode[s]);
        if (id.starts_with("DHR")) UpdateLighting(settings::LastDHGRRenderMode[s]);
      }
      fresh[At(s, j)] = true;
      l->Fetch();
    }
  }
  graphicsActive = fresh;
}

// Narrows graphics drawing to the selected slot's active SHR1 layer. It overwrites the activity
// table even when no such layer is found, so every other graphics layer stays undrawn until
// UpdateGraphicsLayers runs again.
void SlotLayers::CheckSHRState() {
  shrActive = false;
  std::array<bool, kSlots * kLayers> fresh{};
  const int sel = host_.SelectedSlot();
  for (int s = 0; s < kSlots; ++s) {
    if (!slotVisible[s] || s != sel) continue;
    for (int j = 0; j < kLayers; ++j) {
      auto& l = slots[s].graphics[j];
      if (!l || !l->Spec.GetActive() || l->Spec.GetID() != "SHR1") continue;
      shrActive = true;
      fresh[At(s, j)] = true;
      l->Fetch();
    }
  }
  graphicsActive = fresh;
}

// Answers a descriptor's one-shot refresh request by marking the tint as changed, and the depth
// too where the caller passes a flag for it; text layers pass null. Tint value 0 removes the
// colour.
void SlotLayers::RefreshTint(int slot, std::optional<types::VideoColor>& tint, bool& changed,
                             types::LayerSpecMapped& spec, bool* depthChanged) {
  if (!spec.GetRefresh()) return;
  const std::uint64_t mode = lastTint[slot];
  // Custom tints (above 3) leave the colour as it is.
  if (mode <= 3) tint = TintColour(mode, {});
  changed = true;
  spec.SetRefresh(false);
  if (depthChanged != nullptr) *depthChanged = true;
}

// Runs before the layer's Update, so that the refresh asked for here is seen in the same frame.
// The OR keeps the other bits of the flags word.
void SlotLayers::BoundsCheck(video::TextLayer& l) {
  const types::LayerRect b = l.Spec.GetBoundsRect();
  if (b == l.LastBounds) return;
  fmt::Printf("TEXT bounds changed\n");
  l.NeedRefresh = true;
  l.Buffer.Write(video::kFlagsWord, l.Buffer.Read(video::kFlagsWord) | 0x100);
}

void SlotLayers::RenderTextLayers() {
  UpdateTextLayers();
  ctx_.gl.Enable(video::Cap::AlphaTest);
  for (int s = 0; s < kSlots; ++s) {
    if (!slotVisible[s]) continue;
    // The push and pop keep one slot's camera transform from carrying over into the next slot.
    ctx_.gl.PushMatrix();
    const LayerPos pos = host_.MasterLayerPos(s);
    cams_.ApplyMain(ctx_.gl, *cams_.Of(s).hud, pos.x, pos.y, 1);
    // Taking the request clears it, so it is read once per slot and the result shared by all its
    // layers.
    const bool force = host_.TakeForceUpdate(s);
    for (int j = 0; j < kLayers; ++j) {
      auto& l = slots[s].text[j];
      if (!l || !textActive[At(s, j)] || IsOSD(l->Spec.GetID())) continue;
      RefreshTint(s, l->Tint, l->TintChanged, l->Spec, nullptr);
      BoundsCheck(*l);
      l->PosChanged = force;
      l->Update();
      l->Render();
    }
    ctx_.gl.PopMatrix();
  }
  ctx_.gl.Disable(video::Cap::AlphaTest);
}

std::optional<int> SlotLayers::ShownModeFormat(int slot) const {
  if (slot < 0 || slot >= kSlots) return std::nullopt;
  // The mode list is the outer loop, so its order beats the table position: with SHR1 active in
  // entry 0 and HGR1 in entry 5, the HGR1 format is returned.
  for (const char* id : {"LOGR", "DLGR", "HGR1", "HGR2", "DHR1", "DHR2", "VCTR", "CUBE", "SHR1"}) {
    for (const auto& l : slots[slot].graphicsSpecs) {
      if (l && l->GetActive() && l->HasID(id)) return static_cast<int>(l->GetFormat());
    }
  }
  return std::nullopt;
}

void SlotLayers::RenderGraphicsLayers() {
  const int sel = host_.SelectedSlot();
  const auto fmtOf = ShownModeFormat(sel);
  // The selected slot's format picks the camera index for all visible slots; with no graphics mode
  // active it falls back to 0.
  cams_.layerCameraIndex = fmtOf ? SelectedCameraIndex(*fmtOf, host_.PureBoot(sel)) : 0;
  for (int s = 0; s < kSlots; ++s) {
    if (!slotVisible[s]) continue;
    ctx_.gl.PushMatrix();
    const LayerPos pos = host_.MasterLayerPos(s);
    cams_.ApplyMain(ctx_.gl, *cams_.Of(s).layers[cams_.layerCameraIndex], pos.x, pos.y, 16);
    for (int j = 0; j < kLayers; ++j) {
      auto& l = slots[s].graphics[j];
      if (!l || !graphicsActive[At(s, j)]) continue;
      RefreshTint(s, l->Tint, l->TintChanged, l->Spec, &l->DepthChanged);
      l->Update();
      l->Render();
    }
    ctx_.gl.PopMatrix();
  }
}

// Draws the layers RenderTextLayers left out, using the activity flags from its update. Tint
// refresh requests are not handled here.
void SlotLayers::RenderTextLayersOSD() {
  ctx_.gl.Enable(video::Cap::AlphaTest);
  for (int s = 0; s < kSlots; ++s) {
    if (!slotVisible[s]) continue;
    ctx_.gl.PushMatrix();
    Cameras& c = cams_.Of(s);
    c.osd->SetAspect(1.788889);
    cams_.ApplyOSD(ctx_.gl, *c.osd);
    const bool force = host_.TakeForceUpdate(s);
    for (int j = 0; j < kLayers; ++j) {
      auto& l = slots[s].text[j];
      if (!l || !textActive[At(s, j)] || !IsOSD(l->Spec.GetID())) continue;
      BoundsCheck(*l);
      l->PosChanged = force;
      // Fetches again, after the update pass already did, so the display shows its contents as of
      // this draw.
      l->Fetch();
      l->Update();
      l->Render();
    }
    ctx_.gl.PopMatrix();
  }
  ctx_.gl.Disable(video::Cap::AlphaTest);
}

}  // namespace ambrel::frame
