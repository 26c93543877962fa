/*
 * Finds a slot's text (HUD) and graphics (GFX) layers by id, and switches them and their text
 * buffers between display modes. Most text functions go through the slot's selected layer id, kept
 * in a process-wide table of atomics, then to that layer and its buffer; a missing layer or buffer
 * usually ends in a Failure. Enabling a vector, cube or XGR picture also resizes or hides the
 * selected text layer. On-screen messages take a lock of their own, and one background task clears
 * them after a delay.
 */
#include "core/hardware/apple2helpers/layers.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core/hires/shr.h"
#include "core/memory/control_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/diskpaths.h"
#include "core/settings/render_switches.h"
#include "core/settings/settings.h"
#include "core/types/cubemode.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "core/types/spriteconfig.h"
#include "core/types/vectors.h"
#include "fmt/console.h"
#include "utils/error.h"
#include "utils/text.h"

namespace ambrel::apple2helpers {

using interfaces::ExecutionControl;
using interfaces::ProcessorHost;
using interfaces::SlotDisplay;

namespace {

// The selected text layer id of each slot, packed four characters to a
// word, "TEXT" at start.
struct Selection {
  // Packed ids fit in one atomic word, so a thread can read a slot's selection without a lock
  // while another changes it.
  std::array<std::atomic<std::uint64_t>, 10> ids;
  // One flag for the whole process: while it is set, no slot shows messages or changes its message
  // panel, and a delayed clear leaves the layer visible.
  std::atomic<bool> osdMenuOpen{false};
  Selection() {
    for (auto& id : ids) id.store(types::PackLayerID("TEXT"), std::memory_order_relaxed);
  }
};
Selection& TheSelection() {
  static Selection s;
  return s;
}

// Reads the characters from the highest byte down and drops blanks and zero bytes, so 0x54455854
// gives "TEXT" and a shorter id comes back without padding.
std::string UnpackID(std::uint64_t w) {
  char s[4];
  std::size_t n = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((w >> shift) & 0xFF);
    if (c != ' ' && c != 0) s[n++] = c;
  }
  return std::string(s, n);
}

int SlotOf(const Display& ent) {
  const int s = ent.As<ProcessorHost>().GetMemIndex();
  // An index outside the table uses slot 0, so the result can index the per-slot arrays directly.
  return s >= 0 && s < 10 ? s : 0;
}

LayerSpecMapped& RequireHUD(const Display& ent, const std::string& id, const std::string& message) {
  LayerSpecMapped* l = GETHUD(ent, id);
  // GETHUD has already printed the id it missed; the Failure carries the caller's own message,
  // which may name another layer.
  if (l == nullptr) throw Failure(Error(message));
  return *l;
}

TextBuffer& ControlOf(LayerSpecMapped& l) {
  if (!l.Control) throw Failure(Error("layer has a nil control surface"));
  return *l.Control;
}

void SetMode(LayerSpecMapped& l, int mode) {
  l.SetSubFormat(static_cast<types::LayerSubFormat>(mode));
}

// Reads an entry, lets the caller change some fields and writes it back, so fields that are not
// set keep their values. A missing layer, an empty palette or a missing entry is ignored silently.
void PaletteEntry(LayerSpecMapped* l, int n, const std::function<void(types::VideoColor&)>& change) {
  if (l == nullptr) return;
  const int size = static_cast<int>(l->GetPaletteSize());
  if (size <= 0) return;
  const int k = n % size;  // the remainder keeps n's sign
  // Indexes past the end wrap, while most negative ones are ignored: in a palette of 16, 18
  // changes entry 2 and -3 changes nothing.
  if (k < 0) return;
  auto c = l->GetPaletteColor(k);
  if (!c) return;
  change(*c);
  l->SetPaletteColor(k, *c);
  // The refresh mark follows the write, so the layer is redrawn with the new colour.
  l->SetRefresh(true);
}

// The text layer's bounds for a 3-D or extended layer: the bottom four rows
// under a picture, nothing, or the whole screen.
void TextBoundsFor(const Display& ent, bool on, bool keepText) {
  // Acts on the selected layer, not on a fixed one. When the picture is switched off, keepText has
  // no effect and the text gets the full screen back.
  LayerSpecMapped& t = RequireHUD(ent, SelectedHUD(ent), "Expected layer id TEXT not found");
  if (on && keepText) {
    t.SetActive(true);
    t.SetBounds(0, 40, 79, 47);
  } else if (on) {
    t.SetActive(false);
    // These bounds start past the last column (79) and the last row (47), so no text cell lies
    // inside them.
    t.SetBounds(80, 48, 80, 48);
  } else {
    t.SetActive(true);
    t.SetBounds(0, 0, 79, 47);
  }
}

void SetCameraSelect(const Display& ent, std::uint64_t v) { ent.As<SlotDisplay>().SetMemory(700114, v); }

}  // namespace

