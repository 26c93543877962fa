// The batch loop of the NMOS 6502 (see batch.h), a source of its own.
#include "core/hardware/cpu/mos6502/batch.h"

namespace ambrel::mos6502 {

template int BatchRun::Run<false>(Core6502&, int, std::int64_t, int&);

}  // namespace ambrel::mos6502
