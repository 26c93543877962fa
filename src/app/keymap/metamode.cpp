/*
 * Runs commands typed as a starter key followed by further keys, with separate state for each slot
 * in meta_. StartMetaMode opens the mode, CollectMetaKey adds accepted keys, and a wrong key, a
 * full count or the time limit leads to EndMetaMode. That passes the keys to ProcessCollected,
 * which reinserts a lone starter, selects a slot, or turns the keys after the starter into text
 * for RunMetaCommand. CheckKeyInserts feeds the same path with commands found in memory, without
 * opening the mode.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/keymap/keyhandler.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/control_view.h"
#include "core/memory/display_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/video_view.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "ui/menu_v5.h"
#include "utils/text.h"

namespace ambrel::keymap {
namespace {

// Interpreter memory addresses where the render mode command stores its value, chosen by the video
// mode in use.
constexpr int OSHRMode = 760643, OSCRNMode = 760642, OLoresMode = 760644, OHGRMode = 760645,
              ODHGRMode = 760646;
// The aspect and speed keys set the menu's ratios and speeds
// (ui::kAspectRatios, ui::kWarps); these are the aspect texts it shows.
constexpr const char* kAspectText[] = {"1", "1.33", "1.46", "1.62", "1.78"};

// Both ends are included: Range('1', '5') gives 49 to 53. The end must lie below the largest char
// value, or the loop condition never turns false.
std::vector<std::int32_t> Range(char from, char to) {
  std::vector<std::int32_t> v;
  for (char c = from; c <= to; ++c) v.push_back(c);
  return v;
}

// The value text read as a signed number; anything else counts as 0.
long NumberOf(const std::string& text) {
  // The second test rejects trailing text, so "12x" gives 0 rather than 12. Commands whose range
  // starts at 1 ignore that 0, while for the font bank and the scanline level it is a valid
  // choice.
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  return (end == text.c_str() || *end != '\0') ? 0 : n;
}

// Takes the stored mode, which counts from 0, not the digit typed, which counts from 1.
std::string RenderModeName(long m) {
  switch (m) {
    case 0: return "Color Dot Mode";
    case 1: return "Color Voxels";
    case 2: return "Color Raster";
    case 3: return "Mono Dot Mode";
    case 4: return "Mono Voxels";
    case 5: return "Mono Raster";
    default: return "Unknown";
  }
}

}  // namespace

// Each starter is a Control+Shift letter code from the key table, 0xE030 plus the capital letter:
// 0xE071 is A and 0xE087 is W. The list is built on the first call and lives until the program
// ends, so the returned reference stays valid.
const std::vector<MetaStarter>& MetaStarters() {
  static const std::vector<MetaStarter> starters = [] {
    std::vector<MetaStarter> v{
        {0xE071, Range('1', '5')}, {0xE074, Range('1', '9')}, {0xE076, Range('0', '9')},
        {0xE077, Range('1', '6')}, {0xE079, Range('0', '9')}, {0xE07A, Range('1', '2')},
        {0xE07C, Range('1', '8')}, {0xE07D, Range('1', '6')}, {0xE07E, {27}},
        {0xE082, {'W', 'R', 'F', 'f', 'B', 'S', 'w', 'r', 'b', 's', ' ', 'A', 'a', 'P', 'p'}},
        {0xE083, Range('1', '8')}, {0xE084, Range('1', '4')}, {0xE087, Range('1', '6')},
    };
    return v;
  }();
  return starters;
}

// The first active layer decides and later ones are not looked at. A name outside the known
// families comes back as its four characters, which is how callers see "SHR1" or "SCRN".
std::string GetVideoMode(const std::vector<LayerIdentity>& layers) {
  for (const LayerIdentity& l : layers) {
    if (!l.Active) continue;
    std::string name;
    // The ID packs four characters with the first in the top byte: 0x48475231 unpacks to "HGR1",
    // which is then reported as "HGR".
    for (int shift = 24; shift >= 0; shift -= 8)
      name.push_back(static_cast<char>((l.ID >> shift) & 0xFF));
    if (utils::HasPrefix(name, "HGR")) return "HGR";
    if (utils::HasPrefix(name, "DHR")) return "DHGR";
    if (utils::HasPrefix(name, "XGR")) return "XGR";
    if (name == "LOGR" || name == "LGR2") return "LOGR";
    if (utils::HasPrefix(name, "DLG")) return "DLGR";
    return name;
  }
  return "NONE";
}

// keyCount includes the starter, since Collected begins with it: a command with one argument key
// needs 2.
void KeyHandler::StartMetaMode(int slot, std::vector<std::int32_t> accepted, int timeLimitMs,
                               std::int32_t starter, int keyCount) {
  // With meta mode disabled for the slot, the starter goes into its key buffer like an ordinary
  // key.
  if (st_.DisableMetaMode[slot]) {
    memory::InputView(mm_).KeyBufferAdd(slot, static_cast<memory::Word>(starter));
    return;
  }
  // An unfinished command is ended before its keys are overwritten, so what was collected is still
  // processed.
  if (meta_[slot].Active) EndMetaMode(slot);
  Meta& m = meta_[slot];
  m.Collected = {starter};
  m.Active = true;
  m.Start = clock_.Now();
  m.Valid = std::move(accepted);
  m.Limit = std::chrono::milliseconds(timeLimitMs);
  m.KeyCount = static_cast<std::size_t>(keyCount);
  host_.MakeTone(967, 33);
}

// A key outside the accepted set ends the mode and is not collected. If the starter was the sole
// key so far, ending reinserts it.
void KeyHandler::CollectMetaKey(int slot, std::int32_t code) {
  Meta& m = meta_[slot];
  fmt::Printf("ValidChars: %v <- %d\n", m.Valid, code);
  bool ok = false;
  for (std::int32_t v : m.Valid) ok = ok || v == code;
  if (!ok) {
    EndMetaMode(slot);
    return;
  }
  // The limits are checked before the key is stored. A key that comes too late, or when the count
  // is already reached, ends the mode and is left out of the command. With a count of 2 the first
  // argument is stored here, and the command runs at the next check.
  CheckMetaMode(slot);
  if (!m.Active) return;
  fmt::Printf("end mode\n");
  m.Collected.push_back(code);
  // Restarts the time limit, so each accepted key gives the full time for the next one.
  m.Start = clock_.Now();
  host_.MakeTone(768, 16);
}

void KeyHandler::CheckMetaMode(int slot) {
  const Meta& m = meta_[slot];
  if (!m.Active) return;
  if (clock_.Now() - m.Start > m.Limit || m.Collected.size() >= m.KeyCount) EndMetaMode(slot);
}

// The mode is switched off before processing, so a reinserted key or a command runs with it
// inactive. The keys are copied first because ProcessCollected empties the slot's list.
std::vector<std::int32_t> KeyHandler::EndMetaMode(int slot) {
  meta_[slot].Active = false;
  std::vector<std::int32_t> collected = meta_[slot].Collected;
  ProcessCollected(slot);
  host_.MakeTone(488, 33);
  return collected;
}

void KeyHandler::CheckKeyInserts() {
  for (int s = 0; s < 10; ++s) {
    // A code of 0 means nothing is waiting. The value is a character code, not a number: 49 is the
    // text "1", while 1 would be a control character and count as 0.
    const auto [code, value] = memory::InputView(mm_).MetaKeyGet(s);
    if (code == 0) continue;
    Meta& m = meta_[s];
    // Replaces whatever the slot had collected, so a half-typed command there is dropped without
    // running.
    m.Collected = {static_cast<std::int32_t>(code), static_cast<std::int32_t>(value)};
    m.Start = clock_.Now();
    m.Active = false;
    ProcessCollected(s);
  }
}

void KeyHandler::ProcessCollected(int slot) {
  // The keys leave the slot before anything runs, so the same command cannot be processed twice.
  std::vector<std::int32_t> c = std::move(meta_[slot].Collected);
  meta_[slot].Collected.clear();
  if (c.empty()) return;
  if (c.size() == 1) {
    InsertKey(c[0]);
    return;
  }
  // Codes 0xE0A0 to 0xE0A7 select slots 0 to 7, and the keys collected after them are ignored.
  if (c[0] >= 0xE0A0 && c[0] <= 0xE0A7) {
    SelectSlot(c[0] - 0xE0A0);
    return;
  }
  std::u32string value;
  for (std::size_t i = 1; i < c.size(); ++i) value.push_back(static_cast<char32_t>(c[i]));
  RunMetaCommand(slot, c[0], utils::EncodeUtf8(value));
}

// n counts from 1 as typed, while the file name index counts from 0: state 1 uses index 0.
std::string KeyHandler::StatePath(int slot, long n) {
  return host_.SaveDirectory(slot) + "/" + ui::FreezeFileName(static_cast<int>(n - 1));
}

void KeyHandler::RunMetaCommand(int slot, std::int32_t command, const std::string& value) {
  const long n = NumberOf(value);
  switch (command) {
    case 0xE071:  // aspect ratio
      if (!interpreter::AllowPerspChange || n < 1 || n > 5) return;
      st_.AspectIndex[slot] = static_cast<int>(n - 1);
      ui::setSlotAspect(mm_, slot, ui::kAspectRatios[n - 1]);
      host_.OSDShow(slot, std::string("Aspect: ") + kAspectText[n - 1]);
      return;
    case 0xE074:  // voxel depth
      if (n < 1 || n > 9) return;
      memory::VideoView(mm_).IntSetVoxelDepth(slot, static_cast<memory::Word>(n - 1));
      host_.OSDShow(slot, fmt::Sprintf("Voxel Depth: %dx", n));
      host_.ResetFrameSkip();
      return;
    case 0xE076: {  // font bank
      // Banks wrap at 16, so 17 means bank 1. The remainder of a negative number is negative in
      // C++, hence the test for i >= 0.
      const long i = n % 16;
      if (i >= 0 && host_.LoadFont(st_.SelectedSlot, static_cast<int>(i)))
        host_.OSDShow(slot, "Switch to font bank #" + value);
      return;
    }
    case 0xE077: {  // render mode
      const long m = n - 1;
      if (m >= 6) return;
      const std::string mode = GetVideoMode(host_.GraphicsLayers(slot));
      // Holds the mode really stored, which can differ from the one typed, so the message names
      // what is in effect.
      long written = m;
      if (mode == "HGR" || mode == "XGR") {
        mm_.WriteInterpreterMemory(slot, OHGRMode, static_cast<memory::Word>(m));
      } else if (mode == "DHGR") {
        mm_.WriteInterpreterMemory(slot, ODHGRMode, static_cast<memory::Word>(m));
      } else if (mode == "SHR1" || mode == "SCRN") {
        // Just three modes are used here, so the mono choices fold onto the colour ones: typing 5
        // gives m = 4, stores 1 and shows "Color Voxels".
        written = m % 3;
        mm_.WriteInterpreterMemory(slot, mode == "SHR1" ? OSHRMode : OSCRNMode,
                                   static_cast<memory::Word>(written));
      } else if (mode == "LOGR" || mode == "DLGR") {
        // The six choices map to modes 1 and 2: typing 1 stores 2, "Color Raster". A negative m
        // must return before it indexes the table.
        static constexpr long kLores[] = {2, 1, 2, 2, 1, 2};
        if (m < 0) return;
        written = kLores[m];
        mm_.WriteInterpreterMemory(slot, OLoresMode, static_cast<memory::Word>(written));
      } else {
        return;
      }
      host_.OSDShow(slot, "Video: " + RenderModeName(written));
      host_.ResetFrameSkip();
      return;
    }
    case 0xE079: {  // scanline intensity
      if (n < 0 || n > 9) return;
      ui::SetScanLineLevel(static_cast<int>(n));
      host_.OSDShow(slot, fmt::Sprintf("Scanline intensity %d", n));
      return;
    }
    case 0xE07A:  // joystick axes
      if (n == 1) {
        memory::InputView(mm_).SetPaddleMap(slot, {{1, 1}, {0, 0}});
        host_.OSDShow(slot, "Joystick Axis: Normal");
      } else if (n == 2) {
        memory::InputView(mm_).SetPaddleMap(slot, {{1, 0}, {0, 1}});
        host_.OSDShow(slot, "Joystick Axis: Switch X/Y");
      }
      return;
    case 0xE07C: {  // restore state
      const std::string path = StatePath(slot, n);
      if (host_.FileExists(path)) {
        std::printf("Restoring STATE from %s\n", path.c_str());
        host_.SetPendingState(slot, path);
        memory::ControlView(mm_).IntSetSlotRestart(slot, 1);
      } else {
        std::printf("No save in slot");
      }
      // The message for a missing save has no newline, so without a flush it could sit in the
      // output buffer.
      std::fflush(stdout);
      return;
    }
    case 0xE07D: {  // mouse mode
      // The order must follow the mode numbers in the settings, as n - 1 serves as both.
      static constexpr const char* kModes[] = {"Joystick",     "D-Pad",  "GEOS stick",
                                               "Dazzle stick", "Camera", "Off"};
      if (n < 1 || n > 6) return;
      settings::SetMouseMode(static_cast<int>(n - 1));
      host_.OSDShow(slot, std::string("Mouse Mode: ") + kModes[n - 1]);
      return;
    }
    case 0xE07E:  // end remote connections
      // Needs Escape (27) as a second key, which acts as a confirmation before connections are
      // dropped.
      if (!value.empty() && value[0] == 27) {
        host_.EndRemotes();
        host_.ClearOtherSlotLayers();
      }
      return;
    case 0xE082: {  // recordings
      // Folds case, so 'f' and 'F' reach the host as the same command; text of any other length
      // than one is ignored.
      const std::string v = utils::ToUpper(value);
      if (v.size() == 1) host_.Recording(slot, v[0]);
      return;
    }
    case 0xE083: {  // save state
      const std::string path = StatePath(slot, n);
      fmt::Printf("Saving STATE to %s\n", path);
      host_.SaveState(slot, path);
      return;
    }
    case 0xE084: {  // colour mode
      static constexpr const char* kTints[] = {"Full Colour", "Black and White", "Green",
                                               "Amber"};
      if (n < 1 || n > 4) return;
      memory::DisplayView(mm_).IntSetVideoTint(slot, static_cast<memory::Word>(n - 1));
      host_.OSDShow(slot, std::string("Color Mode: ") + kTints[n - 1]);
      return;
    }
    case 0xE087: {  // CPU speed
      if (n < 1 || n > 6) return;
      const double x = ui::kWarps[n - 1];
      const int percent = static_cast<int>(x * 100);
      fmt::Printf("Slot #%d CPU at %.2d\n", slot, percent);
      host_.SetCPUSpeed(slot, x);
      // Ratios of 8 and above count as fast. Below, a ratio of exactly 1 clears the speed lock and
      // any other sets it.
      settings::FastSpeedFlag = x >= 8;
      host_.OSDShow(slot, fmt::Sprintf("%d%% Speed", percent));
      settings::SpeedLock[st_.SelectedSlot] = x != 1;
      return;
    }
    default:
      return;
  }
}

}  // namespace ambrel::keymap
