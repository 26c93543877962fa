// The slot's role sets (core/interfaces/role_set.h) under the names the
// helpers use.
#pragma once

#include "core/interfaces/role_set.h"

namespace ambrel::apple2helpers {

using interfaces::Console;
using interfaces::Display;
using interfaces::kRoleIn;
using interfaces::RoleSet;

}  // namespace ambrel::apple2helpers
