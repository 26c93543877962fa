// Printf-style formatting for the whole program, with the verbs the emulated
// languages' messages and the protocols need: %d %s %v %x %X %o %b %c %q %f
// %e %g %t %p and %%, with the flags - + # 0 and space, widths and
// precisions (also from arguments with *). %v prints a value in its default
// form: integers in decimal, floats in the shortest form that reads back
// (exponent from 1e21 or below 1e-4), booleans as true/false, text as is,
// and any type with a `String()` method through that method.
//
// A verb that does not fit its argument prints as "%!d(string=abc)", a
// missing argument as "%!d(MISSING)" and extra arguments are appended as
// "%!(EXTRA int=1)", so a wrong format never throws or crashes.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ambrel::fmt {

// One formatting argument, captured by value (text is copied only when it
// is not already a string_view over storage that outlives the call).
class Arg {
 public:
  enum class Kind { Bool, Int, Uint, Float, Char, Text, Pointer };

  Arg(bool v) : kind_(Kind::Bool), i_(v) {}
  Arg(char v) : kind_(Kind::Char), i_(static_cast<unsigned char>(v)) {}
  Arg(char32_t v) : kind_(Kind::Char), i_(v) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
  Arg(T v) : kind_(Kind::Int), i_(v) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char32_t>)
  Arg(T v) : kind_(Kind::Uint), u_(v) {}
  template <std::floating_point T>
  Arg(T v) : kind_(Kind::Float), f_(static_cast<double>(v)) {}
  Arg(const char* v) : kind_(Kind::Text), text_(v ? v : "<nil>") {}
  Arg(std::string_view v) : kind_(Kind::Text), text_(v) {}
  Arg(const std::string& v) : kind_(Kind::Text), text_(v) {}
  template <class T>
  Arg(const T* p)
    requires(!std::same_as<T, char>)
      : kind_(Kind::Pointer), u_(reinterpret_cast<std::uintptr_t>(p)) {}
  template <class T>
    requires requires(const T& t) {
      { t.String() } -> std::convertible_to<std::string>;
    }
  Arg(const T& v) : kind_(Kind::Text), owned_(v.String()), text_(owned_) {}
  template <class T>
  Arg(const std::vector<T>& v) : kind_(Kind::Text), owned_(JoinList(v)), text_(owned_) {}

  Arg(const Arg& o) { *this = o; }
  Arg& operator=(const Arg& o);

  Kind kind() const { return kind_; }
  bool AsBool() const { return i_ != 0; }
  std::int64_t AsInt() const { return i_; }
  std::uint64_t AsUint() const { return u_; }
  double AsFloat() const { return f_; }
  std::string_view AsText() const { return text_; }

 private:
  template <class T>
  static std::string JoinList(const std::vector<T>& v);

  Kind kind_;
  union {
    std::int64_t i_;
    std::uint64_t u_;
    double f_;
  };
  std::string owned_;
  std::string_view text_;
};

// Formats args by the format text.
std::string Format(std::string_view format, std::span<const Arg> args);

// The default (%v) form of one argument.
std::string DefaultForm(const Arg& arg);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return Format(format, {});
  } else {
    const Arg list[] = {Arg(args)...};
    return Format(format, list);
  }
}

// The values in their default form, separated by blanks.
template <class... A>
std::string Sprint(const A&... args) {
  std::string out;
  ((out += (out.empty() ? "" : " "), out += DefaultForm(Arg(args))), ...);
  return out;
}

template <class T>
std::string Arg::JoinList(const std::vector<T>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ' ';
    out += DefaultForm(Arg(v[i]));
  }
  return out + "]";
}

}  // namespace ambrel::fmt
