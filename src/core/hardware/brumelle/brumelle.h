// The glue between the machine's sound makers (the system beep, the sound
// chips, the machine builder) and the slot's software synthesiser. A voice
// is named by its port, 0 to 63, within the slot; a command travels through
// the port's two-word mailbox in slot memory (command word at
// OBrumelleMailbox + 2p, value word just after it), and the memory map runs
// it on the synthesiser inside the write of the command word. The value
// word holds an integer or the bits of a 64-bit float.
//
// Voices are created through a hook that the application installs once at
// start-up; without it CreateVoice does nothing. The hook is kept by a
// small process-wide service and may be read from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ambrel::interfaces {
class ProcessorHost;
}

namespace ambrel::voiceports {

inline constexpr int kVoicePorts = 64;

// Voice commands (set forms; 1-19 read the same properties, 0 resets).
enum Command : int {
  kSetVolume = 129,
  kSetFrequency = 130,
  kSetEnvelopeAttack = 131,
  kSetEnvelopeDecay = 132,
  kSetEnvelopeSustain = 133,
  kSetEnvelopeRelease = 134,
  kSetEnabled = 140,
  kSetEnvShape = 141,
  kSetEnvShapeFreq = 142,
  kSetEnvShapeEnabled = 143,
  kSetColour = 144,
  kSetColourRatio = 145,
  kSetIsColour = 146,
  kSetPan = 147,
};

// Creates voice `name` with an instrument text ("WAVE=SQUARE:VOLUME=1.0")
// on a port of a slot.
using VoiceCreator =
    std::function<void(int slot, int port, const std::string& name, const std::string& instrument)>;
void SetVoiceCreator(VoiceCreator hook);

void CreateVoice(interfaces::ProcessorHost& ent, int port, const std::string& name,
                 const std::string& instrument);

// One command through the port's mailbox; returns the value word read back
// afterwards, or -1 for a port of 64 or more (nothing is sent then).
double CommandF(interfaces::ProcessorHost& ent, int port, int command, double value);
std::int64_t CommandI(interfaces::ProcessorHost& ent, int port, int command, std::int64_t value);

}  // namespace ambrel::voiceports
