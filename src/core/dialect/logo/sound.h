// What Logo's sound commands share: their tone inputs, the custom-tone request in the slot's
// sound mailbox, the synthesiser script hook, and the slots' notes songs.
//
// The notes songs are Logo's own, one per slot (0 to 9), apart from the
// extended music commands' songs. A slot's song is made by its first
// PLAYNOTES or SETINSTRUMENT under the table's lock, so routines of one
// slot never make two; MUSICPLAY and MUSICSTOP stop and drop it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/interfaces/role_set.h"
#include "core/types/token_list.h"
#include "utils/error.h"

namespace ambrel::interfaces {
class ProcessorHost;
class SlotAudio;
}
namespace ambrel::memory {
class MemoryMap;
}
namespace ambrel::tracker {
class TSong;
}

namespace ambrel::logo {

class DialectLogo;
class LogoDriver;

// The longest a tone waits for the mailbox to be served.
inline constexpr std::chrono::seconds kMailboxWait{1};

// Posts a custom tone (code 7: frequency, milliseconds) once the slot's
// mailbox is free, looking every 50 us on the driver's clock for at most
// kMailboxWait; the data words go first, the code word last. False when
// nothing was posted: the wait ran out or was cancelled (Ctrl-C, the slot
// restarted or torn down, the routine killed).
bool SendCustomTone(interfaces::ProcessorHost& e, memory::MemoryMap& mm, std::int64_t frequency,
                    std::int64_t ms, LogoDriver& drv);

// A tone's inputs: frequency and ticks (two values, or one list of two),
// each read as a whole number; the ticks give 16 ms each (none below 0).
struct ToneInputs {
  std::int64_t frequency = 0, ms = 0;
};
Result<ToneInputs> ReadTone(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args);

// Hands control-shell lines to the synthesiser through the slot's script
// hook; nothing when no sound output is installed.
void SendSynthScript(interfaces::ProcessorHost& e, const std::string& script);

// The slot's notes song, made (at tempo 120 on the card at $C400, started
// in play mode 0) when the slot has none.
std::shared_ptr<tracker::TSong> EnsureNotesSong(interfaces::ProcessorHost& e);
// The slot's notes song, if any.
std::shared_ptr<tracker::TSong> NotesSong(int slot);
// Stops the slot's notes song and empties its entry.
void DropNotesSong(int slot);
// Stops the interpreter's music (with the extended commands' song) and
// drops the slot's notes song.
void StopSlotMusic(interfaces::SlotAudio& e);

// The one word PLAYNOTES and SETINSTRUMENT take: no input, or a list,
// fails with "I NEED A VALUE".
Result<std::string> NotesWord(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args);

}  // namespace ambrel::logo