// A miss is printed and returned as null, so callers that can go on without the layer test the
// pointer and the others use RequireHUD.
LayerSpecMapped* GETHUD(const Display& ent, const std::string& id) {
  LayerSpecMapped* l = ent.As<SlotDisplay>().GetHUDLayerByID(id);
  if (l == nullptr)
    fmt::Printf("HUD Layer %s not found in vm %d\n", id, ent.As<ProcessorHost>().GetMemIndex());
  return l;
}

LayerSpecMapped* GETGFX(const Display& ent, const std::string& id) {
  LayerSpecMapped* l = ent.As<SlotDisplay>().GetGFXLayerByID(id);
  if (l == nullptr)
    fmt::Printf("GFX Layer %s not found in vm %d\n", id, ent.As<ProcessorHost>().GetMemIndex());
  return l;
}

namespace {

// The selected id as text, unpacked again only when the slot's selection
// word changed since this thread last asked (the cursor is read after
// every statement a program runs). The word 0 unpacks to "".
const std::string& SelectedID(const Display& ent) {
  const auto slot = static_cast<std::size_t>(SlotOf(ent));
  const std::uint64_t w = TheSelection().ids[slot].load(std::memory_order_relaxed);
  constexpr std::size_t kSlots = std::tuple_size_v<decltype(Selection::ids)>;
  // Each thread has its own cache, so no lock is needed. The returned reference points into it,
  // and its text changes when this thread asks again after a new selection; SelectedHUD returns a
  // copy for callers that keep the id.
  thread_local std::array<std::pair<std::uint64_t, std::string>, kSlots> unpacked{};
  auto& [word, id] = unpacked[slot];
  if (word != w) {
    id = UnpackID(w);
    word = w;
  }
  return id;
}

}  // namespace

std::string SelectedHUD(const Display& ent) { return SelectedID(ent); }

LayerSpecMapped* GetSelectedHUD(const Display& ent) { return GETHUD(ent, SelectedID(ent)); }

// Tells a missing layer from a layer without a buffer in the message, and names the id in both
// cases.
TextBuffer& TextOf(const Display& ent, const std::string& id) {
  LayerSpecMapped& l = RequireHUD(ent, id, "HUD Layer " + id + " not found");
  if (!l.Control) throw Failure(Error("HUD Layer " + id + " missing control interface"));
  return *l.Control;
}

TextBuffer& TEXT(const Display& ent) { return TextOf(ent, SelectedHUD(ent)); }

types::VectorBuffer& VECTOR(const Display& ent) {
  LayerSpecMapped* l = GETGFX(ent, "VCTR");
  if (l == nullptr) throw Failure(Error("GFX Layer VCTR not found"));
  if (!l->VControl) throw Failure(Error("GFX Layer VCTR missing control interface"));
  return *l->VControl;
}

types::CubeScreen& CUBE(const Display& ent) {
  LayerSpecMapped* l = GETGFX(ent, "CUBE");
  if (l == nullptr) throw Failure(Error("GFX Layer CUBE not found"));
  // The cube's screen is built over the slot's "CUBE" memory on first use and then kept in the
  // layer, so later calls return the same object.
  if (!l->CubeControl) {
    memory::MemoryMap* mm = ent.As<ProcessorHost>().GetMemoryMap();
    if (mm == nullptr) throw Failure(Error("GFX Layer CUBE not found"));
    auto words = types::NewMcbWords(mm->GetHintedMemorySlice(ent.As<ProcessorHost>().GetMemIndex(), "CUBE"));
    l->CubeControl = std::make_shared<types::CubeScreen>(l->GetBase(), 65536, std::move(words));
  }
  return *l->CubeControl;
}

