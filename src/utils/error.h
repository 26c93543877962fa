// The one error convention of the program. A failure is returned as an
// `Error` whose text is the message the user sees ("SYNTAX ERROR",
// "Access is denied"); a default-constructed `Error` means "no error", so a
// call reads like `if (auto err = Do(); err) report(err.message());`.
// `Result<T>` carries either a value or an `Error`.
//
// A failure that must unwind a whole task (the crash wrapper's "failure that
// escapes") is thrown as `Failure`, which carries the same `Error`.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace ambrel {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed() const { return failed_; }
  explicit operator bool() const { return failed_; }
  const std::string& message() const { return message_; }
  // The default form used by the formatter's %v.
  std::string String() const { return failed_ ? message_ : "<nil>"; }

  bool operator==(const Error& o) const {
    return failed_ == o.failed_ && message_ == o.message_;
  }

 private:
  bool failed_ = false;
  std::string message_;
};

// An escaping failure: thrown where work cannot go on, caught by the crash
// wrapper (`panic::Do`) at the top of the task.
class Failure : public std::runtime_error {
 public:
  explicit Failure(Error error)
      : std::runtime_error(error.message()), error_(std::move(error)) {}
  explicit Failure(const std::string& message) : Failure(Error(message)) {}
  const Error& error() const { return error_; }

 private:
  Error error_;
};

template <class T>
class Result {
 public:
  Result(T value) : data_(std::move(value)) {}
  Result(Error error) : data_(std::move(error)) {
    if (!std::get<Error>(data_).failed()) data_ = Error("unknown error");
  }

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; asking for it when there is none is a programming fault and
  // escapes as a Failure carrying the error.
  T& value() & {
    if (!ok()) throw Failure(std::get<Error>(data_));
    return std::get<T>(data_);
  }
  const T& value() const& {
    if (!ok()) throw Failure(std::get<Error>(data_));
    return std::get<T>(data_);
  }
  T&& value() && {
    if (!ok()) throw Failure(std::get<Error>(data_));
    return std::get<T>(std::move(data_));
  }
  T value_or(T other) const { return ok() ? std::get<T>(data_) : std::move(other); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error, or no error when a value is held.
  Error error() const { return ok() ? Error() : std::get<Error>(data_); }

 private:
  std::variant<T, Error> data_;
};

}  // namespace ambrel
