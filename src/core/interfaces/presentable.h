// A presentation state that can be applied to an interpreter, part by
// named part.
#pragma once

#include <string>

#include "core/interfaces/slot_roles.h"
#include "utils/error.h"

namespace ambrel::interfaces {

class Presentable {
 public:
  virtual ~Presentable() = default;
  virtual Error Apply(const std::string& part, const SlotRoles& e) = 0;
};

}  // namespace ambrel::interfaces
