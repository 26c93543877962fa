// The CB prefixed opcodes, through the virtual accessors.
#include "core/hardware/cpu/z80/exec_cb.h"

namespace ambrel::z80 {
template void VirtualExec::OpCB<Z80>(Z80& z);
template void VirtualExec::OpIndexCB<Z80>(Z80& z, std::uint16_t base);
}  // namespace ambrel::z80
