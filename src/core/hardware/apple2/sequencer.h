// The Disk II's logic state sequencer: the 256-entry table that, once per
// sequencer cycle, takes the current state, the read pulse, Q6, Q7 and the
// top bit of the data register and gives the next state and a command for
// the data register. The card (IOCardDiskII) runs it; this unit only holds
// our own table and the names of its fields.
//
// Index bits: 7 = state bit 3, 6 = state bit 2, 5 = state bit 0, 4 = no
// pulse, 3 = Q7, 2 = Q6, 1 = data bit 7, 0 = state bit 1. Entry: high
// nibble the next state (bit 7 = state bit 3 .. bit 4 = state bit 0), low
// nibble the command: 0-7 clear, 8/C nothing, 9 shift in 0, A/E shift right
// with write protection into bit 7, B/F load the pending write byte, D
// shift in 1.
//
// The table is built from the behaviour the controller needs, not copied:
//  - read (Q7 = 0, Q6 = 0): states A0..A7 (0..7) count the cycles of a bit
//    cell since the last pulse; a pulse seen in A0 or A2..A7 resynchronises.
//    A complete nibble (bit 7 set) takes no 0 bits, and the first 1 after it
//    goes through the hold states H1..H7 (8..14): the nibble stays readable
//    for 14 sequencer cycles, so a 7-cycle poll loop never misses one, then
//    the register restarts as "1" and takes the following bits. State 15
//    acts as A0.
//  - write-protect sense (Q7 = 0, Q6 = 1): shift right every cycle, state 0.
//  - write (Q7 = 1): a W state (0..7) with Q6 = 1 loads once and goes to M1;
//    from then on the register shifts a 0 in every eight cycles counted from
//    the load, in M states (8..15) while Q6 = 1 and W states while Q6 = 0.
//    Loading only once per byte keeps each data bit in exactly one bit cell.
#pragma once

#include <array>
#include <cstdint>

namespace ambrel::apple2 {

using SequencerTable = std::array<std::uint8_t, 256>;

namespace lss {
inline constexpr std::uint8_t kClear = 0x0, kNop = 0x8, kShiftZero = 0x9, kShiftRight = 0xA,
                              kLoad = 0xB, kShiftOne = 0xD;

// The sequence state (0-15) an index carries, and an entry's next state as
// the high nibble.
constexpr int StateOf(int index) {
  return ((index >> 7) & 1) << 3 | ((index >> 6) & 1) << 2 | (index & 1) << 1 | ((index >> 5) & 1);
}
constexpr std::uint8_t Entry(int next, std::uint8_t command) {
  return static_cast<std::uint8_t>(((next >> 3) & 1) << 7 | ((next >> 2) & 1) << 6 |
                                   ((next >> 1) & 1) << 5 | (next & 1) << 4 | command);
}

constexpr std::uint8_t Transition(int index) {
  const int s = StateOf(index);
  const bool pulse = (index & 0x10) == 0, q7 = index & 0x08, q6 = index & 0x04,
             complete = index & 0x02;
  if (q7) {
    if (s < 8 && q6) return Entry(9, kLoad);
    const int k = s & 7;
    return Entry(((k + 1) & 7) | (q6 ? 8 : 0), k == 0 ? kShiftZero : kNop);
  }
  if (q6) return Entry(0, kShiftRight);
  const bool sample = s == 0 || s == 15 || (s >= 2 && s <= 7 && pulse);
  if (sample) {
    if (pulse) return complete ? Entry(8, kNop) : Entry(1, kShiftOne);
    return Entry(1, complete ? kNop : kShiftZero);
  }
  if (s <= 7) return Entry((s + 1) & 7, kNop);  // A1 .. A7, no pulse
  if (s <= 12) return Entry(s + 1, kNop);       // H1 .. H5
  if (s == 13) return Entry(14, kClear);        // H6
  return Entry(0, kShiftOne);                   // H7
}

constexpr SequencerTable MakeTable() {
  SequencerTable t{};
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = Transition(i);
  return t;
}
}  // namespace lss

// Our sequencer table.
inline constexpr SequencerTable kDiskIISequencer = lss::MakeTable();

namespace lss {
// One sequencer cycle in read mode (Q6 and Q7 low), where the table only
// clears and shifts: the next state S (the table's index bits as the
// controller keeps them) and data register D, given the read pulse.
constexpr void ReadStep(unsigned& S, unsigned& D, unsigned pulse) {
  const unsigned I = (S & ~0x12u) | (pulse ? 0u : 0x10u) | ((D >> 6) & 2u);
  const unsigned E = kDiskIISequencer[I];
  S = (E & 0xC0) | (I & 0x1E) | ((E >> 5) & 1) | ((E & 0x10) << 1);
  switch (E & 0x0F) {
    case 0x9: D = (D << 1) & 0xFF; break;
    case 0xD: D = ((D << 1) | 1) & 0xFF; break;
    case 0x8: case 0xC: break;
    default: D = 0; break;
  }
}
}  // namespace lss

}  // namespace ambrel::apple2
