// The command families' constructor tables, which the registry merges: each
// family file files its command types by type name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/interfaces/slot_wiring.h"
#include "core/plus/command.h"

namespace ambrel::plus {

using ConstructorTable = std::map<std::string_view, Constructor>;

template <class T>
std::shared_ptr<PlusCommand> Make() {
  return std::make_shared<T>();
}

void AddSystemTypes(ConstructorTable& t);   // system, slots, launch, redirection, switches
void AddMachineTypes(ConstructorTable& t);  // CPU, memory, counters, triggers, scans, assembler
void AddInputTypes(ConstructorTable& t);    // keys, paddles, mouse, line input
void AddSoundTypes(ConstructorTable& t);    // tones, sound files, background music, mixer
void AddMediaTypes(ConstructorTable& t);    // disks, logging, recordings
void AddMusicTypes(ConstructorTable& t);    // tracker songs, music strings, the tracker
void AddDrawTypes(ConstructorTable& t);     // lines, shapes and fills on the graphics layers
void AddColourTypes(ConstructorTable& t);   // text colours, tint, palettes
void AddDosTypes(ConstructorTable& t);      // directories and file management
void AddTextTypes(ConstructorTable& t);    // text attributes, cursor, windows, echo, screen reading, strings
void AddSpriteTypes(ConstructorTable& t);  // sprites of the sprite record, collisions, stamps
void AddRenderTypes(ConstructorTable& t);  // render styles, suspending, point size, aspect lock
void AddCameraTypes(ConstructorTable& t);  // the cameras of a slot
void AddSceneTypes(ConstructorTable& t);   // backdrop, overlay, layer offsets, lights, voxel cube
void AddImageTypes(ConstructorTable& t);   // pictures, the inline-image table, palette zones
void AddTypesetTypes(ConstructorTable& t); // lettering on the graphics screens
void AddTurtleTypes(ConstructorTable& t);  // a Logo slot and the turtle of a vector layer
void AddOnlineTypes(ConstructorTable& t);  // sign-in, accounts, projects, key/value, messages of the day
void AddDatabaseTypes(ConstructorTable& t);  // the application database
void AddReportTypes(ConstructorTable& t);    // bug and feature reports, their screens, feedback
void AddShareTypes(ConstructorTable& t);     // memory sharing between instances
void AddFeedbackTypes(ConstructorTable& t);  // the feedback form

// The command of a meta-key letter: `base` is 0xE010 + the letter's code.
std::shared_ptr<PlusCommand> NewPlusKey(std::int32_t base);

// Word wrap: words at runs of white space, the first line width - start
// bytes long, later lines width; a word longer than its line stands alone.
std::string WrapWords(const std::string& text, std::int64_t width, std::int64_t start);

// One line of the process log: standard error, "YYYY/MM/DD hh:mm:ss " and
// the text.
void LogLine(const std::string& text);

// A name the program gave joined to the calling slot's work directory,
// unless it starts at the root.
std::string JoinWorkDir(const std::string& name, interfaces::SlotWiring* caller);

// A slot number as programs write it (1 to 10) as a slot index, or -1.
inline int SlotIndex(std::int64_t n) { return n >= 1 && n <= 10 ? static_cast<int>(n - 1) : -1; }

}  // namespace ambrel::plus
