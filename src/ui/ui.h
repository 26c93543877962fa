// The on-screen menu widget: a hierarchy of text menus drawn into a slot's
// on-screen-display layer ("OOSD") on its 80 x 48 grid. Each level is a
// `Menu` box with an optional title row and one row per `MenuItem`; a
// submenu opens to the right of its entry. A level runs on the thread that
// opened it (the slot's own), reads keys from the slot's key buffer and the
// pointer from the slot's mouse words, and blocks until the user leaves it.
//
// Entries are known by their key (`Label`), never by their text; refresh
// hooks set marks, hints, texts and hidden states before every draw.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/interfaces/role_set.h"

namespace ambrel::ui {

using interfaces::FullScreen;

// Cell codes of the OSD font used by the menus.
inline constexpr std::uint64_t kBlank = 299;        // an empty cell that is not a space
inline constexpr std::uint64_t kChevron = 258;      // opens a submenu
inline constexpr std::uint64_t kCheckOff = 256;
inline constexpr std::uint64_t kCheckOn = 257;
inline constexpr std::uint64_t kRadioOff = 1154;
inline constexpr std::uint64_t kRadioOn = 1105;
inline constexpr std::uint64_t kRule = 1077;        // separator fill
inline constexpr char32_t kKeyControl = 259, kKeyShift = 260, kKeyOption = 261, kKeyLeft = 263,
                          kKeyReturn = 1120;

// A hint made of key signs and text, as UTF-8.
std::string Hint(std::u32string_view codes);

// The sounds and services the widget and the tree reach outside the slot;
// the program installs them at start-up, tests install fakes. Any may be
// empty, which does nothing.
struct Services {
  std::function<void(int hz, int ms)> tone;
  std::function<void(int ms)> sleep;
};
Services& TheServices();

struct UIElement {
  std::int64_t X = 0, Y = 0, W = 0, H = 0, VOffset = 0, HOffset = 0;
};

class Menu;
using MenuPtr = std::shared_ptr<Menu>;

struct MenuItem {
  std::string Text, Label;
  std::function<void(int)> handler;
  MenuPtr menu;
  bool sep = false;
  Menu* parent = nullptr;
  std::int64_t rx = 0, ry = 0;
  bool Checked = false, IsCheck = false, Hidden = false;
  std::string Hint;
  bool IsPercentage = false;
};
using MenuItemPtr = std::shared_ptr<MenuItem>;

class Menu : public UIElement {
 public:
  // Colours follow the high-contrast setting at the moment of making.
  static MenuPtr NewMenu(Menu* parent);

  Menu* AddMenu(const std::string& label, const std::string& text);
  MenuItem& Add(const std::string& label, const std::string& text, std::function<void(int)> handler);
  MenuItem& AddCheck(const std::string& label, const std::string& text, std::function<void(int)> handler);
  void AddCheckIf(bool condition, const std::string& label, const std::string& text,
                  std::function<void(int)> handler);
  MenuItem& AddCustom(const std::string& label, const std::string& text, std::function<void(int)> handler);
  void AddSep();
  Menu* Title(const std::string& text);
  Menu* Before(std::function<void(Menu&)> hook);
  Menu* Parent() const { return parent; }
  // The submenu of the first entry with the key; null when none has it.
  Menu* Find(const std::string& label) const;
  // The first entry with the key; null when none has it.
  MenuItem* Item(const std::string& label) const;

  void SetOptimumSize();
  // The entries not hidden, in order; the menu keeps the list until the
  // next call.
  const std::vector<MenuItemPtr>& GetVisible();
  void Draw(const FullScreen& ent);
  // 0 when the user went back one level, -1 when the whole menu closes.
  int Run(const FullScreen& ent);

  std::vector<MenuItemPtr> Items;
  std::uint64_t Fg = 15, Bg = 2, SelFg = 2, SelBg = 15, TitFg = 12, TitBg = 2;
  std::int64_t selected = 0;
  std::function<void(Menu&)> OnBeforeDraw;
  Menu* parent = nullptr;
  bool useTitle = false;
  std::string title;
  std::int64_t HintW = 0;
  bool IsPercentage = false;

 private:
  void Activate(MenuItem& item);
  std::vector<MenuItemPtr> visible_;
};

}  // namespace ambrel::ui
