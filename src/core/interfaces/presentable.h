// A presentation state that can be applied to an interpreter, part by
// named part.
#pragma once

#include <string>

#include "utils/error.h"

namespace ambrel::interfaces {

class Interpretable;

class Presentable {
 public:
  virtual ~Presentable() = default;
  virtual Error Apply(const std::string& part, Interpretable* e) = 0;
};

}  // namespace ambrel::interfaces
