#include "core/hardware/apple2/zeropage.h"

#include "core/interfaces/interpretable.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"

namespace ambrel::apple2 {

Apple2ZeroPage::Apple2ZeroPage(memory::MemoryMap& mm, int globalBase, int base,
                               interfaces::Interpretable& e, ZeroPageState* state)
    : e_(&e), state_(state), slot_(e.GetMemIndex()) {
  memory::InitMappedRegion(*this, mm, slot_, globalBase, base, 256, "Apple2IOZeroPage");
}

bool Apple2ZeroPage::On() const {
  return state_ != nullptr && settings::ZeroPageShim[slot_].load();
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
    case 0x28: return static_cast<memory::Word>(s.LineAddress() & 0xFF);
    case 0x29: return static_cast<memory::Word>((s.LineAddress() >> 8) & 0xFF);
    case 0x32: {
      const int a = s.Attribute();
      return a == 2 ? 0x3F : a == 4 ? 0x7F : 0xFF;
    }
    case 0x33: {
      const std::string p = e_->GetPrompt();
      return p.empty() ? 0 : static_cast<unsigned char>(p[0]);
    }
    case 0x4E: case 0x4F: return s.Random() & 0xFF;
    case 0xDE: {
      const memory::Word v = Data.Read(o);
      Data.Write(o, 0);
      return v;
    }
    case 0xE6: return e_->GetCurrentPage() == "HGR2" ? 0x40 : 0x20;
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
  const int i = static_cast<int>(v & 0xFF);
  switch (o) {
    case 0x20: s.SetLeftMargin(i); return;
    case 0x21: s.SetWidth(i); return;
    case 0x22: s.SetTopMargin(i); return;
    case 0x23: s.SetBottomMargin(i); return;
    case 0x24: s.SetCursorColumn(i); return;
    case 0x25: s.SetCursorRow(i); return;
    case 0x32:
      if (i == 0x3F) s.SetAttribute(2);
      if (i == 0x7F) s.SetAttribute(4);
      if (i == 0xFF) s.SetAttribute(1);
      return;
    case 0x33: e_->SetPrompt(std::string(1, static_cast<char>(v & 0xFF))); return;
    case 0xE6:
      if (i == 0x20) e_->SetCurrentPage("HGR1");
      if (i == 0x40) e_->SetCurrentPage("HGR2");
      return;
    case 0xEA: s.SetCollisionCount(i); return;
    default: Data.Write(o, v); return;
  }
}

}  // namespace ambrel::apple2