types::SpriteController GetSpriteController(const Display& ent) {
  memory::MemoryMap* mm = ent.As<ProcessorHost>().GetMemoryMap();
  if (mm == nullptr) throw Failure(Error("no memory for the sprite controller"));
  // The controller is a temporary built for each call. SpriteReset depends on its changes going
  // through the slot's words, since the object itself is gone right after.
  return types::SpriteController(types::NewSlotWords(*mm, ent.As<ProcessorHost>().GetMemIndex()),
                                 types::kSpriteBase);
}

void SpriteReset(const Display& ent) { GetSpriteController(ent).Reset(); }

// The graphics layers come first and the text layers second, keyed by id, so the two maps can be
// handed to SetActiveLayers to restore the state.
std::pair<std::map<std::string, bool>, std::map<std::string, bool>> GetActiveLayers(const Display& ent) {
  std::pair<std::map<std::string, bool>, std::map<std::string, bool>> out;
  for (auto* l : ent.As<SlotDisplay>().GetGFXLayerSet()) {
    if (l) out.first[l->GetID()] = l->GetActive();
  }
  for (auto* l : ent.As<SlotDisplay>().GetHUDLayerSet()) {
    if (l) out.second[l->GetID()] = l->GetActive();
  }
  return out;
}

void SetActiveLayers(const Display& ent, const std::map<std::string, bool>& gfx,
                     const std::map<std::string, bool>& hud) {
  // Changes only the layers named in the maps. An id that the slot does not have is printed and
  // skipped.
  for (const auto& [id, on] : gfx) {
    if (auto* l = GETGFX(ent, id)) l->SetActive(on);
  }
  for (const auto& [id, on] : hud) {
    if (auto* l = GETHUD(ent, id)) l->SetActive(on);
  }
}

std::vector<std::string> GetActiveVideoModes(const Display& ent) {
  static const std::map<std::string, std::string> kPartner = {
      {"HGR1", "HGR2"}, {"HGR2", "HGR1"}, {"DHR1", "DHR2"},
      {"DHR2", "DHR1"}, {"XGR1", "XGR2"}, {"XGR2", "XGR1"}};
  std::vector<std::string> out;
  for (auto* l : ent.As<SlotDisplay>().GetGFXLayerSet()) {
    if (l == nullptr || !l->GetActive()) continue;
    const std::string id = l->GetID();
    out.push_back(id);
    // Both pages of a pair are reported even if just one is active. With both active, each id
    // appears twice: HGR1, HGR2, HGR2, HGR1.
    if (auto it = kPartner.find(id); it != kPartner.end()) out.push_back(it->second);
  }
  return out;
}

std::vector<std::string> GetActiveTextModes(const Display& ent) {
  std::vector<std::string> out;
  for (auto* l : ent.As<SlotDisplay>().GetHUDLayerSet()) {
    if (l && l->GetActive()) out.push_back(l->GetID());
  }
  return out;
}

std::string GetVideoMode(const Display& ent) {
  // The list order decides when several layers are active: LOGR wins over HGR1. Layers that are
  // not listed, such as XGR1, count as "TEXT".
  for (const char* id : {"LOGR", "DLGR", "HGR1", "HGR2", "DHR1", "DHR2", "VCTR", "CUBE", "SHR1"}) {
    if (auto* l = GETGFX(ent, id); l && l->GetActive()) return id;
  }
  return "TEXT";
}

void GFXDisable(const Display& ent) {
  for (auto* l : ent.As<SlotDisplay>().GetGFXLayerSet()) {
    if (l && l->GetActive()) l->SetActive(false);
  }
}

bool IsVectorLayerEnabled(const Display& ent) {
  auto* l = GETGFX(ent, "VCTR");
  return l && l->GetActive();
}

void SelectHUD(const Display& ent, const std::string& id) {
  // The old layer is switched off before the new one is switched on, so selecting the layer that
  // is already selected leaves it active.
  RequireHUD(ent, SelectedHUD(ent), "HUD Layer TEXT not found").SetActive(false);
  RequireHUD(ent, id, "HUD Layer TEXT not found").SetActive(true);
  TheSelection().ids[static_cast<std::size_t>(SlotOf(ent))].store(types::PackLayerID(id),
                                                                  std::memory_order_relaxed);
}

