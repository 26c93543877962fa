#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// A statement run over three steps of the interpreter's loop.
interfaces::CommandOutcome StandardCommandBOOP::StateInit(interfaces::Producable*,
                                                          interfaces::Interpretable* e,
                                                          const types::TokenList&, types::Algorithm&,
                                                          const types::CodeRef&) {
  e->PutStr("init\r\n");
  e->SetSubState(2);
  return {0, Error()};
}

interfaces::CommandOutcome StandardCommandBOOP::StateExec(interfaces::Producable*,
                                                          interfaces::Interpretable* e,
                                                          const types::TokenList&, types::Algorithm&,
                                                          const types::CodeRef&) {
  e->PutStr("exec\r\n");
  e->SetSubState(3);
  return {0, Error()};
}

interfaces::CommandOutcome StandardCommandBOOP::StateDone(interfaces::Producable*,
                                                          interfaces::Interpretable* e,
                                                          const types::TokenList&, types::Algorithm&,
                                                          const types::CodeRef&) {
  e->PutStr("done\r\n");
  return {0, Error()};
}

}  // namespace ambrel::applesoft
