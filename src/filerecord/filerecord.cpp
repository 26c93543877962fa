/*
 * Turns identifiers into hexadecimal text and enum values into display names, with "" or "Invalid"
 * where there is nothing to show.
 */
#include "filerecord/filerecord.h"

namespace ambrel::filerecord {

std::string ObjectID::Hex() const {
  if (empty()) return "";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    // High half first, so 0x1f gives "1f".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string String(BugType t) {
  switch (t) {
    case BugType::Bug: return "Bug";
    case BugType::Feature: return "Feature";
  }
  // Reached by values cast from integers outside the enum, such as 2.
  return "Invalid";
}

std::string String(BugState s) {
  switch (s) {
    case BugState::New: return "New";
    case BugState::Open: return "Open";
    case BugState::Progress: return "Progress";
    case BugState::Waiting: return "Waiting";
    case BugState::Retest: return "Retest";
    case BugState::Fixed: return "Fixed";
    case BugState::Closed: return "Closed";
  }
  return "Invalid";
}

}  // namespace ambrel::filerecord
