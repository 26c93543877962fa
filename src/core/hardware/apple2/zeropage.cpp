/*
 * Answers reads and writes of page 0 either from plain memory or from the interpreter's text and
 * graphics state. Apple2ZeroPage checks the switch on each access; when it is on, a switch over
 * the offset sends known variables to a ZeroPageState, the prompt or the current graphics page,
 * and the rest to Data. TextZeroPage is the state used when the caller gives none, and converts
 * between character cells and the text layer's units.
 */
#include "core/hardware/apple2/zeropage.h"

#include <algorithm>

#include "core/hardware/apple2helpers/draw.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"

namespace ambrel::apple2 {

namespace h = apple2helpers;

// The generator is seeded once per object, and Random then steps it on each call.
TextZeroPage::TextZeroPage(const apple2helpers::Display& e) : e_(e), random_(std::random_device{}()) {}

int TextZeroPage::LeftMargin() { return h::GetTextLeftMargin(e_); }
void TextZeroPage::SetLeftMargin(int v) { h::SetTextLeftMargin(e_, v); }
int TextZeroPage::Width() { return h::GetTextWidth(e_); }
void TextZeroPage::SetWidth(int v) { h::SetTextWidth(e_, v); }
int TextZeroPage::TopMargin() { return h::GetTextTopMargin(e_); }
void TextZeroPage::SetTopMargin(int v) { h::SetTextTopMargin(e_, v); }
int TextZeroPage::BottomMargin() { return h::GetTextBottomMargin(e_); }
void TextZeroPage::SetBottomMargin(int v) { h::SetTextBottomMargin(e_, v); }

// The cursor is kept in fine units (80 x 48); a cell of the current font
// is HScale x VScale of them.
int TextZeroPage::CursorColumn() {
  // A scale of 0 would divide by zero, hence the floor of 1. In the 40-column font HScale is 2, so
  // a cursor 20 units from the window edge is in column 10.
  return h::GetCursorRelativeX(e_) / std::max(1, h::GetRealWindow(e_).HScale);
}
void TextZeroPage::SetCursorColumn(int v) {
  h::Gotoxy(e_, v * std::max(1, h::GetRealWindow(e_).HScale), h::GetCursorY(e_));
}
int TextZeroPage::CursorRow() { return h::GetCursorY(e_) / std::max(1, h::GetRealWindow(e_).VScale); }
void TextZeroPage::SetCursorRow(int v) {
  h::Gotoxy(e_, h::GetCursorX(e_), v * std::max(1, h::GetRealWindow(e_).VScale));
}
// The text page starts at 0x400; row 8 has line offset 0x28, which gives 0x428.
int TextZeroPage::LineAddress() { return h::GetKrvOffsetLine(e_) + 0x400; }
int TextZeroPage::Attribute() { return static_cast<int>(h::GetAttribute(e_)); }
void TextZeroPage::SetAttribute(int a) { h::Attribute(e_, static_cast<types::VideoAttribute>(a)); }
int TextZeroPage::CollisionCount() { return static_cast<int>(h::GetHGRCollisionCount(e_)); }
void TextZeroPage::SetCollisionCount(int v) { h::SetHGRCollisionCount(e_, static_cast<std::uint64_t>(v)); }
std::uint32_t TextZeroPage::Random() { return static_cast<std::uint32_t>(random_()); }

// own_ is declared before state_ and so is set first, which lets state_ point into it when the
// caller passes no state. A state passed in is not owned and must outlive the region.
Apple2ZeroPage::Apple2ZeroPage(memory::MemoryMap& mm, int globalBase, int base,
                               const apple2helpers::Console& e, ZeroPageState* state,
                               std::shared_ptr<settings::WatchedSwitch> on)
    : e_(e),
      own_(state == nullptr ? std::make_unique<TextZeroPage>(e) : nullptr),
      state_(state != nullptr ? state : own_.get()),
      slot_(e.As<interfaces::ProcessorHost>().GetMemIndex()),
      on_(std::move(on)) {
  memory::InitMappedRegion(*this, mm, slot_, globalBase, base, 256, "Apple2IOZeroPage");
}

bool Apple2ZeroPage::On() const { return on_->load(); }

memory::Mappable::PlainWhileOff Apple2ZeroPage::PlainWhenOff() {
  // Only a view of one run of slot words is plain RAM.
  if (Data.Segments() != 1 || Data.UseMM() || Data.Size() != Size ||
      !memory::ValidSlot(slot_))
    return {};
  // The switch is handed out as a raw pointer; on_ keeps it alive as long as this region exists.
  return {Data.GetRef(0), on_.get()};
}

memory::Word Apple2ZeroPage::RelativeRead(int o) {
  if (o < 0 || o >= Size) return 0;
  if (!On()) return Data.Read(o);
  auto& s = *state_;
  switch (o) {
    case 0x20: return static_cast<memory::Word>(s.LeftMargin());
    case 0x21: return static_cast<memory::Word>(s.Width());
    case 0x22: return static_cast<memory::Word>(s.TopMargin());
    case 0x23: return static_cast<memory::Word>(s.BottomMargin());
    case 0x24: return static_cast<memory::Word>(s.CursorColumn());
    case 0x25: return static_cast<memory::Word>(s.CursorRow());
    // The address is split over two reads, low byte here and high byte at 0x29: 0x428 reads as
    // 0x28, then 0x04.
    case 0x28: return static_cast<memory::Word>(s.LineAddress() & 0xFF);
    case 0x29: return static_cast<memory::Word>((s.LineAddress() >> 8) & 0xFF);
    case 0x32: {
      const int a = s.Attribute();
      // Any attribute other than 2 or 4 reads as normal, 0xFF.
      return a == 2 ? 0x3F : a == 4 ? 0x7F : 0xFF;
    }
    case 0x33: {
      const std::string p = e_.As<interfaces::TextInput>().GetPrompt();
      return p.empty() ? 0 : static_cast<unsigned char>(p[0]);
    }
    case 0x4E: case 0x4F: return s.Random() & 0xFF;
    // Reading clears the word while the switch is on: after a write of 5 the first read gives 5
    // and the next gives 0.
    case 0xDE: {
      const memory::Word v = Data.Read(o);
      Data.Write(o, 0);
      return v;
    }
    case 0xE6:
      // Whatever the current page is, only HGR2 reads as 0x40.
      return e_.As<interfaces::SlotDisplay>().GetCurrentPage() == "HGR2" ? 0x40 : 0x20;
    case 0xEA: return static_cast<memory::Word>(s.CollisionCount());
    default: return Data.Read(o);
  }
}

void Apple2ZeroPage::RelativeWrite(int o, memory::Word v) {
  if (o < 0 || o >= Size) return;
  if (!On()) {
    Data.Write(o, v);
    return;
  }
  auto& s = *state_;
  // State setters get the low byte only, while the plain memory path stores the whole word.
  const int i = static_cast<int>(v & 0xFF);
  switch (o) {
    case 0x20: s.SetLeftMargin(i); return;
    case 0x21: s.SetWidth(i); return;
    case 0x22: s.SetTopMargin(i); return;
    case 0x23: s.SetBottomMargin(i); return;
    case 0x24: s.SetCursorColumn(i); return;
    case 0x25: s.SetCursorRow(i); return;
    // Only the three known masks change the attribute; a value such as 100 is dropped and does not
    // reach memory either.
    case 0x32:
      if (i == 0x3F) s.SetAttribute(2);
      if (i == 0x7F) s.SetAttribute(4);
      if (i == 0xFF) s.SetAttribute(1);
      return;
    case 0x33:
      e_.As<interfaces::TextInput>().SetPrompt(std::string(1, static_cast<char>(v & 0xFF)));
      return;
    case 0xE6:
      if (i == 0x20) e_.As<interfaces::SlotDisplay>().SetCurrentPage("HGR1");
      if (i == 0x40) e_.As<interfaces::SlotDisplay>().SetCurrentPage("HGR2");
      return;
    case 0xEA: s.SetCollisionCount(i); return;
    // Writes to 0x28, 0x29, 0x4E and 0x4F end up here as well. They are stored, but reads with the
    // switch on still return the computed values.
    default: Data.Write(o, v); return;
  }
}

}  // namespace ambrel::apple2
