// The DD and FD prefixed opcodes: HL's instructions on IX and IY.
#include <utility>

#include "core/hardware/cpu/z80/exec_op.inc"

namespace ambrel::z80 {
template void Exec::Op<1>(Z80& z, std::uint8_t op);
template void Exec::Op<2>(Z80& z, std::uint8_t op);
}  // namespace ambrel::z80