void MonitorPanel(const Display& ent, bool on) {
  LayerSpecMapped& moni = RequireHUD(ent, "MONI", "HUD Layer MONI not found");
  // A machine that draws its own picture keeps its text layers as they are
  // (the slot's machine says so, whatever profile the slot is set to next).
  const bool ownPicture = settings::SlotOwnPicture[static_cast<std::size_t>(SlotOf(ent))].load();
  moni.SetActive(on);
  if (!ownPicture) {
    if (on) {
      RequireHUD(ent, "TEXT", "HUD Layer TEXT not found").SetActive(false);
      // TXT2 is switched off with the panel's appearance but not switched on again afterwards;
      // only TEXT returns.
      RequireHUD(ent, "TXT2", "HUD Layer TEXT not found").SetActive(false);
    } else {
      RequireHUD(ent, "TEXT", "HUD Layer TEXT not found").SetActive(true);
    }
  }
  // The selection follows the panel even for a machine with its own picture, so text calls then
  // reach the layer selected here.
  TheSelection().ids[static_cast<std::size_t>(SlotOf(ent))].store(
      types::PackLayerID(on ? "MONI" : "TEXT"), std::memory_order_relaxed);
}

void TEXT40(const Display& ent) {
  // Switching an XGR layer off also makes the selected text layer active and full-screen, through
  // TextBoundsFor. The buffer is set up after that.
  XGRLayerEnableCustom(ent, "XGR1", false, false, 0, 0);
  XGRLayerEnableCustom(ent, "XGR2", false, false, 0, 0);
  TextBuffer& t = ControlOf(RequireHUD(ent, SelectedHUD(ent), "Expected layer id TEXT not found"));
  t.SetSizeAndClear(5);
  t.NormalInterleave();
  t.NormalChars();
  t.FullRefresh();
}

void TEXT80(const Display& ent) {
  XGRLayerEnableCustom(ent, "XGR1", false, false, 0, 0);
  XGRLayerEnableCustom(ent, "XGR2", false, false, 0, 0);
  TextBuffer& t = ControlOf(RequireHUD(ent, SelectedHUD(ent), "Expected layer id TEXT not found"));
  t.SetSizeAndClear(1);
  t.SwitchedInterleave();
  t.AltChars();
  t.FullRefresh();
}

// Unlike TEXT40 and TEXT80, this leaves the XGR layers and the text bounds as they are.
void TEXTMAX(const Display& ent) {
  TextBuffer& t = ControlOf(RequireHUD(ent, SelectedHUD(ent), "Expected layer id TEXT not found"));
  t.SetSizeAndClear(0);
  t.SwitchedInterleave();
  t.AltChars();
  t.FullRefresh();
}

void MODE40(const Display& ent) {
  LayerSpecMapped& l = RequireHUD(ent, SelectedHUD(ent), "Expected layer id TEXT not found");
  TextBuffer& t = ControlOf(l);
  // Activates the layer itself, since no XGR call does so here, and resets its sub-format at the
  // end.
  l.SetActive(true);
  t.NormalInterleave();
  t.SetSizeAndClear(5);
  t.NormalChars();
  t.FullRefresh();
  t.NormalInterleave();
  SetMode(l, 0);
}

void MODE80(const Display& ent) {
  TextBuffer& t = ControlOf(RequireHUD(ent, SelectedHUD(ent), "Expected layer id TEXT not found"));
  t.SetSizeAndClear(1);
  t.AltChars();
  t.FullRefresh();
}

void MODE80Preserve(const Display& ent) {
  // Works on "TEXT" whatever layer is selected. There is no SetSizeAndClear, so the text on the
  // screen stays; only the sub-format changes.
  LayerSpecMapped& l = RequireHUD(ent, "TEXT", "HUD Layer TEXT not found");
  TextBuffer& t = ControlOf(l);
  l.SetActive(true);
  SetMode(l, 2);
  t.FullRefresh();
}

void MODE80PreserveAlt(const Display& ent) {
  LayerSpecMapped& l = RequireHUD(ent, "TXT2", "HUD Layer TXT2 not found");
  TextBuffer& t = ControlOf(l);
  // Sets the mode of TXT2 without making it visible.
  SetMode(l, 2);
  t.FullRefresh();
}

