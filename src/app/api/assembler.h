// The remote assembler web service: 6502 source sent as the files
// "main.s" and "makefile" (Base64, as JSON) by HTTPS POST to
// "/api/v1/asm/multifile" on the service's port (6502 unless the setting
// names another), the certificate checked against the system's trusted
// roots and the host name; 30 s for the whole exchange, answers capped at
// 1 MiB. The service's answer is then checked and loaded into the slot.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::controlapi {

// "host" or "host:port"; empty: no service is set.
using AssemblerCall = std::function<Result<std::string>(const std::string& service, const std::string& json)>;

// The HTTPS exchange (the default call).
Result<std::string> CallAssemblerService(const std::string& service, const std::string& json);

// The request's JSON for the source.
std::string AssemblerRequestJSON(const std::string& source);

// The outcome of one assembly, as the route answers it.
struct Assembled {
  int status = 200;
  std::string body;
  std::string contentType = "text/plain; charset=utf-8";
};
// Checks the answer: errors (400), no bytes or no address (500), a block
// that would touch the I/O page $C000-$CFFF or pass $FFFF (500); else
// writes each byte through `write` and answers the JSON summary.
Assembled LoadAssembled(const std::string& answer, const std::function<Error(int address, std::uint8_t b)>& write);

}  // namespace ambrel::controlapi
