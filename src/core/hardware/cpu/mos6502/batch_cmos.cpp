// The batch loop of the 65C02 (see batch.h), a source of its own.
#include "core/hardware/cpu/mos6502/batch.h"

namespace ambrel::mos6502 {

template int BatchRun::Run<true>(Core6502&, int, std::int64_t, int&);

}  // namespace ambrel::mos6502
