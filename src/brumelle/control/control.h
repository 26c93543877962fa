// The synthesiser's control shell: a tiny line language over the mixer's
// object tree. "show" lists every path, "use" chooses a target object,
// "get", "set" and "adjust" read and write attributes by dotted path (the
// target prefixed), "help" and "quit". Programs reach it through the host
// audio sink's SendCommands, one line at a time.
//
// Results go to the verbose console with CR LF line ends; unrecognised
// commands and argument-count errors go to standard error. The shell never
// stops its caller.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ambrel::brumelle {
class Mixer;
}

namespace ambrel::brumelleshell {

// 0 for an empty line, -1 for an unknown command or a wrong argument count,
// else the command's result (999 for quit, 0 otherwise).
int ShellProcess(brumelle::Mixer& mixer, const std::string& line);

// The first word and the rest; double quotes group words, a backslash
// outside quotes protects the next space.
std::pair<std::string, std::vector<std::string>> smartSplit(const std::string& text);

}  // namespace ambrel::brumelleshell
