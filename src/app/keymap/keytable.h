// The host key table: how a host key event (GLFW key code, modifier set,
// action) becomes a program key code, the one key vocabulary that the key
// handler, the key buffers, the editor and the machines speak. Printable
// characters stay themselves; cursor, editing, camera, hot-key and
// meta-command keys get private codes from 0xE000; Control+Alt characters
// are 0x400 plus their ASCII code.
//
// The table is built once on the main thread before the window opens and
// never changes afterwards, so lookups need no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ambrel::keymap {

// GLFW's numbers for the actions and modifier bits.
inline constexpr int kActionRelease = 0, kActionPress = 1, kActionRepeat = 2;
inline constexpr int kModShift = 1, kModControl = 2, kModAlt = 4, kModSuper = 8;

// One row: the first row whose key, exact modifier set and action list
// match an event gives its mapping.
struct KeyState {
  int Key = 0;
  int Modifier = 0;
  std::vector<int> States;
  std::int32_t Mapping = 0;

  bool Matches(int key, int modifier, int action) const;
};

using KeyTranslationMap = std::vector<KeyState>;

// The window library's own five rows (Enter, Tab, Backspace, Escape and
// Control+C, for release and repeat).
KeyTranslationMap NewDefaultMapper();
// The program's table: the default rows, then the program's own.
KeyTranslationMap SetupKeymapper();

// The program key code of the first row that matches the event, or none.
// The window routes what has no row: plain and shifted letters come from
// its character path, other keys below 256 as their own code, the rest are
// dropped.
std::optional<std::int32_t> LookupKey(const KeyTranslationMap& table, int key, int modifier,
                                      int action);

}  // namespace ambrel::keymap
