// Instrument texts: one line that configures a voice's two oscillators, its
// filters and its LFO in one step, such as
// "WAVE=SQUARE:VOLUME=1.0:ADSR=0,0,200,1". Sections split at ";" configure
// oscillator 0 and 1; pairs split at ":" are KEY=VALUE.
//
// A text is checked when it is read: more than two sections, an empty pair,
// a pair without "=", an ADSR of fewer than four numbers and values that are
// not finite (or negative where only sizes make sense) give an error whose
// text is the message, and nothing is applied.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "brumelle/rinfo.h"
#include "utils/error.h"

namespace ambrel::brumelle {

class Voice;

using StringParams = std::map<std::string, std::string>;

class Instrument {
 public:
  // Reads the text (prints "Inst params: %s\n" on the verbose console).
  Error Process(const std::string& text);
  void Apply(Voice& voice) const;

  int oNum = 0;
  StringParams params[2];
};

Result<Instrument> NewInstrument(const std::string& text);
// Parses and applies in one step; an error changes nothing.
Error ApplyInstrument(Voice& voice, const std::string& text);

// The WAVE key's own name table (every unknown name is a sine).
WAVEFORM AsWAVEFORM(const std::string& text);
std::vector<int> AsIntArray(const std::string& text);
std::vector<double> AsFloatArray(const std::string& text);
// A number as the instrument keys read it: 0 when it does not parse.
double ParseNumber(const std::string& text, bool* ok = nullptr);

}  // namespace ambrel::brumelle