void MODE40Preserve(const Display& ent) {
  // While another layer is selected, such as the monitor panel, the call does nothing, so TEXT is
  // not brought up over it.
  if (SelectedHUD(ent) != "TEXT") return;
  LayerSpecMapped& l = RequireHUD(ent, "TEXT", "HUD Layer TEXT not found");
  TextBuffer& t = ControlOf(l);
  l.SetActive(true);
  SetMode(l, 3);
  t.NormalChars();
  t.FullRefresh();
}

void TextMode(const Display& ent) {
  TextBuffer& t = ControlOf(RequireHUD(ent, SelectedHUD(ent), "Expected layer id TEXT not found"));
  // The cursor is saved first, because the soft-switch writes and the new window below may move
  // it.
  const std::int64_t cx = t.CX, cy = t.CY;
  const int vs = types::FontHOf(t.Font);
  // Counts the text rows of the current window before it is replaced: rows 40 to 47 with a font
  // height of 2 give 8 / 2 = 4. A font height of 0 counts as no rows instead of dividing by zero.
  const std::int64_t rows = vs > 0 ? (t.EY - t.SY + 1) / vs : 0;
  // On the Apple II these soft switches select text, page 1, mixed and lo-res, in this order; the
  // access matters, not the value written.
  for (int a : {0xC051, 0xC054, 0xC053, 0xC056}) ent.As<SlotDisplay>().SetMemory(a, 0);
  XGRLayerEnableCustom(ent, "XGR1", false, false, 0, 0);
  XGRLayerEnableCustom(ent, "XGR2", false, false, 0, 0);
  t.SetWindow(0, 0, 79, 47);
  t.CX = cx;
  // The cursor row is kept if the old window held at least one text row; otherwise the cursor goes
  // to row 23. The column is kept either way.
  t.CY = rows > 0 ? cy : 23;
  t.Repos();
  t.Attribute = types::VA_NORMAL;
}

void UseAltChars(const Display& ent, bool on) {
  TextBuffer& t = TEXT(ent);
  if (on) {
    t.AltChars();
  } else {
    t.NormalChars();
  }
}

void RotatePalette(const Display& ent, int first, int last, int step) {
  TEXT(ent).RotatePalette(first, last, step);
}

int GetKrvOffsetLine(const Display& ent) {
  const std::int64_t cy = TEXT(ent).CY;
  // Takes the offset of column 0 in the cursor's row, so the cursor's column plays no part.
  return static_cast<int>(types::InterleavedOffset(0, 0, cy));
}

void SetTextLayerMode(const Display& ent, int mode) {
  LayerSpecMapped& l = RequireHUD(ent, SelectedHUD(ent), "Expected layer id TEXT not found");
  // Called only for its check: a layer without a buffer throws here, before its mode is changed.
  ControlOf(l);
  SetMode(l, mode);
}

void VectorLayerEnable(const Display& ent, bool on, bool keepText) {
  // A full-screen tool that holds the slot's screen keeps its layers; the
  // hold flag belongs to the application shell and is not built yet.
  if (auto* v = GETGFX(ent, "VCTR")) v->SetActive(on);
  TextBoundsFor(ent, on, keepText);
}

void VectorLayerEnableFullText(const Display& ent, bool on) {
  // With on false, the vector layer is left as it is; the text layer gets the full screen in both
  // cases.
  if (on) {
    if (auto* v = GETGFX(ent, "VCTR")) v->SetActive(true);
  }
  LayerSpecMapped& t = RequireHUD(ent, SelectedHUD(ent), "Expected layer id TEXT not found");
  t.SetActive(true);
  t.SetBounds(0, 0, 79, 47);
}

void CubeLayerEnable(const Display& ent, bool on, bool keepText) {
  if (auto* c = GETGFX(ent, "CUBE")) c->SetActive(on);
  TextBoundsFor(ent, on, keepText);
  if (!on) {
    // The cube's own camera goes back to where the next cube starts.
    if (auto* mm = ent.As<ProcessorHost>().GetMemoryMap())
      types::NewOrbitController(types::NewSlotWords(*mm, ent.As<ProcessorHost>().GetMemIndex()), 1)
          .ResetALL();
    SetCameraSelect(ent, 0);
  }
}

