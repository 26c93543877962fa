#include "core/types/registers.h"

namespace ambrel::types {

BRegisters NewBRegistersBlank() {
  BRegisters r;
  r.Buffer = std::make_shared<TokenList>();
  return r;
}

BRegisters NewBRegisters(const BRegisters& r) {
  BRegisters out;
  CopyBRegisters(r, out);
  return out;
}

void CopyBRegisters(const BRegisters& r, BRegisters& out) {
  if (out.Buffer && out.Buffer.use_count() == 1 && out.Buffer != r.Buffer) {
    out.Buffer->Content.clear();
    out.Buffer->Open = true;
  } else {
    out.Buffer = std::make_shared<TokenList>();
  }
  if (r.Buffer) out.Buffer->Content = r.Buffer->Content;
  out.banks_ = r.banks_;
  out.COMP.Value = 0;
}

const RegisterBanks& BRegisters::Banks() const {
  static const RegisterBanks kBlank;
  return banks_ ? *banks_ : kBlank;
}

RegisterBanks& BRegisters::OwnBanks() {
  if (!banks_) banks_ = std::make_shared<RegisterBanks>();
  else if (banks_.use_count() > 1) banks_ = std::make_shared<RegisterBanks>(*banks_);
  return *banks_;
}

}  // namespace ambrel::types
