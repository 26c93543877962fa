/*
 * Builds the host key table as a flat list of rows and answers lookups by scanning it from the
 * front. SetupKeymapper starts from the rows of NewDefaultMapper and passes one Rows wrapper
 * through the group functions, which append to the same vector. The first matching row wins, so
 * where two rows cover the same event the earlier one decides. Modifiers are compared whole, so a
 * combination translates only if it has a row of its own.
 */
#include "app/keymap/keytable.h"

#include <algorithm>
#include <utility>

namespace ambrel::keymap {
namespace {

// GLFW key codes used below.
constexpr int kSpace = 32, kApostrophe = 39, kComma = 44, kMinus = 45, kPeriod = 46, kSlash = 47;
constexpr int kSemicolon = 59, kEqual = 61, kLeftBracket = 91, kBackslash = 92,
              kRightBracket = 93, kGrave = 96;
constexpr int kEscape = 256, kEnter = 257, kTab = 258, kBackspace = 259, kInsert = 260,
              kDelete = 261, kRight = 262, kLeft = 263, kDown = 264, kUp = 265, kPageUp = 266,
              kPageDown = 267, kHome = 268, kEnd = 269, kCapsLock = 280, kF1 = 290;
constexpr int kKeypad0 = 320, kKeypadDecimal = 330, kKeypadDivide = 331, kKeypadMultiply = 332,
              kKeypadSubtract = 333, kKeypadAdd = 334, kKeypadEnter = 335, kKeypadEqual = 336;
constexpr int kLeftAlt = 342, kRightAlt = 346;

// No row uses the Super bit (8), and the comparison is exact, so an event with Super held matches
// nothing.
constexpr int kNone = 0, kShift = kModShift, kCtrl = kModControl, kAlt = kModAlt;
constexpr int kCtrlShift = kCtrl | kShift, kCtrlAlt = kCtrl | kAlt, kShiftAlt = kShift | kAlt,
              kAll3 = kCtrl | kShift | kAlt;

// These lists are filled during static initialisation, so the table must not be built from another
// file's static initialiser, where they could still be empty.
const std::vector<int> kAll{kActionPress, kActionRepeat, kActionRelease};
const std::vector<int> kPR{kActionPress, kActionRepeat};
const std::vector<int> kP{kActionPress};
const std::vector<int> kPRel{kActionPress, kActionRelease};

// Holds a reference, so the table must outlive it.
class Rows {
 public:
  explicit Rows(KeyTranslationMap& t) : t_(t) {}
  void Add(int key, int mod, const std::vector<int>& states, std::int32_t code) {
    t_.push_back(KeyState{key, mod, states, code});
  }

