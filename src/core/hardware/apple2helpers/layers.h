// The layer and video-mode helpers of an Apple II slot: finding its text
// (HUD) and graphics layers by id, the slot's selected text layer (where
// all text output goes), the text-mode presets, the 3-D and extended
// graphics layers' bounds, palette entries, the on-screen display and its
// progress bar. Every helper takes the slot's interpreter handle first.
//
// A layer a helper needs and the slot lacks stops the calling task with a
// Failure naming it; lookups that may fail log a verbose line and return
// nothing. The selected text layer of each slot is kept in a small
// process-wide table of relaxed words, so any task may read it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/hardware/apple2helpers/role_set.h"
#include "core/types/layerspecmm.h"
#include "core/types/textbuffer.h"

namespace ambrel::types {
class CubeScreen;
class SpriteController;
class VectorBuffer;
}

namespace ambrel::apple2helpers {

using types::LayerSpecMapped;
using types::TextBuffer;

// --- lookup
LayerSpecMapped* GETHUD(const Display& ent, const std::string& id);
LayerSpecMapped* GETGFX(const Display& ent, const std::string& id);
std::string SelectedHUD(const Display& ent);
LayerSpecMapped* GetSelectedHUD(const Display& ent);
// The selected layer's text buffer; a Failure "HUD Layer <id> not found" or
// "HUD Layer <id> missing control interface" without one.
TextBuffer& TEXT(const Display& ent);
// The text buffer of a named layer, with the same failures.
TextBuffer& TextOf(const Display& ent, const std::string& id);
// The vector buffer of "VCTR"; a Failure "GFX Layer VCTR not found" or
// "GFX Layer VCTR missing control interface" without one.
types::VectorBuffer& VECTOR(const Display& ent);
// The voxel cube of "CUBE", made on first use over the memory the profile
// hints for the layer and kept in the descriptor; a Failure "GFX Layer
// CUBE not found" without the layer.
types::CubeScreen& CUBE(const Display& ent);
// A fresh handle on the slot's sprite block; SpriteReset switches all 128
// sprites off and clears them.
types::SpriteController GetSpriteController(const Display& ent);
void SpriteReset(const Display& ent);

std::pair<std::map<std::string, bool>, std::map<std::string, bool>> GetActiveLayers(const Display& ent);
void SetActiveLayers(const Display& ent, const std::map<std::string, bool>& gfx,
                     const std::map<std::string, bool>& hud);
std::vector<std::string> GetActiveVideoModes(const Display& ent);
std::vector<std::string> GetActiveTextModes(const Display& ent);
std::string GetVideoMode(const Display& ent);
void GFXDisable(const Display& ent);
bool IsVectorLayerEnabled(const Display& ent);

// --- text layer selection and text modes
void SelectHUD(const Display& ent, const std::string& id);
void MonitorPanel(const Display& ent, bool on);
void TEXT40(const Display& ent);
void TEXT80(const Display& ent);
void TEXTMAX(const Display& ent);
void MODE40(const Display& ent);
void MODE80(const Display& ent);
void MODE80Preserve(const Display& ent);
void MODE80PreserveAlt(const Display& ent);
void MODE40Preserve(const Display& ent);
void TextMode(const Display& ent);
void UseAltChars(const Display& ent, bool on);
void RotatePalette(const Display& ent, int first, int last, int step);
int GetKrvOffsetLine(const Display& ent);
// The mode word (descriptor word 6) of the selected text layer: 0 its own
// buffer, 2 and 3 the machine's text page in 80 and 40 columns.
void SetTextLayerMode(const Display& ent, int mode);

// --- 3-D and extended graphics layers
void VectorLayerEnable(const Display& ent, bool on, bool keepText);
void VectorLayerEnableFullText(const Display& ent, bool on);
void CubeLayerEnable(const Display& ent, bool on, bool keepText);
void CubeLayerEnableCustom(const Display& ent, bool on, bool keepText, int width, int height);
void XGRLayerEnableCustom(const Display& ent, const std::string& id, bool on, bool keepText, int width,
                          int height);
// Turns super hi-res on ($C029 = 192) and sets "SHR1" to 640 or 320
// pixels across; a Failure "SHR1 is nil" without the layer or its buffer.
void SuperHiresEnable(const Display& ent, bool mode640);

// --- palettes: entry n mod the palette size; a negative remainder or an
// empty palette changes nothing.
void SetColorRGBA(const Display& ent, const std::string& id, int n, int r, int g, int b, int a);
void SetTextColorRGBA(const Display& ent, const std::string& id, int n, int r, int g, int b, int a);
void SetColorDepth(const Display& ent, const std::string& id, int n, int depth);
void SetColorOffset(const Display& ent, const std::string& id, int n, int offset);

// --- on-screen display
void SetOSDMenuOpen(bool open);
void OSDPanel(const Display& ent, bool on);
// Shows a message on the "OOSD" layer and clears it three seconds later on
// a timer task of its own.
void OSDShow(const Display& ent, const std::string& text);
// How many shown messages still wait to be cleared; a host that frees the
// memory map waits for none to be left.
int OSDClearsPending();
// The display's rows as text, read under the display's lock, so that any
// thread may look; empty without an "OOSD" layer.
std::vector<std::string> OSDStrings(const Display& ent);
// A message with a bar of 40 - length cells, the given fraction filled.
void OSDShowProgress(const Display& ent, const std::string& text, double fraction);

// --- restart
// Leaves a launch request for the slot (language, working folder, text
// typed after start), forgets the disks of drives 1 and 2 and asks the VM
// host to rebuild the slot.
void CommandResetOverride(const Display& ent, const std::string& dialect, const std::string& workingDir,
                          const std::string& runCommand);
// Restarts the slot in language `name` ("fp", "int", "logo", "shell"): a
// launch request for the language's visible start-up ("!" + name) in the
// local user folder, the slot's dialect-switch flag, then a halt of what
// runs now. The slot host carries the request out when it rebuilds the slot.
void SwitchToDialect(const Display& ent, const std::string& name);

// Codes of the progress bar's filled and empty cells.
inline constexpr std::uint64_t kOSDBarFilled = 1150;
inline constexpr std::uint64_t kOSDBarEmpty = 1027;

}  // namespace ambrel::apple2helpers
