/*
 * Scales a point by the ratio of plane to screen, then moves it by half the scaled screen plus the
 * offset.
 */
#include "utils/turtle_coords.h"

namespace ambrel::utils {

glm::dvec3 TurtleCoordinatesToGL(double glWidth, double glHeight, double width, double height,
                                 glm::dvec3 offset, glm::dvec3 point) {
  double sx = glWidth / width;
  double sy = glHeight / height;
  return {point.x * sx + width * sx * 0.5 + offset.x,
          point.y * sy + height * sy * 0.5 + offset.y, point.z * sy + offset.z};
}

}  // namespace ambrel::utils