 private:
  KeyTranslationMap& t_;
};

// The punctuation keys with their unshifted and US-shifted characters.
struct Punct {
  int key;
  char plain, shifted;
};
constexpr Punct kPunct[] = {
    {kGrave, '`', '~'},      {kPeriod, '.', '>'},       {kComma, ',', '<'},
    {kSlash, '/', '?'},      {kSemicolon, ';', ':'},    {kApostrophe, '\'', '"'},
    {kLeftBracket, '[', '{'}, {kRightBracket, ']', '}'}, {kBackslash, '\\', '|'},
    {kMinus, '-', '_'},      {kEqual, '=', '+'},
};
// Shifted digits 0..9 on a US keyboard.
constexpr char kShiftedDigit[] = {')', '!', '@', '#', '$', '%', '^', '&', '*', '('};

void AddEditingKeys(Rows& r) {
  const int arrows[] = {kLeft, kRight, kUp, kDown};
  // The array order fixes the codes: left 0xE000, right 0xE001, up 0xE002, down 0xE003. The mouse
  // wheel sends the last two by number, so reordering would split the wheel from the keys.
  for (int i = 0; i < 4; ++i) r.Add(arrows[i], kNone, kAll, 0xE000 + i);
  for (int i = 0; i < 4; ++i) r.Add(arrows[i], kAlt, kAll, 0xE000 + i);
  r.Add(kPageUp, kNone, kPR, 0xE004);
  r.Add(kPageDown, kNone, kPR, 0xE005);
  r.Add(kEnd, kNone, kPR, 0xE006);
  r.Add(kHome, kNone, kPR, 0xE007);
  r.Add(kInsert, kNone, kPR, 0xE008);
  r.Add(kDelete, kNone, kPR, 0xE009);
  r.Add(kInsert, kShift, kPR, 0xE00A);
  r.Add(kLeft, kShift, kPR, 0xE05B);
  r.Add(kRight, kShift, kPR, 0xE05C);
  r.Add(kUp, kShift, kPR, 0xE30B);
  r.Add(kDown, kShift, kPR, 0xE30C);
  // The default rows already answer release and repeat for plain Enter, Tab, Backspace and Escape
  // with the same codes, so what these rows add is the press.
  r.Add(kEnter, kNone, kAll, 13);
  r.Add(kTab, kNone, kAll, 9);
  r.Add(kBackspace, kNone, kAll, 127);
  r.Add(kBackspace, kShift, kPR, 127);
  r.Add(kEscape, kNone, kAll, 27);
  r.Add(kEscape, kAlt, kPR, 27);
  r.Add(kEscape, kShift, kPR, 0xE303);
}

void AddSpaceAndFunctionKeys(Rows& r) {
  r.Add(kSpace, kShift, kPRel, 32);
  r.Add(kSpace, kShift, {kActionRepeat}, 0xE020);
  r.Add(kSpace, kCtrl, kPR, 0xE01E);
  r.Add(kSpace, kCtrlShift, kPR, 0xE08F);
  r.Add(kSpace, kCtrlAlt, kPR, 0xE200);
  // F5 is key 290 + 5 - 1 = 294 and gives 0xE025. F1, F4 and the keys past F9 have no unmodified
  // row.
  for (int f : {2, 3, 5, 6, 7, 8, 9}) r.Add(kF1 + f - 1, kNone, kPR, 0xE020 + f);
  r.Add(kF1, kCtrl, kP, 0xE311);
  r.Add(kF1 + 1, kCtrl, kP, 0xE312);
  for (int k = 0; k < 10; ++k) r.Add(kKeypad0 + k, kNone, kPR, '0' + k);
  r.Add(kKeypadEnter, kNone, kPR, 13);
  r.Add(kKeypadAdd, kNone, kPR, '+');
  r.Add(kKeypadSubtract, kNone, kPR, '-');
  r.Add(kKeypadMultiply, kNone, kPR, '*');
  r.Add(kKeypadDivide, kNone, kPR, '/');
  r.Add(kKeypadDecimal, kNone, kPR, '.');
  r.Add(kKeypadEqual, kNone, kPR, '=');
}

void AddCharacterKeys(Rows& r) {
  for (int d = 0; d < 10; ++d) r.Add('0' + d, kShift, kPR, kShiftedDigit[d]);
  for (const Punct& p : kPunct) r.Add(p.key, kShift, kPR, p.shifted);
  r.Add(kSlash, kShiftAlt, kPR, '?');
  for (int c = 'A'; c <= 'Z'; ++c) {
    r.Add(c, kCtrl, kPR, c - 64);
    r.Add(c, kAlt, kPR, c);
    r.Add(c, kCtrlAlt, kPR, 0x400 + c + 32);
    r.Add(c, kAll3, kPR, 0x400 + c);
    r.Add(c, kCtrlShift, kPR, 0xE030 + c);
  }
  // Control with 1..9 and 0 counts 0xE030.. in keyboard order.
  for (int d = 1; d <= 8; ++d) r.Add('0' + d, kCtrl, kPR, 0xE030 + d - 1);
  // Press only, unlike 1 to 8, so a held key finds no row on repeat.
  r.Add('9', kCtrl, kP, 0xE038);
  r.Add('0', kCtrl, kP, 0xE039);
  // Control+Shift+1 gives 0xE0A0 and 9 gives 0xE0A8, with 0 placed last; the meta-mode code reads
  // the first eight as slots 0 to 7.
  for (int d = 1; d <= 9; ++d) r.Add('0' + d, kCtrlShift, kP, 0xE0A0 + d - 1);
  r.Add('0', kCtrlShift, kP, 0xE0A9);
  for (int d = 1; d <= 8; ++d) r.Add('0' + d, kAlt, kP, 0xE060 + d - 1);
  for (int d = 0; d <= 9; ++d) r.Add('0' + d, kCtrlAlt, kPR, 0x430 + d);
  for (const Punct& p : kPunct) r.Add(p.key, kCtrlAlt, kPR, 0x400 + p.plain);
  // Shift is among the modifiers, so the shifted character is used: all three with 2 gives 0x400 +
  // '@' = 0x440, just below the 0x441 of 'A'.
  for (int d = 0; d <= 9; ++d) r.Add('0' + d, kAll3, kPR, 0x400 + kShiftedDigit[d]);
  for (const Punct& p : kPunct) r.Add(p.key, kAll3, kPR, 0x400 + p.shifted);
}

void AddHostCommands(Rows& r) {
  r.Add(kEnter, kCtrlShift, kP, 0xE090);
  r.Add(kEqual, kCtrlShift, kP, 0xE309);
  r.Add(kMinus, kCtrlShift, kP, 0xE30A);
  r.Add(kLeftBracket, kCtrlShift, kPRel, 0xE08D);
  r.Add(kRightBracket, kCtrlShift, kPRel, 0xE08E);
  r.Add(kBackslash, kCtrlShift, kPRel, 0xE092);
  r.Add(kBackspace, kCtrlShift, kPR, 0xE08B);
  r.Add(kBackspace, kCtrl, kPR, 0xE091);
  r.Add(kGrave, kCtrlShift, kPR, 0xE068);
  r.Add(kPeriod, kCtrlShift, kPR, 0xE093);
  // The brackets share their codes with Control+F1 and Control+F2.
  r.Add(kLeftBracket, kCtrl, kP, 0xE311);
  r.Add(kRightBracket, kCtrl, kP, 0xE312);
  r.Add(kCapsLock, kNone, kP, 0xE016);
  r.Add(kEnter, kAlt, kP, 0xE01D);
  r.Add(kEnd, kCtrlAlt, kP, 0xE302);
  r.Add(kPageUp, kCtrlAlt, kP, 0xE303);
}

void AddCameraAndPaddleKeys(Rows& r) {
  r.Add(kLeft, kAll3, kPR, 0xE010);
  r.Add(kRight, kAll3, kPR, 0xE011);
  r.Add(kUp, kAll3, kPR, 0xE01A);
  r.Add(kDown, kAll3, kPR, 0xE01B);
  r.Add(kHome, kAll3, kPR, 0xE01C);
  r.Add(kLeft, kShiftAlt, kPR, 0xE012);
  r.Add(kRight, kShiftAlt, kPR, 0xE013);
  r.Add(kUp, kShiftAlt, kPR, 0xE018);
  r.Add(kDown, kShiftAlt, kPR, 0xE019);
  r.Add(kLeft, kCtrlAlt, kP, 0xE304);
  r.Add(kRight, kCtrlAlt, kP, 0xE305);
  r.Add(kUp, kCtrlAlt, kP, 0xE306);
  r.Add(kDown, kCtrlAlt, kP, 0xE307);
  // The Alt keys report themselves with or without their own modifier bit,
  // depending on the platform.
  for (int mod : {kNone, kAlt}) {
    // With Shift or Control also down, neither modifier value matches and the Alt key gives no
    // code.
    r.Add(kLeftAlt, mod, kPRel, 0xE801);
    r.Add(kRightAlt, mod, kPRel, 0xE802);
  }
}

}  // namespace

// The modifier sets must be equal, so a Control row does not match Control+Shift. A row with an
// empty action list matches nothing.
bool KeyState::Matches(int key, int modifier, int action) const {
  return Key == key && Modifier == modifier &&
         std::find(States.begin(), States.end(), action) != States.end();
}

KeyTranslationMap NewDefaultMapper() {
  const std::vector<int> relRep{kActionRelease, kActionRepeat};
  return {
      {kEnter, kNone, relRep, 13},  {kTab, kNone, relRep, 9},
      {kBackspace, kNone, relRep, 127}, {kEscape, kNone, relRep, 27},
      {'C', kCtrl, relRep, 3},
  };
}

KeyTranslationMap SetupKeymapper() {
  // The release of Control+C gets its 3 from these rows, as AddCharacterKeys covers just press and
  // repeat.
  KeyTranslationMap t = NewDefaultMapper();
  Rows r(t);
  AddEditingKeys(r);
  AddSpaceAndFunctionKeys(r);
  AddCharacterKeys(r);
  AddHostCommands(r);
  AddCameraAndPaddleKeys(r);
  return t;
}

// A miss is an empty optional rather than 0, so it cannot be mistaken for a code. Each miss walks
// the whole table.
std::optional<std::int32_t> LookupKey(const KeyTranslationMap& table, int key, int modifier,
                                      int action) {
  for (const KeyState& row : table)
    if (row.Matches(key, modifier, action)) return row.Mapping;
  return std::nullopt;
}

}  // namespace ambrel::keymap
