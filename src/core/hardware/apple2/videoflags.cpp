/*
 * Turns soft-switch bit sets into "|"-joined names and looks single names up as masks, by scanning
 * small static tables. The two write functions clear the caller's string and append to it in a
 * fixed order that is not bit order; the string-returning ones wrap them around a local string.
 * Lookups match the whole name, case included.
 */
#include "core/hardware/apple2/videoflags.h"

#include <vector>

#include "utils/text.h"

namespace ambrel::apple2 {

namespace {

// An empty string marks the first name, so the writers must clear theirs before appending.
void AppendName(std::string& out, const char* name) {
  if (!out.empty()) out += '|';
  out += name;
}

}  // namespace

void WriteMemoryFlagString(MemoryFlag f, std::string& out) {
  out.clear();
  static const std::pair<MemoryFlag, const char*> kFirst[] = {
      {MF_80STORE, "80STORE"}, {MF_ALTZP, "ALTZP"},   {MF_AUXREAD, "AUXREAD"},
      {MF_AUXWRITE, "AUXWRITE"}, {MF_BANK2, "BANK2"}, {MF_HIGHRAM, "HIGHRAM"},
      {MF_HIRES, "HIRES"},     {MF_PAGE2, "PAGE2"},   {MF_SLOTC3ROM, "SLOTC3ROM"}};
  for (const auto& [bit, name] : kFirst)
    if (f & bit) AppendName(out, name);
  // This name stands for a clear bit, so flags of 0 give "INTCXROM", while the reset value 0x0610
  // (bits 0x0400, 0x0200 and 0x0010) gives "BANK2|WRITERAM".
  if (!(f & MF_SLOTCXROM)) AppendName(out, "INTCXROM");
  if (f & MF_WRITERAM) AppendName(out, "WRITERAM");
  if (f & MF_EXPC8ROM) AppendName(out, "EXPC8ROM");
  if (f & MF_INTC8ROM) AppendName(out, "INTC8ROM");
}

std::string MemoryFlagString(MemoryFlag f) {
  std::string out;
  WriteMemoryFlagString(f, out);
  return out;
}

std::tuple<MemoryFlag, bool, bool> GetMemoryFlagMask(const std::string& name) {
  static const std::pair<const char*, MemoryFlag> kNames[] = {
      {"80STORE", MF_80STORE}, {"ALTZP", MF_ALTZP},        {"RAMRD", MF_AUXREAD},
      {"AUXREAD", MF_AUXREAD}, {"RAMWRT", MF_AUXWRITE},    {"AUXWRITE", MF_AUXWRITE},
      {"BANK2", MF_BANK2},     {"BSRBANK2", MF_BANK2},     {"READRAM", MF_HIGHRAM},
      {"BSRREADRAM", MF_HIGHRAM}, {"HIRES", MF_HIRES},     {"PAGE2", MF_PAGE2},
      {"SLOTC3ROM", MF_SLOTC3ROM}, {"SLOTCXROM", MF_SLOTCXROM}, {"WRITERAM", MF_WRITERAM},
      {"INTC8ROM", MF_INTC8ROM}, {"EXPC8ROM", MF_EXPC8ROM}};
  // Shares its bit with SLOTCXROM but in the opposite sense: the third field tells the caller that
  // a clear bit means on.
  if (name == "INTCXROM") return {MF_SLOTCXROM, true, true};
  for (const auto& [n, mask] : kNames)
    if (name == n) return {mask, true, false};
  return {0, false, false};
}

void WriteVideoFlagString(VideoFlag f, std::string& out) {
  out.clear();
  if (f & VF_80COL) AppendName(out, "80COL");
  // One of the two is always written, so the result is never empty: 0 gives "GRAPHICS" and 0x015
  // gives "80COL|TEXT|HIRES".
  AppendName(out, (f & VF_TEXT) ? "TEXT" : "GRAPHICS");
  static const std::pair<VideoFlag, const char*> kRest[] = {
      {VF_MIXED, "MIXED"},     {VF_80STORE, "80STORE"}, {VF_DHIRES, "DHIRES"},
      {VF_ALTCHAR, "ALTCHAR"}, {VF_HIRES, "HIRES"},     {VF_PAGE2, "PAGE2"},
      {VF_SHR, "SHR"}};
  for (const auto& [bit, name] : kRest)
    if (f & bit) AppendName(out, name);
}

std::string VideoFlagString(VideoFlag f) {
  std::string out;
  WriteVideoFlagString(f, out);
  return out;
}

VideoFlag VideoFlagMask(const std::string& name) {
  // Aliases such as DBLRES and DHIRES yield the same bit; GRAPHICS is only the absence of VF_TEXT
  // and so yields 0.
  static const std::pair<const char*, VideoFlag> kNames[] = {
      {"TEXT", VF_TEXT},     {"MIXED", VF_MIXED},   {"HIRES", VF_HIRES},
      {"PAGE2", VF_PAGE2},   {"80COL", VF_80COL},   {"80STORE", VF_80STORE},
      {"DBLRES", VF_DHIRES}, {"DHIRES", VF_DHIRES}, {"ALTCHAR", VF_ALTCHAR},
      {"ALTCHARSET", VF_ALTCHAR}};
  for (const auto& [n, bit] : kNames)
    if (name == n) return bit;
  return 0;
}

}  // namespace ambrel::apple2
