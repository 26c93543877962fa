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

#include "core/types/layerspecmm.h"
#include "core/types/textbuffer.h"

namespace ambrel::types {
class CubeScreen;
class SpriteController;
class VectorBuffer;
}

namespace ambrel::interfaces {
class Interpretable;
}

namespace ambrel::apple2helpers {

using interfaces::Interpretable;
using types::LayerSpecMapped;
using types::TextBuffer;

// --- lookup
LayerSpecMapped* GETHUD(Interpretable& ent, const std::string& id);
LayerSpecMapped* GETGFX(Interpretable& ent, const std::string& id);
std::string SelectedHUD(Interpretable& ent);
LayerSpecMapped* GetSelectedHUD(Interpretable& ent);
// The selected layer's text buffer; a Failure "HUD Layer <id> not found" or
// "HUD Layer <id> missing control interface" without one.
TextBuffer& TEXT(Interpretable& ent);
// The text buffer of a named layer, with the same failures.
TextBuffer& TextOf(Interpretable& ent, const std::string& id);
// The vector buffer of "VCTR"; a Failure "GFX Layer VCTR not found" or
// "GFX Layer VCTR missing control interface" without one.
types::VectorBuffer& VECTOR(Interpretable& ent);
// The voxel cube of "CUBE", made on first use over the memory the profile
// hints for the layer and kept in the descriptor; a Failure "GFX Layer
// CUBE not found" without the layer.
types::CubeScreen& CUBE(Interpretable& ent);
// A fresh handle on the slot's sprite block; SpriteReset switches all 128
// sprites off and clears them.
types::SpriteController GetSpriteController(Interpretable& ent);
void SpriteReset(Interpretable& ent);

std::pair<std::map<std::string, bool>, std::map<std::string, bool>> GetActiveLayers(
    Interpretable& ent);
void SetActiveLayers(Interpretable& ent, const std::map<std::string, bool>& gfx,
                     const std::map<std::string, bool>& hud);
std::vector<std::string> GetActiveVideoModes(Interpretable& ent);
std::vector<std::string> GetActiveTextModes(Interpretable& ent);
std::string GetVideoMode(Interpretable& ent);
void GFXDisable(Interpretable& ent);
bool IsVectorLayerEnabled(Interpretable& ent);

// --- text layer selection and text modes
void SelectHUD(Interpretable& ent, const std::string& id);
void MonitorPanel(Interpretable& ent, bool on);
void TEXT40(Interpretable& ent);
void TEXT80(Interpretable& ent);
void TEXTMAX(Interpretable& ent);
void MODE40(Interpretable& ent);
void MODE80(Interpretable& ent);
void MODE80Preserve(Interpretable& ent);
void MODE80PreserveAlt(Interpretable& ent);
void MODE40Preserve(Interpretable& ent);
void TextMode(Interpretable& ent);
void UseAltChars(Interpretable& ent, bool on);
void RotatePalette(Interpretable& ent, int first, int last, int step);
int GetKrvOffsetLine(Interpretable& ent);
// The mode word (descriptor word 6) of the selected text layer: 0 its own
// buffer, 2 and 3 the machine's text page in 80 and 40 columns.
void SetTextLayerMode(Interpretable& ent, int mode);

// --- 3-D and extended graphics layers
void VectorLayerEnable(Interpretable& ent, bool on, bool keepText);
void VectorLayerEnableFullText(Interpretable& ent, bool on);
void CubeLayerEnable(Interpretable& ent, bool on, bool keepText);
void CubeLayerEnableCustom(Interpretable& ent, bool on, bool keepText, int width, int height);
void XGRLayerEnableCustom(Interpretable& ent, const std::string& id, bool on, bool keepText,
                          int width, int height);
// Turns super hi-res on ($C029 = 192) and sets "SHR1" to 640 or 320
// pixels across; a Failure "SHR1 is nil" without the layer or its buffer.
void SuperHiresEnable(Interpretable& ent, bool mode640);

// --- palettes: entry n mod the palette size; a negative remainder or an
// empty palette changes nothing.
void SetColorRGBA(Interpretable& ent, const std::string& id, int n, int r, int g, int b, int a);
void SetTextColorRGBA(Interpretable& ent, const std::string& id, int n, int r, int g, int b,
                      int a);
void SetColorDepth(Interpretable& ent, const std::string& id, int n, int depth);
void SetColorOffset(Interpretable& ent, const std::string& id, int n, int offset);

// --- on-screen display
void SetOSDMenuOpen(bool open);
void OSDPanel(Interpretable& ent, bool on);
// Shows a message on the "OOSD" layer and clears it three seconds later on
// a timer task of its own.
void OSDShow(Interpretable& ent, const std::string& text);
// How many shown messages still wait to be cleared; a host that frees the
// memory map waits for none to be left.
int OSDClearsPending();
// The display's rows as text, read under the display's lock, so that any
// thread may look; empty without an "OOSD" layer.
std::vector<std::string> OSDStrings(Interpretable& ent);
// A message with a bar of 40 - length cells, the given fraction filled.
void OSDShowProgress(Interpretable& ent, const std::string& text, double fraction);

// --- restart
// Leaves a launch request for the slot (language, working folder, text
// typed after start), forgets the disks of drives 1 and 2 and asks the VM
// host to rebuild the slot.
void CommandResetOverride(Interpretable& ent, const std::string& dialect,
                          const std::string& workingDir, const std::string& runCommand);
// Restarts the slot in language `name` ("fp", "int", "logo", "shell"): a
// launch request for the language's visible start-up ("!" + name) in the
// local user folder, the slot's dialect-switch flag, then a halt of what
// runs now. The slot host carries the request out when it rebuilds the slot.
void SwitchToDialect(Interpretable& ent, const std::string& name);

// Codes of the progress bar's filled and empty cells.
inline constexpr std::uint64_t kOSDBarFilled = 1150;
inline constexpr std::uint64_t kOSDBarEmpty = 1027;

}  // namespace ambrel::apple2helpers
