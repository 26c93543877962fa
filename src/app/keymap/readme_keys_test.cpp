// The README's table of hot keys is the key map's: every key combination the
// host key table gives a code that the key handler keeps from the machine
// (a hot key, a meta-command starter, a camera or paddle key) has a row, and
// every row names such a combination. A hot key added or removed without its
// row fails here.
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/keymap/input_test.h"
#include "app/keymap/keyhandler.h"
#include "app/keymap/keytable.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/settings/settings.h"
#include "testsupport/source_dir.h"

namespace ambrel::keymap {
namespace {

// GLFW's names of the keys a hot key uses, as the README writes them.
const std::map<int, std::string>& KeyNames() {
  static const std::map<int, std::string> names = [] {
    std::map<int, std::string> n{
        {32, "Space"},     {256, "Escape"}, {257, "Enter"},  {258, "Tab"},     {259, "Backspace"},
        {260, "Insert"},   {261, "Delete"}, {262, "Right"},  {263, "Left"},    {264, "Down"},
        {265, "Up"},       {266, "PageUp"}, {267, "PageDown"}, {268, "Home"},  {269, "End"},
        {280, "Caps Lock"}, {335, "Keypad Enter"}, {342, "Left Alt"}, {346, "Right Alt"},
    };
    for (int f = 1; f <= 12; ++f) n[289 + f] = "F" + std::to_string(f);
    for (int c = 33; c < 127; ++c)
      if (c < 'a' || c > 'z') n[c] = std::string(1, static_cast<char>(c));
    return n;
  }();
  return names;
}

// "Ctrl+Shift+B", the modifiers in that order; the Alt keys alone are named
// without the modifier bit some platforms add.
std::string ComboName(int key, int mods) {
  const auto it = KeyNames().find(key);
  const std::string name = it == KeyNames().end() ? "key" + std::to_string(key) : it->second;
  if (key == 342 || key == 346) return name;
  std::string out;
  if (mods & kModControl) out += "Ctrl+";
  if (mods & kModShift) out += "Shift+";
  if (mods & kModAlt) out += "Alt+";
  return out + name;
}

// The combinations the key handler keeps from the machine: each pressed on
// a booted slot (where the paste and debugger keys act) with the handler,
// its switches and the slot's request words fresh, and none of its code
// reaching the key buffer.
std::set<std::string> HotCombos() {
  InputBench bench;
  settings::PureBootState[0] = true;
  std::set<std::string> hot;
  for (const KeyState& row : SetupKeymapper()) {
    bool press = false;
    for (int a : row.States) press = press || a == kActionPress;
    if (!press) continue;
    // The first row for an event decides it, as in the window.
    const auto code = LookupKey(SetupKeymapper(), row.Key, row.Modifier, kActionPress);
    if (!code || *code != row.Mapping) continue;
    InputState state;
    for (auto& c : state.DisableMetaMode) c = false;
    state.ArrowsAsPaddles = false;
    KeyHandler keys(*bench.mm, state, bench.host, bench.clock);
    (void)bench.Keys(0);
    keys.OnKeyEvent(*code, row.Modifier, kActionPress);
    if (bench.Keys(0).empty()) hot.insert(ComboName(row.Key, row.Modifier));
    memory::ControlView(*bench.mm).IntSetSlotMenu(0, 0);
    memory::ControlView(*bench.mm).IntSetSlotInterrupt(0, 0);
    memory::ControlView(*bench.mm).IntSetHelpInterrupt(0, 0);
    settings::CPUUserInterrupt[0] = false;
    settings::DebuggerAttachedSlot = -1;
  }
  settings::PureBootState[0] = false;
  return hot;
}

// The key names in the first cell of each row of the README's "### Hot keys"
// table: every `name` in backticks, and `X1` to `X9` for a run of digits.
std::set<std::string> ReadmeCombos() {
  std::ifstream in(std::string(AMBREL_SOURCE_DIR) + "/README.md");
  EXPECT_TRUE(in.good()) << "README.md is read from the source root";
  std::set<std::string> names;
  std::string line;
  bool inTable = false, seenTable = false;
  while (std::getline(in, line)) {
    if (line.rfind("### Hot keys", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (line.rfind("|", 0) != 0) {
      if (seenTable) break;
      continue;
    }
    seenTable = true;
    const std::size_t end = line.find('|', 1);
    const std::string cell = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    std::vector<std::string> found;
    std::vector<bool> rangeBefore;
    // Code spans: a run of backticks up to the next run as long (`` ` ``
    // holds the backtick key itself), blanks at their ends dropped.
    for (std::size_t i = 0; i < cell.size();) {
      const std::size_t open = cell.find('`', i);
      if (open == std::string::npos) break;
      std::size_t ticks = open;
      while (ticks < cell.size() && cell[ticks] == '`') ++ticks;
      const std::string fence = cell.substr(open, ticks - open);
      const std::size_t close = cell.find(fence, ticks);
      if (close == std::string::npos) break;
      std::string name = cell.substr(ticks, close - ticks);
      if (fence.size() > 1 && name.size() > 1 && name.front() == ' ' && name.back() == ' ')
        name = name.substr(1, name.size() - 2);
      rangeBefore.push_back(cell.substr(i, open - i).find(" to ") != std::string::npos);
      found.push_back(name);
      i = close + fence.size();
    }
    for (std::size_t k = 0; k < found.size(); ++k) {
      const std::string& n = found[k];
      if (k > 0 && rangeBefore[k]) {
        const std::string& from = found[k - 1];
        const std::string stem = n.substr(0, n.size() - 1);
        if (from.size() == n.size() && from.compare(0, stem.size(), stem) == 0)
          for (char d = from.back() + 1; d < n.back(); ++d) names.insert(stem + d);
      }
      names.insert(n);
    }
  }
  EXPECT_TRUE(seenTable) << "the README has a table under \"### Hot keys\"";
  return names;
}

TEST(ReadmeKeys, TheHotKeyTableIsTheKeyMaps) {
  const std::set<std::string> hot = HotCombos();
  const std::set<std::string> readme = ReadmeCombos();
  ASSERT_FALSE(hot.empty());
  for (const std::string& c : hot)
    EXPECT_TRUE(readme.count(c)) << c << " is a hot key without a row in README.md's Hot keys table";
  for (const std::string& c : readme)
    EXPECT_TRUE(hot.count(c)) << c << " has a row in README.md's Hot keys table but types a key";
}

}  // namespace
}  // namespace ambrel::keymap
