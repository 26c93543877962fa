// A machine whose root interpreter runs Integer BASIC, stepped by hand as
// its loop steps it (the Applesoft slot fixture, switched to "int"), with
// pacing taken off so that a typed program runs at once.
#pragma once

#include <string>
#include <vector>

#include "core/dialect/applesoft/applesoft_slot_test.h"
#include "core/dialect/appleinteger/registration.h"
#include "core/interfaces/dialecter.h"

namespace ambrel::appleinteger::testing {

class IntegerSlot : public applesoft::testing::ApplesoftSlot {
 protected:
  IntegerSlot() {
    RegisterAppleInteger();
    (void)E().Bootstrap("int", true);
    E().GetDialect()->SetThrottle(1e7f);
  }
  // The rows the lines printed: each line typed, then the screen from the
  // row after the last typed line's echo.
  std::vector<std::string> Output(const std::vector<std::string>& lines) {
    for (const auto& l : lines) Type(l + "\r");
    const auto rows = Screen();
    std::vector<std::string> out;
    bool after = false;
    for (const auto& r : rows) {
      if (after && r != ">") out.push_back(r);
      if (r == ">" + lines.back()) {
        after = true;
        out.clear();
      }
    }
    return out;
  }
};

}  // namespace ambrel::appleinteger::testing
