// The program's HTTP client side: a GET of a whole body within a time limit
// and a body cap, and a GET whose body is read piece by piece (the
// updater's download) and can be stopped from another thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "utils/error.h"

namespace ambrel::host::http {

struct Fetched {
  unsigned status = 0;
  std::string body;
};

// GET http://host:port/target. Any status is an answer; a body past `cap`,
// a failed connection and no answer within `limit` ("timeout") are errors.
Result<Fetched> Fetch(const std::string& host, const std::string& port, const std::string& target,
                      std::chrono::milliseconds limit, std::size_t cap);

class BodyStream {
 public:
  // Connects, sends the GET and reads the head within `limit`.
  static Result<std::unique_ptr<BodyStream>> Open(const std::string& host, const std::string& port,
                                                  const std::string& target, std::chrono::milliseconds limit);
  ~BodyStream();
  BodyStream(const BodyStream&) = delete;
  BodyStream& operator=(const BodyStream&) = delete;

  // The head's status and declared length (none when the server declared
  // none), as read by Open: safe beside a Read on another thread.
  unsigned Status() const;
  std::optional<std::uint64_t> Length() const;
  // Blocks for the next bytes: how many were read, 0 at the end of the body.
  Result<std::size_t> Read(std::span<std::uint8_t> into);
  // Ends a Read that blocks now or later (any thread).
  void Stop();

 private:
  struct State;
  explicit BodyStream(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace ambrel::host::http
