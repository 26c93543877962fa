// The stdio transport: one JSON-RPC message a line on the input, each
// answer one line on the output. Calls run on a few threads of the
// session's own, so a slow tool (typing that waits for the paste buffer)
// holds up neither pings nor other calls; each answer is written whole.
// A line longer than one message may be (kBodyLimit) is answered with
// -32600 and skipped up to its line feed; the next line is read as usual.
#pragma once

#include "app/mcp/protocol.h"
#include "utils/error.h"

namespace ambrel::mcp {

// Serves until the input ends (no error) or cannot be read (its error).
// Calls still running when the input ends are answered first.
Error ServeStdio(const Server& server, int inFd, int outFd, int threads = 4);

// Moves the process's standard output out of the way: what anything
// prints goes to standard error from now on, and the returned descriptor
// is the old standard output, for the protocol alone. Done once: later
// calls return the same descriptor.
Result<int> TakeStdoutForProtocol();

}  // namespace ambrel::mcp
