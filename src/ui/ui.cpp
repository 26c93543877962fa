#include "ui/ui.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/hardware/apple2helpers/layers.h"
#include "core/interfaces/vm.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/render_switches.h"
#include "core/types/layerspecmm.h"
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

// UTF-8 read one character at a time, without a copy; a broken sequence
// reads as U+FFFD.
char32_t NextChar(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (more < 0) return 0xFFFD;
  char32_t c = b & (0x3F >> more);
  for (; more > 0; --more) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return c;
}

std::int64_t Chars(std::string_view s) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    NextChar(s, i);
    ++n;
  }
  return n;
}

// Writes the text as cells (spaces as blank cells when asked); the count.
std::int64_t PutText(types::TextBuffer& t, std::string_view s, bool blankSpaces) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    const char32_t c = NextChar(s, i);
    t.Put(blankSpaces && c == U' ' ? kBlank : c);
  }
  return n;
}

// A text cut to `limit` characters: a longer one keeps `limit` - 3 bytes
// and ends in "...".
std::int64_t PutCut(types::TextBuffer& t, std::string_view text, std::int64_t limit) {
  if (Chars(text) <= limit) return PutText(t, text, true);
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(0, limit - 3));
  return PutText(t, text.substr(0, std::min(keep, text.size())), true) + PutText(t, "...", false);
}

std::int64_t PadTo(types::TextBuffer& t, std::int64_t n, std::int64_t upTo) {
  for (; n < upTo; ++n) t.Put(kBlank);
  return n;
}

// The slot's display buffer; looked up without building a message unless
// the layer is missing.
types::TextBuffer& OSD(const FullScreen& ent) {
  static const std::string kId = "OOSD";
  if (types::LayerSpecMapped* l = ent.As<interfaces::SlotDisplay>().GetHUDLayerByID(kId); l != nullptr && l->Control)
    return *l->Control;
  return apple2helpers::TextOf(ent, kId);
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

const std::vector<MenuItemPtr>& Menu::GetVisible() {
  SetOptimumSize();
  visible_.clear();
  for (const auto& i : Items)
    if (!i->Hidden) visible_.push_back(i);
  return visible_;
}

void Menu::Draw(const FullScreen& ent) {
  if (OnBeforeDraw) OnBeforeDraw(*this);
  SetOptimumSize();
  types::TextBuffer& t = OSD(ent);
  t.HideCursor();
  t.FGColor = 0;
  t.BGColor = Bg;
  t.DrawTextBox(X, Y, W + 1, H + 1, "", true, true);
  const std::int64_t inner = W - 4;
  if (useTitle) {
    t.FGColor = TitFg;
    t.BGColor = TitBg;
    t.Put(kBlank);
    PadTo(t, PutCut(t, title, inner), inner);
    for (int k = 0; k < 3; ++k) t.Put(kBlank);
  }
  const std::vector<MenuItemPtr>& visible = GetVisible();
  const std::int64_t rows = H - (useTitle ? 2 : 1);
  for (std::int64_t i = 0; i < rows; ++i) {
    const std::int64_t at = i + VOffset;
    if (at < 0 || at >= static_cast<std::int64_t>(visible.size())) break;
    MenuItem& item = *visible[static_cast<std::size_t>(at)];
    item.rx = X + W;
    item.ry = Y + i - VOffset;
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
    std::int64_t n = 0;
    if (item.sep) {
      for (; n < inner; ++n) t.Put(kRule);
    } else {
      n = PutCut(t, item.Text, inner);
    }
    n = PadTo(t, n, inner - Chars(item.Hint));
    n += PutText(t, item.Hint, false);
    PadTo(t, n, inner);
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

int Menu::Run(const FullScreen& ent) {
  memory::MemoryMap* mm = ent.As<interfaces::ProcessorHost>().GetMemoryMap();
  const int slot = ent.As<interfaces::ProcessorHost>().GetMemIndex();
  types::TextBuffer& t = OSD(ent);
  t.SaveState();
  struct Restore {
    types::TextBuffer& t;
    ~Restore() { t.RestoreState(); }
  } restore{t};

  auto [lastX, lastY] = memory::InputView(*mm).IntGetMousePos(slot);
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
      ent.As<interfaces::Pacing>().ParkWhileStopped();
      // A machine being torn down leaves its menu.
      if (interfaces::VM* vm = ent.As<interfaces::ProcessorHost>().VM(); vm != nullptr && vm->IsDying()) return -1;
      key = memory::InputView(*mm).KeyBufferGet(slot);
      if (key != 0) break;
      const auto [mx, my] = memory::InputView(*mm).IntGetMousePos(slot);
      if (mx != lastX || my != lastY) {
        lastX = mx, lastY = my;
        if (inside(mx, my) && count > 0) {
          const std::int64_t row = static_cast<std::int64_t>(my) - Y - (useTitle ? 1 : 0);
          selected = std::clamp<std::int64_t>(row, 0, count - 1);
          break;
        }
      }
      const bool down = memory::InputView(*mm).IntGetMouseButtons(slot).first;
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
