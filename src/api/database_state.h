// The process's application-database state, inside the client package.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "api/client.h"

namespace ambrel::api {

// Rows kept per statement; rows past it are dropped.
inline constexpr std::size_t kMaxRows = 100000;

struct Service::Database {
  std::mutex mu;  // everything below
  int handles = 0;
  int statements = 0;
  std::map<int, std::string> names;
  std::map<int, std::deque<std::string>> rows;  // JSON object texts
  std::map<std::string, int> watched;           // database "." table -> statement
  void Add(int statement, std::string row) {
    auto& list = rows[statement];
    if (list.size() < kMaxRows) list.push_back(std::move(row));
  }
};

}  // namespace ambrel::api
