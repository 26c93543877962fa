// Logo tables: a grid of values held in one value (token kind 33) whose
// content is "rows,columns" and whose list holds one list per row of one
// word per cell. The operations work on the value they are given; the table
// primitives call them inside the variable table's `Update`.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/types/token_list.h"
#include "utils/error.h"

namespace ambrel::logo {

// The largest table one value may hold.
inline constexpr std::int64_t kMaxTableCells = 1000000;

types::TokenPtr TableCreate(const std::string& name, std::int64_t rows, std::int64_t cols);
struct TableSize {
  std::int64_t rows = 0, cols = 0;
  Error error;
};
TableSize TableGetSize(const types::Token* t);
Result<types::TokenPtr> TableGetCell(const types::Token* t, std::int64_t row, std::int64_t col);
Error TableSetCell(types::Token* t, std::int64_t row, std::int64_t col, types::TokenPtr value);
Result<types::TokenList> TableSearchRow(const types::Token* t, std::int64_t row,
                                        const types::Token& value, const types::Token* tolerance);
Result<types::TokenList> TableSearchColumn(const types::Token* t, std::int64_t col,
                                           const types::Token& value,
                                           const types::Token* tolerance);

}  // namespace ambrel::logo
