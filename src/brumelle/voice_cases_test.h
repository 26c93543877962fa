// Voices that between them take every waveform, LFO binding (a bend through
// 0 too), ADSR envelope, the hardware envelope, filters and pans through the
// renderer: the block tests and the stored renders play them.
#pragma once

#include "brumelle/voice.h"

namespace ambrel::brumelle::testing {

struct VoiceCase {
  const char* spec;
  double hz;
  double pan;
  int shape;  // the hardware envelope's shape, -1 for none
};

inline constexpr VoiceCase kVoiceCases[] = {
    {"WAVE=SAWTOOTH:VOLUME=1.0:LFO=SINE,5,0.02,FREQUENCY,1:HIPASS=80:LOPASS=4000;"
     "WAVE=TRIANGLE:FREQMULT=2",
     220, 0, -1},
    {"WAVE=SAWTOOTH:ADSR=5,20,10,10", 3000, 0.3, -1},
    {"WAVE=TRIANGLE:ADSR=1,2,1,1:LFO=SINE,9,0.1,FREQUENCY,1", 500, 0.2, -1},
    {"WAVE=TRIANGLE:LFO=SINE,7,0.5,VOLUME,1", 440, -0.5, -1},
    {"WAVE=SINE:LFO=TRIANGLE,3,0.8,PHASESHIFT,1;WAVE=SQUARE:VOLUME=0.5", 330, 0, -1},
    {"WAVE=PULSE:PULSEWIDTH=1:LFO=SINE,2,0.5,PULSEWIDTH,1", 200, 0, -1},
    {"WAVE=NOISE:LOPASS=2000", 1000, 0, 10},
    {"WAVE=TRISAW;WAVE=FM:FMOPS=0.5,2", 150, 0, -1},
    {"WAVE=ADD:AOPS=0.5,2,0.25,3:HIPASS=200", 150, 0.9, -1},
    {"WAVE=SAWTOOTH:LFO=SINE,40,3,FREQUENCY,1;WAVE=TRIANGLE", 50, 0, -1},
    {"WAVE=SINE:ADSR=0,30,20,600:LOPASS=3000", 660, -0.8, -1},
    {"WAVE=SQUARE:LFO=SINE,6,0.3,VOLUME,1:HIPASS=120", 110, 0, 13},
};

// The case's pitch, pan and hardware envelope on a voice its spec made.
inline void Play(Voice& v, const VoiceCase& c, double volume) {
  v.SetFrequency(c.hz);
  v.volume = volume;
  v.Pan = c.pan;
  if (c.shape >= 0) {
    v.ENV().Enabled = true;
    v.ENV().SetFrequency(300);
    v.ENV().SetShape(c.shape);
  }
}

}  // namespace ambrel::brumelle::testing
