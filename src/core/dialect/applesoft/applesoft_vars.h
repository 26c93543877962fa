// Reading and writing Applesoft variables in the slot's variable store.
// Numbers go through the store's cells directly so that a read keeps the
// stored value's full precision (the five-byte form's 32 bits) and a write
// rounds to nearest; the store's own messages become Applesoft's
// ("BAD SUBSCRIPT ERROR").
#pragma once

#include <string>
#include <vector>

#include "core/interfaces/calls_and_variables.h"

namespace ambrel::applesoft {

types::VariableType KindOfName(const std::string& name);
bool IsStringName(const std::string& name);

// The value of a variable or array element as a token (STRING, INTEGER or
// NUMBER). A variable that does not exist reads as "" or 0.
Result<types::TokenPtr> ReadVar(interfaces::CallsAndVariables* e, const std::string& name,
                                const std::vector<int>* subs);
// Stores a value, creating the variable (or a ten-element array) first when
// it does not exist. Type mismatches, quantities an integer cannot hold,
// overflow and over-long strings fail with Applesoft's messages.
Error WriteVar(interfaces::CallsAndVariables* e, const std::string& name,
               const std::vector<int>* subs, const types::Token& value);
// The same for a scalar's number, without a token between (a loop's
// counter): what ReadVar's token reads as, and what WriteVar stores for a
// NUMBER token of the value.
Result<double> ReadNumericVar(interfaces::CallsAndVariables* e, const std::string& name);
Error WriteNumericVar(interfaces::CallsAndVariables* e, const std::string& name, double x);
// NEXT's step of its counter: the variable plus `step`, stored, and the sum
// given back. A float variable that exists is read and written in place
// with one look-up, as the machine's NEXT adds to the variable its FOR
// recorded; anything else takes ReadNumericVar and WriteNumericVar.
Result<double> StepNumericVar(interfaces::CallsAndVariables* e, const std::string& name,
                              double step);
// Declares an array with the given largest subscripts.
Error DimVar(interfaces::CallsAndVariables* e, const std::string& name, const std::vector<int>& maxSubs);

// The store's messages as the machine words them.
Error AppleError(const Error& err);

}  // namespace ambrel::applesoft
