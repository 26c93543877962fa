#include "ui/ui.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/hardware/apple2helpers/layers.h"
#include "core/interfaces/interpretable.h"
#include "core/interfaces/vm.h"
#include "core/memory/memorymap.h"
#include "core/settings/render_switches.h"
#include "core/types/textbuffer.h"
#include "utils/text.h"

namespace ambrel::ui {

namespace {

constexpr std::uint64_t kKeyReturn13 = 13, kKeyEscape = 27, kKeySpace = 32;
constexpr std::uint64_t kLeft = 0xE000, kRight = 0xE001, kUp = 0xE002, kDown = 0xE003;
// The menu key again, while the menu is open, closes it.
constexpr std::uint64_t kMenuKey = 0xE093;
constexpr int kPollMs = 50;

void Tone(int hz, int ms) {
  if (auto& t = TheServices().tone) t(hz, ms);
}

void Pause(int ms) {
  if (auto& s = TheServices().sleep) {
    s(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// A text cut to `limit` characters: longer ones keep `limit` - 3 bytes and
// end in "...". Spaces become blank cells.
std::u32string Cells(const std::string& text, std::int64_t limit) {
  std::u32string out = utils::DecodeUtf8(text);
  if (static_cast<std::int64_t>(out.size()) > limit) {
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(0, limit - 3));
    out = utils::DecodeUtf8(text.substr(0, std::min(keep, text.size()))) + U"...";
  }
  for (char32_t& c : out)
    if (c == U' ') c = static_cast<char32_t>(kBlank);
  return out;
}

void PutCells(types::TextBuffer& t, std::u32string_view cells) {
  for (char32_t c : cells) t.Put(c);
}

}  // namespace

std::string Hint(std::u32string_view codes) { return utils::EncodeUtf8(codes); }

Services& TheServices() {
  static Services s;
  return s;
}

MenuPtr Menu::NewMenu(Menu* parent) {
  auto m = std::make_shared<Menu>();
  m->Items.reserve(16);
  m->parent = parent;
  if (settings::HighContrast.load()) {
    m->Fg = 0, m->Bg = 15, m->SelFg = 15, m->SelBg = 0, m->TitFg = 0, m->TitBg = 15;
  }
  return m;
}

Menu* Menu::AddMenu(const std::string& label, const std::string& text) {
  MenuPtr sub = NewMenu(this);
  sub->Title(text);
  auto item = std::make_shared<MenuItem>();
  item->Label = label;
  item->Text = text;
  item->menu = sub;
  item->parent = this;
  Items.push_back(item);
  return sub.get();
}

MenuItem& Menu::Add(const std::string& label, const std::string& text, std::function<void(int)> handler) {
  auto item = std::make_shared<MenuItem>();
  item->Label = label;
  item->Text = text;
  item->handler = std::move(handler);
  item->parent = this;
  Items.push_back(item);
  return *item;
}

MenuItem& Menu::AddCheck(const std::string& label, const std::string& text, std::function<void(int)> handler) {
  MenuItem& i = Add(label, text, std::move(handler));
  i.IsCheck = true;
  return i;
}

void Menu::AddCheckIf(bool condition, const std::string& label, const std::string& text,
                      std::function<void(int)> handler) {
  if (condition) AddCheck(label, text, std::move(handler));
}

MenuItem& Menu::AddCustom(const std::string& label, const std::string& text, std::function<void(int)> handler) {
  return Add(label, text, [h = std::move(handler)](int index) { h(index); });
}

void Menu::AddSep() {
  auto item = std::make_shared<MenuItem>();
  item->sep = true;
  item->parent = this;
  Items.push_back(item);
}

Menu* Menu::Title(const std::string& text) {
  title = text;
  useTitle = true;
  return this;
}

Menu* Menu::Before(std::function<void(Menu&)> hook) {
  OnBeforeDraw = std::move(hook);
  SetOptimumSize();
  return this;
}

Menu* Menu::Find(const std::string& label) const {
  for (const auto& i : Items)
    if (i->Label == label) return i->menu.get();
  return nullptr;
}

MenuItem* Menu::Item(const std::string& label) const {
  for (const auto& i : Items)
    if (i->Label == label) return i.get();
  return nullptr;
}

void Menu::SetOptimumSize() {
  std::int64_t width = 5, rows = 1, hint = 0, j = 0;
  for (const auto& i : Items) {
    if (i->Hidden) continue;
    width = std::max<std::int64_t>(width, static_cast<std::int64_t>(i->Text.size()) + 4);
    rows = std::max(rows, j + 3);
    hint = std::max<std::int64_t>(hint, static_cast<std::int64_t>(i->Hint.size()));
    ++j;
  }
  W = std::min<std::int64_t>(width, 40) + hint;
  H = std::min<std::int64_t>(rows, 40);
  if (X + W + 1 >= 80) X = 79 - W;
  HintW = hint;
}

std::vector<MenuItemPtr> Menu::GetVisible() {
  SetOptimumSize();
  std::vector<MenuItemPtr> out;
  out.reserve(Items.size());
  for (const auto& i : Items)
    if (!i->Hidden) out.push_back(i);
  return out;
}

void Menu::Draw(Interpretable& ent) {
  if (OnBeforeDraw) OnBeforeDraw(*this);
  SetOptimumSize();
  types::TextBuffer& t = apple2helpers::TextOf(ent, "OOSD");
  t.HideCursor();
  t.FGColor = 0;
  t.BGColor = Bg;
  t.DrawTextBox(X, Y, W + 1, H + 1, "", true, true);
  const std::int64_t inner = W - 4;
  if (useTitle) {
    std::u32string cells = Cells(title, inner);
    while (static_cast<std::int64_t>(cells.size()) < inner) cells.push_back(static_cast<char32_t>(kBlank));
    t.FGColor = TitFg;
    t.BGColor = TitBg;
    t.Put(kBlank);
    PutCells(t, cells);
    for (int k = 0; k < 3; ++k) t.Put(kBlank);
  }
  const std::vector<MenuItemPtr> visible = GetVisible();
  const std::int64_t rows = H - (useTitle ? 2 : 1);
  for (std::int64_t i = 0; i < rows; ++i) {
    const std::int64_t at = i + VOffset;
    if (at < 0 || at >= static_cast<std::int64_t>(visible.size())) break;
    MenuItem& item = *visible[static_cast<std::size_t>(at)];
    item.rx = X + W;
    item.ry = Y + i - VOffset;
    std::u32string cells;
    if (item.sep) {
      cells.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, inner)), static_cast<char32_t>(kRule));
    } else {
      cells = Cells(item.Text, inner);
    }
    const std::u32string hint = utils::DecodeUtf8(item.Hint);
    while (static_cast<std::int64_t>(cells.size()) < inner - static_cast<std::int64_t>(hint.size()))
      cells.push_back(static_cast<char32_t>(kBlank));
    cells += hint;
    while (static_cast<std::int64_t>(cells.size()) < inner) cells.push_back(static_cast<char32_t>(kBlank));
    std::uint64_t mark = kBlank;
    if (item.IsCheck) {
      if (IsPercentage && (item.Text.ends_with("%") || item.IsPercentage)) {
        mark = item.Checked ? kRadioOn : kRadioOff;
      } else {
        mark = item.Checked ? kCheckOn : kCheckOff;
      }
    } else if (item.menu) {
      mark = kChevron;
    }
    const bool sel = at == selected;
    t.FGColor = sel ? SelFg : Fg;
    t.BGColor = sel ? SelBg : Bg;
    t.Put(kBlank);
    PutCells(t, cells);
    t.Put(kBlank);
    t.Put(mark);
    t.Put(kBlank);
    t.FGColor = Fg;
    t.BGColor = Bg;
  }
  t.ClearToEOLWindow();
}

