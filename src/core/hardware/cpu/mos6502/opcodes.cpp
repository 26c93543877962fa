/*
 * Finds table entries by mnemonic and addressing mode with a scan of the whole table, and gives
 * modes their display text. The pointers returned point into the caller's table, so they hold only
 * while that table lives.
 */
#include "core/hardware/cpu/mos6502/opcodes.h"

#include <cctype>

namespace ambrel::mos6502 {

std::string String(MODEENUM m) {
  switch (m) {
    case MODEENUM::kImm: return "imm";
    case MODEENUM::kImp: return "imp";
    case MODEENUM::kAbs: return "abs";
    case MODEENUM::kAbsX: return "abs,x";
    case MODEENUM::kAbsY: return "abs,y";
    case MODEENUM::kZp: return "zp";
    case MODEENUM::kZpX: return "zp,x";
    case MODEENUM::kZpY: return "zp,y";
    case MODEENUM::kInd: return "ind";
    // Same text as kInd, so the text alone cannot be turned back into a mode.
    case MODEENUM::kIndNmos: return "ind";
    case MODEENUM::kIndX: return "ind,x";
    case MODEENUM::kIndZp: return "ind_zp";
    case MODEENUM::kIndZpX: return "ind_zp,x";
    case MODEENUM::kIndZpY: return "ind_zp_y";
    case MODEENUM::kRel: return "rel";
    case MODEENUM::kRelZp: return "rel_zp";
  }
  return "unknown";
}

std::vector<const Op6502*> LookupMnemonic(const OpTable& table, std::string_view mnemonic,
                                          const std::vector<MODEENUM>& modes) {
  std::vector<const Op6502*> out;
  for (const Op6502& e : table) {
    // The size checks keep the indexing below in range; a mnemonic of four characters finds
    // nothing.
    if (!e.Defined() || e.Description.size() < 3 || mnemonic.size() != 3) continue;
    bool same = true;
    for (int i = 0; i < 3; ++i) {
      if (std::tolower(static_cast<unsigned char>(e.Description[i])) !=
          std::tolower(static_cast<unsigned char>(mnemonic[i]))) {
        same = false;
      }
    }
    if (!same) continue;
    for (MODEENUM m : modes) {
      if (m == e.FetchMode) {
        out.push_back(&e);
        // Stops a mode repeated in `modes` from listing the entry twice.
        break;
      }
    }
  }
  return out;
}

}  // namespace ambrel::mos6502
