// Maps a point of a turtle screen (origin at its centre) onto the OpenGL
// plane of the turtle camera (origin at its corner).
#pragma once

#include <glm/vec3.hpp>

namespace ambrel::utils {

// With sx = glWidth / width and sy = glHeight / height:
//   x' = x*sx + width*sx*0.5 + offset.x, y' = y*sy + height*sy*0.5 + offset.y,
//   z' = z*sy + offset.z (depth scales with the vertical factor).
glm::dvec3 TurtleCoordinatesToGL(double glWidth, double glHeight, double width, double height,
                                 glm::dvec3 offset, glm::dvec3 point);

}  // namespace ambrel::utils
