// Listing of tokenised BASIC programs as they are stored on Apple II disks:
// Applesoft (lines end in "\n") and Integer BASIC (lines end in "\r\n").
// Pure functions over the stored program image; nothing here tokenises.
// Malformed images stop the listing where they run out; nothing is read
// past the end of the input.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ambrel::disk {

std::string ApplesoftDetoks(std::span<const std::uint8_t> program);
std::string IntegerDetoks(std::span<const std::uint8_t> program);

}  // namespace ambrel::disk