void CubeLayerEnableCustom(const Display& ent, bool on, bool keepText, int width, int height) {
  LayerSpecMapped* c = GETGFX(ent, "CUBE");
  if (on) {
    if (c) {
      c->SetActive(true);
      c->SetWidth(static_cast<std::uint16_t>(width));
      c->SetHeight(static_cast<std::uint16_t>(height));
      // Bounds include their last cell, hence the minus one: a width of 280 gives columns 0 to
      // 279.
      c->SetBounds(0, 0, width - 1, height - 1);
    }
    TextBoundsFor(ent, true, keepText);
    if (c) c->SetDirty(true);
    SetCameraSelect(ent, 1);
  } else {
    // Switching off here leaves the cube's camera where it is, while CubeLayerEnable resets it.
    if (c) c->SetActive(false);
    TextBoundsFor(ent, false, keepText);
    SetCameraSelect(ent, 0);
  }
}

void XGRLayerEnableCustom(const Display& ent, const std::string& id, bool on, bool keepText, int width,
                          int height) {
  LayerSpecMapped* x = GETGFX(ent, id);
  // Without this layer the text layer is not touched either, so the text modes can call this for
  // slots that have no XGR layers.
  if (x == nullptr) return;
  if (on) {
    x->SetActive(true);
    x->SetWidth(static_cast<std::uint16_t>(width));
    x->SetHeight(static_cast<std::uint16_t>(height));
    x->SetBounds(0, 0, width - 1, height - 1);
  } else {
    x->SetActive(false);
  }
  TextBoundsFor(ent, on, keepText);
}

void SuperHiresEnable(const Display& ent, bool mode640) {
  ent.As<SlotDisplay>().SetMemory(0xC029, 192);
  LayerSpecMapped* l = GETGFX(ent, "SHR1");
  // The cast also checks the kind of controller: a missing layer, a missing controller and one of
  // another type all give null and end in the same Failure.
  auto* shr = l ? dynamic_cast<hires::SuperHiResBuffer*>(l->HControl.get()) : nullptr;
  if (shr == nullptr) throw Failure(Error("SHR1 is nil"));
  if (mode640) {
    shr->Init640();
  } else {
    shr->Init320();
  }
}

void CommandResetOverride(const Display& ent, const std::string& dialect, const std::string& workingDir,
                          const std::string& runCommand) {
  const auto slot = static_cast<std::size_t>(SlotOf(ent));
  settings::VMLauncherConfig launch;
  launch.WorkingDir = workingDir;
  launch.Dialect = dialect;
  launch.RunCommand = runCommand;
  // The launch settings and the empty disk paths are stored before the restart flag is raised, so
  // they are in place for whatever reacts to the flag.
  settings::PendingLaunch[slot].Set(std::move(launch));
  settings::Disk0Path[slot].Set({});
  settings::Disk1Path[slot].Set({});
  if (memory::MemoryMap* mm = ent.As<ProcessorHost>().GetMemoryMap())
    memory::ControlView(*mm).IntSetSlotRestart(SlotOf(ent), 1);
}

void SwitchToDialect(const Display& ent, const std::string& name) {
  // A signed-in user of the online service would start in its root "/";
  // this program has no online-service client, so nobody is signed in and
  // the language starts in the local folder.
  const std::string workingDir = "/local/";
  settings::SlotDialectSwitch[static_cast<std::size_t>(SlotOf(ent))] = true;
  CommandResetOverride(ent, "!" + name, workingDir, " ");
  // Halting comes last, when the dialect flag, the pending launch and the restart request are
  // already set.
  ent.Ask<ExecutionControl>()->Halt();
}

void SetColorRGBA(const Display& ent, const std::string& id, int n, int r, int g, int b, int a) {
  PaletteEntry(GETGFX(ent, id), n, [&](types::VideoColor& c) {
    // Each component keeps only its low eight bits: 255 stays 255, while 256 becomes 0.
    c.Red = static_cast<std::uint8_t>(r);
    c.Green = static_cast<std::uint8_t>(g);
    c.Blue = static_cast<std::uint8_t>(b);
    c.Alpha = static_cast<std::uint8_t>(a);
  });
}

