#include "core/hardware/apple2/videoflags.h"

#include <vector>

#include "utils/text.h"

namespace ambrel::apple2 {

std::string MemoryFlagString(MemoryFlag f) {
  std::vector<std::string> out;
  static const std::pair<MemoryFlag, const char*> kFirst[] = {
      {MF_80STORE, "80STORE"}, {MF_ALTZP, "ALTZP"},   {MF_AUXREAD, "AUXREAD"},
      {MF_AUXWRITE, "AUXWRITE"}, {MF_BANK2, "BANK2"}, {MF_HIGHRAM, "HIGHRAM"},
      {MF_HIRES, "HIRES"},     {MF_PAGE2, "PAGE2"},   {MF_SLOTC3ROM, "SLOTC3ROM"}};
  for (const auto& [bit, name] : kFirst)
    if (f & bit) out.push_back(name);
  if (!(f & MF_SLOTCXROM)) out.push_back("INTCXROM");
  if (f & MF_WRITERAM) out.push_back("WRITERAM");
  if (f & MF_EXPC8ROM) out.push_back("EXPC8ROM");
  if (f & MF_INTC8ROM) out.push_back("INTC8ROM");
  return utils::Join(out, "|");
}

std::tuple<MemoryFlag, bool, bool> GetMemoryFlagMask(const std::string& name) {
  static const std::pair<const char*, MemoryFlag> kNames[] = {
      {"80STORE", MF_80STORE}, {"ALTZP", MF_ALTZP},        {"RAMRD", MF_AUXREAD},
      {"AUXREAD", MF_AUXREAD}, {"RAMWRT", MF_AUXWRITE},    {"AUXWRITE", MF_AUXWRITE},
      {"BANK2", MF_BANK2},     {"BSRBANK2", MF_BANK2},     {"READRAM", MF_HIGHRAM},
      {"BSRREADRAM", MF_HIGHRAM}, {"HIRES", MF_HIRES},     {"PAGE2", MF_PAGE2},
      {"SLOTC3ROM", MF_SLOTC3ROM}, {"SLOTCXROM", MF_SLOTCXROM}, {"WRITERAM", MF_WRITERAM},
      {"INTC8ROM", MF_INTC8ROM}, {"EXPC8ROM", MF_EXPC8ROM}};
  if (name == "INTCXROM") return {MF_SLOTCXROM, true, true};
  for (const auto& [n, mask] : kNames)
    if (name == n) return {mask, true, false};
  return {0, false, false};
}

std::string VideoFlagString(VideoFlag f) {
  std::vector<std::string> out;
  if (f & VF_80COL) out.push_back("80COL");
  out.push_back((f & VF_TEXT) ? "TEXT" : "GRAPHICS");
  static const std::pair<VideoFlag, const char*> kRest[] = {
      {VF_MIXED, "MIXED"},     {VF_80STORE, "80STORE"}, {VF_DHIRES, "DHIRES"},
      {VF_ALTCHAR, "ALTCHAR"}, {VF_HIRES, "HIRES"},     {VF_PAGE2, "PAGE2"},
      {VF_SHR, "SHR"}};
  for (const auto& [bit, name] : kRest)
    if (f & bit) out.push_back(name);
  return utils::Join(out, "|");
}

VideoFlag VideoFlagMask(const std::string& name) {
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
