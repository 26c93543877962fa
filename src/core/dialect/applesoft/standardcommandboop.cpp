/*
 * Prints init, exec and done from three separate handlers that share no data of their own.
 * Progress is kept as a sub-state number in the caller's ExecutionControl: the first handler sets
 * 2, the second sets 3, and the last leaves the number as it is.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// A statement run over three steps of the interpreter's loop.
interfaces::CommandOutcome StandardCommandBOOP::StateInit(interfaces::Producable*,
                                                          const interfaces::Caller& caller,
                                                          const types::TokenList&, types::Algorithm&,
                                                          const types::CodeRef&) {
  caller.As<interfaces::TextOutput>().PutStr("init\r\n");
  // The number is stored with the caller and not in this object, so nothing here has to be reset
  // before the statement is run again.
  caller.As<interfaces::ExecutionControl>().SetSubState(2);
  return {0, Error()};
}

// Returns the same zero outcome as the init step, so only the sub-state number tells the two
// apart.
interfaces::CommandOutcome StandardCommandBOOP::StateExec(interfaces::Producable*,
                                                          const interfaces::Caller& caller,
                                                          const types::TokenList&, types::Algorithm&,
                                                          const types::CodeRef&) {
  caller.As<interfaces::TextOutput>().PutStr("exec\r\n");
  caller.As<interfaces::ExecutionControl>().SetSubState(3);
  return {0, Error()};
}

interfaces::CommandOutcome StandardCommandBOOP::StateDone(interfaces::Producable*,
                                                          const interfaces::Caller& caller,
                                                          const types::TokenList&, types::Algorithm&,
                                                          const types::CodeRef&) {
  caller.As<interfaces::TextOutput>().PutStr("done\r\n");
  return {0, Error()};
}

}  // namespace ambrel::applesoft