void SetTextColorRGBA(const Display& ent, const std::string& id, int n, int r, int g, int b, int a) {
  // Differs from SetColorRGBA in the layer set it searches: text layers instead of graphics
  // layers.
  PaletteEntry(GETHUD(ent, id), n, [&](types::VideoColor& c) {
    c.Red = static_cast<std::uint8_t>(r);
    c.Green = static_cast<std::uint8_t>(g);
    c.Blue = static_cast<std::uint8_t>(b);
    c.Alpha = static_cast<std::uint8_t>(a);
  });
}

void SetColorDepth(const Display& ent, const std::string& id, int n, int depth) {
  PaletteEntry(GETGFX(ent, id), n,
               [&](types::VideoColor& c) { c.Depth = static_cast<std::uint8_t>(depth); });
}

void SetColorOffset(const Display& ent, const std::string& id, int n, int offset) {
  PaletteEntry(GETGFX(ent, id), n,
               [&](types::VideoColor& c) { c.Offset = static_cast<std::int8_t>(offset); });
}

namespace {

// The on-screen display is written from whichever thread shows a message
// (the window's, the timer task's, a Logo routine's) and by its delayed
// clear, so every change of an "OOSD" layer and its buffer holds this lock.
// It is taken after the layer is looked up and held by nothing else.
std::mutex& OSDLock() {
  static std::mutex m;
  return m;
}

// The delayed clears of the process: one task that clears each shown
// message's layer when its time comes. The layer copies hold their own
// references to the buffer and the descriptor words, so a clear due after
// the slot was rebuilt writes only memory nobody shows any more.
class OSDClears {
 public:
  using Clock = std::chrono::steady_clock;

  // Queues a clear and starts the task with the first one. The test and the start happen under the
  // lock, so two threads showing messages at once cannot start it twice.
  void After(Clock::duration delay, const LayerSpecMapped& layer, int slot) {
    {
      std::lock_guard l(mu_);
      due_.emplace(Clock::now() + delay, Due{layer, slot});
      ++pending_;
      if (!started_) {
        started_ = true;
        std::thread([this] { Loop(); }).detach();
      }
    }
    // Wakes the task so that it looks at the queue again, since the new entry may be due before
    // the one it waits for.
    wake_.notify_one();
  }

  int Pending() {
    std::lock_guard l(mu_);
    // Counts the queued clears and the one being carried out, so 0 means that every clear asked
    // for so far has finished.
    return pending_;
  }

 private:
  struct Due {
    // A copy of the layer, not a pointer, so that the entry stays usable when the slot's own layer
    // object is gone.
    LayerSpecMapped layer;
    int slot;
  };

  [[noreturn]] void Loop() {
    std::unique_lock l(mu_);
    for (;;) {
      // The queue is examined anew after every wait, because a wake-up may be spurious or an
      // earlier entry may have arrived.
      if (due_.empty()) {
        wake_.wait(l);
        continue;
      }
      const auto first = due_.begin();
      if (Clock::now() < first->first) {
        wake_.wait_until(l, first->first);
        continue;
      }
      // The entry is taken out of the queue while the lock is held, as the iterator may not be
      // used once other threads can change the map.
      Due d = std::move(first->second);
      due_.erase(first);
      // Clearing runs without the queue's lock, so After and Pending do not wait for the screen
      // work, and this lock is never held together with OSDLock.
      l.unlock();
      Clear(d);
      l.lock();
      --pending_;
    }
  }

  static void Clear(Due& d) {
    {
      std::lock_guard osd(OSDLock());
      // The buffer is known to exist: OSDMessage has thrown for a layer without one before a clear
      // could be queued.
      d.layer.Control->BGColor = 0;
      d.layer.Control->Shade = 0;
      d.layer.Control->ClearScreen();
      // While the menu is open the layer stays active, or the delayed clear of an old message
      // would hide the menu.
      if (!TheSelection().osdMenuOpen.load(std::memory_order_relaxed)) d.layer.SetActive(false);
    }
    fmt::Printf("OSD Cleared on slot %d\n", d.slot);
  }

