/*
 * Builds register sets that each own a newly allocated token buffer, so appending to one set's
 * buffer leaves the others alone.
 */
#include "core/types/registers.h"

namespace ambrel::types {

BRegisters NewBRegistersBlank() {
  BRegisters r;
  r.Buffer = std::make_shared<TokenList>();
  return r;
}

BRegisters NewBRegisters(const BRegisters& r) {
  BRegisters out;
  out.Buffer = std::make_shared<TokenList>();
  // A source without a buffer still yields an empty one, not null.
  if (r.Buffer) out.Buffer->Content = r.Buffer->Content;
  out.TREG = r.TREG;
  out.SREG = r.SREG;
  out.IREG = r.IREG;
  out.EREG = r.EREG;
  out.COMP.Value = 0;
  return out;
}

}  // namespace ambrel::types
