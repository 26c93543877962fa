#include "app/keymap/keytable.h"

#include <gtest/gtest.h>

namespace ambrel::keymap {
namespace {

constexpr int P = kActionPress, R = kActionRepeat, U = kActionRelease;
constexpr int S = kModShift, C = kModControl, A = kModAlt;

struct Case {
  int key, mods, action;
  std::optional<std::int32_t> want;
};

std::optional<std::int32_t> Code(int c) { return c; }
// No row: the window drops a named key, passes a key below 256 on as its
// own code and delivers plain letters through its character path.
const std::optional<std::int32_t> kNoRow;

TEST(KeyTable, TranslatesEveryGroup) {
  const Case cases[] = {
      // Shift+Space: 32 pressed and released, 0xE020 while held.
      {32, S, P, Code(32)}, {32, S, R, Code(0xE020)}, {32, S, U, Code(32)},
      {32, 0, P, kNoRow}, {32, C | S, P, Code(0xE08F)}, {32, C | A, R, Code(0xE200)},
      // Control+9 repeats find no row (the window passes '9' on).
      {'9', C, P, Code(0xE038)}, {'9', C, R, kNoRow}, {'8', C, R, Code(0xE037)},
      // Arrows translate on release too, with or without Alt.
      {263, 0, U, Code(0xE000)}, {265, A, U, Code(0xE002)}, {264, A, P, Code(0xE003)},
      {263, S, P, Code(0xE05B)}, {262, S, R, Code(0xE05C)}, {265, S, P, Code(0xE30B)},
      {263, C | S | A, R, Code(0xE010)}, {265, S | A, P, Code(0xE018)},
      {262, C | A, P, Code(0xE305)}, {262, C | A, R, kNoRow},
      {268, C | S | A, P, Code(0xE01C)}, {268, 0, P, Code(0xE007)}, {268, 0, U, kNoRow},
      // Alt with 9 or 0 has no row and arrives as the digit.
      {'9', A, P, kNoRow}, {'0', A, P, kNoRow}, {'1', A, P, Code(0xE060)},
      {'1', A, R, kNoRow},
      // A held Super hides named keys and leaves printable ones plain.
      {294, 8, P, kNoRow}, {263, 8, P, kNoRow}, {'1', S | 8, P, kNoRow},
      // Function keys and keypad.
      {294, 0, P, Code(0xE025)}, {291, 0, R, Code(0xE022)}, {290, 0, P, kNoRow},
      {293, 0, P, kNoRow}, {299, 0, P, kNoRow}, {290, C, P, Code(0xE311)},
      {291, C, R, kNoRow}, {325, 0, P, Code('5')}, {335, 0, P, Code(13)},
      {334, 0, R, Code('+')}, {336, 0, P, Code('=')},
      // Letters.
      {'A', 0, P, kNoRow}, {'Z', S, P, kNoRow}, {'A', C, P, Code(1)}, {'C', C, U, Code(3)},
      {'Q', A, P, Code('Q')}, {'A', C | A, P, Code(0x461)}, {'A', C | S | A, P, Code(0x441)},
      {'A', C | S, P, Code(0xE071)}, {'Z', C | S, R, Code(0xE08A)},
      {'W', C | S, P, Code(0xE087)},
      // Digits and punctuation.
      {'2', S, P, Code('@')}, {'0', S, P, Code(')')}, {39, S, P, Code('"')},
      {96, S, R, Code('~')}, {47, S | A, P, Code('?')}, {'1', C | S, P, Code(0xE0A0)},
      {'0', C | S, P, Code(0xE0A9)}, {'1', C | S, R, kNoRow}, {'7', C | A, R, Code(0x437)},
      {91, C | A, P, Code(0x45B)}, {96, C | A, P, Code(0x460)}, {'2', C | S | A, P, Code(0x440)},
      {96, C | S | A, P, Code(0x47E)}, {61, C | S | A, P, Code(0x42B)},
      // Host commands.
      {257, C | S, P, Code(0xE090)}, {92, C | S, U, Code(0xE092)}, {92, C | S, R, kNoRow},
      {259, C, R, Code(0xE091)}, {46, C | S, P, Code(0xE093)}, {280, 0, P, Code(0xE016)},
      {280, 0, U, kNoRow}, {257, A, P, Code(0xE01D)}, {269, C | A, P, Code(0xE302)},
      {256, S, P, Code(0xE303)}, {260, S, P, Code(0xE00A)},
      // Paddle buttons on press and release, never on repeat.
      {342, 0, P, Code(0xE801)}, {342, A, U, Code(0xE801)}, {346, 0, U, Code(0xE802)},
      {342, 0, R, kNoRow}, {346, A, R, kNoRow},
  };
  const KeyTranslationMap table = SetupKeymapper();
  for (const Case& c : cases)
    EXPECT_EQ(LookupKey(table, c.key, c.mods, c.action), c.want)
        << "key " << c.key << " mods " << c.mods << " action " << c.action;
}

TEST(KeyTable, DefaultKeysTranslateTheSameForEveryAction) {
  const struct {
    int key, mods, code;
  } keys[] = {{257, 0, 13}, {258, 0, 9}, {259, 0, 127}, {256, 0, 27}, {'C', C, 3}};
  const KeyTranslationMap table = SetupKeymapper();
  for (const auto& k : keys)
    for (int action : {P, R, U})
      EXPECT_EQ(LookupKey(table, k.key, k.mods, action), Code(k.code)) << k.key;
  // The window's own table alone knows no press.
  const KeyTranslationMap plain = NewDefaultMapper();
  EXPECT_EQ(plain.size(), 5u);
  EXPECT_EQ(LookupKey(plain, 257, 0, U), Code(13));
  EXPECT_EQ(LookupKey(plain, 257, 0, P), kNoRow);
}

}  // namespace
}  // namespace ambrel::keymap
