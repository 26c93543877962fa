// The Logo dialect's primitive table inside this package: a row names a
// primitive's words and makes its command or reporter. The table is two
// units' (dialect_logo.cpp, rows_turtle.cpp): each makes a few hundred
// primitive classes, which take long to compile in one.
#pragma once

#include <memory>
#include <vector>

#include "core/dialect/logo/dialect_logo.h"
#include "core/interfaces/commander.h"
#include "core/interfaces/functioner.h"

namespace ambrel::logo::table {

using CommandPtr = std::shared_ptr<interfaces::Commander>;
using ReporterPtr = std::shared_ptr<interfaces::Functioner>;

struct PrimitiveRow {
  std::vector<const char*> keys;
  CommandPtr (*command)();
  ReporterPtr (*reporter)(DialectLogo*);
};

template <class T>
CommandPtr Make() {
  return std::make_shared<T>();
}

// A shape registered for its filled body; `Percent` reads an arc's angle
// as a share of a full turn.
template <class T, bool Percent = false>
CommandPtr Solid() {
  auto c = std::make_shared<T>();
  c->solid = true;
  c->percent = Percent;
  return c;
}

template <class T>
ReporterPtr Report(DialectLogo* d) {
  return std::make_shared<T>(d);
}

// The rows of the turtle, the camera, sound and the workspace editor,
// registered after dialect_logo.cpp's in this order.
const std::vector<PrimitiveRow>& TurtleRows();

}  // namespace ambrel::logo::table
