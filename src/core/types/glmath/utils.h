// Angle conversion constants of the 3-D display. They come from pi rounded
// to 3.141592654 and so differ from the exact factors in the tenth digit;
// cameras saved in slot memory were computed with them, so they stay.
#pragma once

namespace ambrel::glmath {

inline constexpr double kDegToRad = 0.017453292522222223;
inline constexpr double kRadToDeg = 57.29577950560105;

}  // namespace ambrel::glmath