  // Guards the queue, the count and the start flag.
  std::mutex mu_;
  std::condition_variable wake_;
  // Ordered by due time, so the first entry is the next to run; a multimap keeps two entries that
  // fall on the same instant.
  std::multimap<Clock::time_point, Due> due_;
  int pending_ = 0;
  bool started_ = false;
};

OSDClears& TheOSDClears() {
  // Never destroyed: its task may still be waiting when the process ends.
  static OSDClears* clears = new OSDClears();
  return *clears;
}

LayerSpecMapped& OSDLayer(const Display& ent) { return RequireHUD(ent, "OOSD", "HUD Layer OOSD not found"); }

// Shows or hides the layer; the caller holds the display's lock.
void OSDPanelLocked(LayerSpecMapped& l, bool on) {
  l.SetActive(on);
  // The sub-format is set only when showing, so hiding the panel leaves its mode alone.
  if (on) SetMode(l, 0);
}

// The message part shared by OSDShow and OSDShowProgress; the caller holds
// the display's lock.
TextBuffer& OSDMessage(LayerSpecMapped& l, const std::string& text) {
  OSDPanelLocked(l, true);
  TextBuffer& t = ControlOf(l);
  // High contrast draws the message black on white.
  const bool contrast = settings::HighContrast.load();
  t.Font = 5;
  t.SetWindow(0, 0, 79, 47);
  t.FGColor = contrast ? 15 : 13;
  t.BGColor = 0;
  t.ClearScreen();
  t.GotoXY(0, 0);
  // The message colours are set after the clear, so they colour only the characters that follow,
  // while the rest of the layer keeps background 0.
  t.FGColor = contrast ? 0 : 13;
  t.BGColor = contrast ? 15 : 2;
  t.PutStr(text);
  return t;
}

}  // namespace

void SetOSDMenuOpen(bool open) { TheSelection().osdMenuOpen.store(open, std::memory_order_relaxed); }

void OSDPanel(const Display& ent, bool on) {
  // The open menu uses the same layer, so panel changes are ignored until it closes.
  if (TheSelection().osdMenuOpen.load(std::memory_order_relaxed)) return;
  LayerSpecMapped& l = OSDLayer(ent);
  std::lock_guard osd(OSDLock());
  OSDPanelLocked(l, on);
}

void OSDShow(const Display& ent, const std::string& text) {
  if (TheSelection().osdMenuOpen.load(std::memory_order_relaxed)) return;
  const int slot = ent.As<ProcessorHost>().GetMemIndex();
  fmt::Printf("OSD Shown on slot %d\n", slot);
  LayerSpecMapped& l = OSDLayer(ent);
  {
    std::lock_guard osd(OSDLock());
    TextBuffer& t = OSDMessage(l, text);
    t.HideCursor();
    t.FGColor = 15;
    t.FullRefresh();
  }
  // Queued after the display lock is released. The clear works on the layer and does not look at
  // which text it holds by then.
  TheOSDClears().After(std::chrono::seconds(3), l, slot);
}

int OSDClearsPending() { return TheOSDClears().Pending(); }

std::vector<std::string> OSDStrings(const Display& ent) {
  LayerSpecMapped* l = GETHUD(ent, "OOSD");
  // A slot without the message layer or its buffer reads as having no text, not as an error.
  if (l == nullptr || !l->Control) return {};
  std::lock_guard osd(OSDLock());
  return l->Control->GetStrings();
}

void OSDShowProgress(const Display& ent, const std::string& text, double fraction) {
  if (TheSelection().osdMenuOpen.load(std::memory_order_relaxed)) return;
  LayerSpecMapped& l = OSDLayer(ent);
  // No clear is queued for a progress message, so it stays until a later message, a panel change
  // or an earlier queued clear replaces it.
  std::lock_guard osd(OSDLock());
  TextBuffer& t = OSDMessage(l, text);
  // Text and bar share 40 columns, the text counted in bytes. Ten characters leave 30 columns, so
  // a fraction of 0.5 puts 15 filled marks and then 15 empty ones. Text of 40 bytes or more leaves
  // no room, and both loops end at once.
  const int room = 40 - static_cast<int>(text.size());
  const int filled = static_cast<int>(static_cast<float>(room) * static_cast<float>(fraction));
  for (int i = 0; i < filled; ++i) t.Put(kOSDBarFilled);
  for (int i = 0; i < room - filled; ++i) t.Put(kOSDBarEmpty);
  t.HideCursor();
  t.FullRefresh();
}

}  // namespace ambrel::apple2helpers