void Menu::Activate(MenuItem& item) {
  Tone(967, 50);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Tone(488, 50);
  item.handler(static_cast<int>(selected));
}

int Menu::Run(Interpretable& ent) {
  memory::MemoryMap* mm = ent.GetMemoryMap();
  const int slot = ent.GetMemIndex();
  types::TextBuffer& t = apple2helpers::TextOf(ent, "OOSD");
  t.SaveState();
  struct Restore {
    types::TextBuffer& t;
    ~Restore() { t.RestoreState(); }
  } restore{t};

  auto [lastX, lastY] = mm->IntGetMousePos(slot);
  bool buttonDown = false;
  Tone(967, 50);
  if (OnBeforeDraw) OnBeforeDraw(*this);
  const std::vector<MenuItemPtr> visible = GetVisible();
  const auto count = static_cast<std::int64_t>(visible.size());
  auto inside = [&](memory::Word cx, memory::Word cy) {
    const auto x = static_cast<std::int64_t>(cx), y = static_cast<std::int64_t>(cy);
    return x >= X && x <= X + W - 1 && y >= Y && y <= Y + H - 1;
  };
  for (;;) {
    Draw(ent);
    std::uint64_t key = 0;
    for (;;) {
      // A machine being torn down leaves its menu.
      if (interfaces::VM* vm = ent.VM(); vm != nullptr && vm->IsDying()) return -1;
      key = mm->KeyBufferGet(slot);
      if (key != 0) break;
      const auto [mx, my] = mm->IntGetMousePos(slot);
      if (mx != lastX || my != lastY) {
        lastX = mx, lastY = my;
        if (inside(mx, my) && count > 0) {
          const std::int64_t row = static_cast<std::int64_t>(my) - Y - (useTitle ? 1 : 0);
          selected = std::clamp<std::int64_t>(row, 0, count - 1);
          break;
        }
      }
      const bool down = mm->IntGetMouseButtons(slot).first;
      if (buttonDown && !down) {
        buttonDown = false;
        key = inside(lastX, lastY) ? kKeyReturn13 : kKeyEscape;
        break;
      }
      buttonDown = down;
      Pause(kPollMs);
    }
    if (key == 0) continue;
    MenuItem* item = selected >= 0 && selected < count ? visible[static_cast<std::size_t>(selected)].get() : nullptr;
    switch (key) {
      case kKeyReturn13:
      case kRight:
        if (item != nullptr && item->menu) {
          Menu& sub = *item->menu;
          sub.X = item->rx + 1;
          sub.Y = item->ry;
          Tone(967, 50);
          if (sub.Run(ent) == -1) return -1;
          lastX = ~memory::Word{0};
        } else if (item != nullptr && item->handler) {
          Activate(*item);
          return -1;
        }
        break;
      case kKeyEscape:
      case kLeft:
        return 0;
      case kMenuKey:
        return -1;
      case kKeySpace:
        if (item != nullptr && item->handler && !item->menu) {
          Activate(*item);
          if (OnBeforeDraw) OnBeforeDraw(*this);
        }
        break;
      case kUp:
        selected = std::max<std::int64_t>(0, selected - 1);
        break;
      case kDown:
        selected = std::min<std::int64_t>(std::max<std::int64_t>(0, count - 1), selected + 1);
        break;
      default:
        break;
    }
  }
}

}  // namespace ambrel::ui
