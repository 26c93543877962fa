/*
 * Formats text in the manner of printf from typed arguments. Format walks the format string,
 * parses each directive into a Spec and passes it with the next argument to FormatOne, which
 * chooses by the argument's kind and verb. The helpers build the digits or text, and Pad applies
 * the width last. Mistakes in a format do not stop the output: they appear in it as a "%!" note.
 */
#include "fmt/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "utils/text.h"

namespace ambrel::fmt {

// text_ may be a view into owned_. Copying that view would point into the other object's buffer,
// so it is set again on our own copy; a view of outside text is taken over as it is.
Arg& Arg::operator=(const Arg& o) {
  if (this == &o) return *this;
  kind_ = o.kind_;
  u_ = o.u_;
  owned_ = o.owned_;
  text_ = o.owned_.empty() ? o.text_ : std::string_view(owned_);
  return *this;
}

namespace {

// Width and precision are -1 when not given, which differs from an explicit 0.
struct Spec {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  int width = -1;
  int precision = -1;
  char verb = 'v';
};

// Fills body up to the width, counted in bytes. Minus wins over zero, and text that is not numeric
// gets blanks even with the zero flag. "-0x1f" with zeros at width 8 becomes "-0x0001f".
std::string Pad(std::string body, const Spec& s, bool numeric) {
  if (s.width < 0 || static_cast<int>(body.size()) >= s.width) return body;
  std::size_t fill = static_cast<std::size_t>(s.width) - body.size();
  if (s.minus) return body + std::string(fill, ' ');
  if (s.zero && numeric) {
    // Zeros go after the sign and any 0x prefix.
    std::size_t at = 0;
    if (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) at = 1;
    if (body.size() >= at + 2 && body[at] == '0' && (body[at + 1] == 'x' || body[at + 1] == 'X'))
      at += 2;
    body.insert(at, fill, '0');
    return body;
  }
  return std::string(fill, ' ') + body;
}

using utils::AppendUtf8;

// Takes the sign apart from the magnitude, so the smallest 64-bit integer needs no special case.
// Digits come out lowest first and are inserted at the front.
std::string FormatInteger(bool negative, std::uint64_t magnitude, const Spec& s) {
  int base = 10;
  const char* digits = "0123456789abcdef";
  std::string prefix;
  switch (s.verb) {
    case 'x': base = 16; if (s.sharp) prefix = "0x"; break;
    case 'X': base = 16; digits = "0123456789ABCDEF"; if (s.sharp) prefix = "0X"; break;
    case 'o': base = 8; if (s.sharp) prefix = "0"; break;
    case 'b': base = 2; break;
    default: break;
  }
  std::string body;
  if (magnitude == 0) body = "0";
  while (magnitude > 0) {
    body.insert(body.begin(), digits[magnitude % base]);
    magnitude /= base;
  }
  if (s.precision >= 0) {
    // Precision is the least number of digits; 0 prints the value zero as no digits at all.
    if (s.precision == 0 && body == "0") body.clear();
    while (static_cast<int>(body.size()) < s.precision) body.insert(body.begin(), '0');
  }
  // Octal needs one leading zero, so the prefix is dropped if the digits already start with one.
  if (prefix == "0" && !body.empty() && body[0] == '0') prefix.clear();
  body = prefix + body;
  if (negative) body.insert(body.begin(), '-');
  else if (s.plus) body.insert(body.begin(), '+');
  else if (s.space) body.insert(body.begin(), ' ');
  Spec padding = s;
  // A precision turns zero padding off: "%08.3d" of 5 gives five blanks and "005".
  if (s.precision >= 0) padding.zero = false;
  return Pad(body, padding, true);
}

// Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable; a control byte such as 1
// becomes \x01.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// The shortest digits of v that read back, as d.ddde±xx split into parts.
void ShortestDigits(double v, std::string& digits, int& exponent) {
  // For 0.001234 the text is "1.234e-03", which gives digits "1234" and exponent -3. The sign is
  // dropped and left to the caller.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view text(buf, r.ptr - buf);
  auto e = text.find('e');
  digits.clear();
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
}

std::string ShortestG(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Negative zero also equals 0, so its sign has to come from signbit.
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  std::string digits;
  int exp;
  ShortestDigits(v, digits, exp);
  std::string out = v < 0 ? "-" : "";
  // Exponents from -4 to 20 are written in full: 0.0001 stays so and 0.00001 becomes "1e-05"; 1e21
  // becomes "1e+21". This also keeps the fixed form below well inside its buffer.
  if (exp < -4 || exp >= 21) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    return out + buf;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed);
  return out + std::string(buf, r.ptr);
}

std::string FormatFloatVerb(double v, const Spec& s) {
  std::string body;
  if (std::isnan(v) || std::isinf(v)) {
    body = std::isnan(v) ? "NaN" : (v > 0 ? (s.plus ? "+Inf" : "Inf") : "-Inf");
    Spec padding = s;
    // Zeros in front of "NaN" or "Inf" would make no sense, so these get blanks.
    padding.zero = false;
    return Pad(body, padding, false);
  }
  // These forms print the shortest digits that read back as the same value; v does so even if a
  // precision is given. The other cases go through snprintf.
  if (s.verb == 'v' || ((s.verb == 'g' || s.verb == 'G') && s.precision < 0)) {
    body = ShortestG(v);
    if (s.verb == 'G')
      for (char& c : body) c = (c == 'e') ? 'E' : c;
    if (s.plus && v >= 0) body.insert(body.begin(), '+');
    else if (s.space && v >= 0) body.insert(body.begin(), ' ');
    return Pad(body, s, true);
  }
  std::string f = "%";
  if (s.plus) f += '+';
  if (s.space) f += ' ';
  if (s.sharp) f += '#';
  f += '.';
  // The width is left out here because Pad applies it afterwards. At the default precision of 6
  // the largest double takes 309 digits plus 7 characters, which fits the buffer.
  f += std::to_string(s.precision < 0 ? 6 : s.precision);
  f += (s.verb == 'F') ? 'f' : s.verb;
  char buf[512];
  std::snprintf(buf, sizeof buf, f.c_str(), v);
  return Pad(buf, s, true);
}

std::string KindName(const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::Bool: return "bool";
    case Arg::Kind::Int: return "int";
    case Arg::Kind::Uint: return "uint";
    case Arg::Kind::Float: return "float64";
    case Arg::Kind::Char: return "int32";
    case Arg::Kind::Text: return "string";
    case Arg::Kind::Pointer: return "ptr";
  }
  return "?";
}

// Text "hi" under %d gives "%!d(string=hi)". DefaultForm uses the verb v, which FormatOne accepts
// for each kind, so the two do not call each other endlessly.
std::string BadVerb(const Spec& s, const Arg& a) {
  return std::string("%!") + s.verb + "(" + KindName(a) + "=" + DefaultForm(a) + ")";
}

std::string FormatOne(const Spec& s, const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::Bool:
      if (s.verb == 'v' || s.verb == 't') return Pad(a.AsBool() ? "true" : "false", s, false);
      return BadVerb(s, a);
    case Arg::Kind::Int:
    case Arg::Kind::Uint:
    case Arg::Kind::Char: {
      bool neg = a.kind() == Arg::Kind::Int && a.AsInt() < 0;
      // Negating in unsigned arithmetic avoids overflow: -5 gives 5, and the smallest integer
      // gives 2 to the power 63.
      std::uint64_t mag = a.kind() == Arg::Kind::Int
                              ? (neg ? 0 - static_cast<std::uint64_t>(a.AsInt())
                                     : static_cast<std::uint64_t>(a.AsInt()))
                              : a.AsUint();
      switch (s.verb) {
        case 'v':
          // v prints a Char as the character itself; %d prints its number.
          if (a.kind() == Arg::Kind::Char) {
            std::string out;
            AppendUtf8(out, static_cast<char32_t>(mag));
            return Pad(out, s, false);
          }
          [[fallthrough]];
        case 'd': case 'x': case 'X': case 'o': case 'b': {
          Spec d = s;
          if (d.verb == 'v') d.verb = 'd';
          return FormatInteger(neg, mag, d);
        }
        case 'c': {
          std::string out;
          AppendUtf8(out, static_cast<char32_t>(mag));
          return Pad(out, s, false);
        }
        case 'q': {
          std::string out;
          AppendUtf8(out, static_cast<char32_t>(mag));
          return Pad("'" + out + "'", s, false);
        }
        case 'U': {
          char buf[32];
          std::snprintf(buf, sizeof buf, "U+%04llX", static_cast<unsigned long long>(mag));
          return Pad(buf, s, false);
        }
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
          return FormatFloatVerb(neg ? -static_cast<double>(mag) : static_cast<double>(mag), s);
        default:
          return BadVerb(s, a);
      }
    }
    case Arg::Kind::Float:
      switch (s.verb) {
        case 'v': case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
          return FormatFloatVerb(a.AsFloat(), s);
        default:
          return BadVerb(s, a);
      }
    case Arg::Kind::Text: {
      std::string_view t = a.AsText();
      switch (s.verb) {
        case 'v': case 's':
          // Precision cuts text by bytes, not by characters.
          if (s.precision >= 0 && static_cast<std::size_t>(s.precision) < t.size())
            t = t.substr(0, s.precision);
          return Pad(std::string(t), s, false);
        case 'q':
          return Pad(Quote(t), s, false);
        case 'x': case 'X': {
          std::string out;
          char buf[4];
          for (unsigned char c : t) {
            // Two hex digits per byte: "hi" becomes "6869".
            std::snprintf(buf, sizeof buf, s.verb == 'x' ? "%02x" : "%02X", c);
            out += buf;
          }
          return Pad(out, s, false);
        }
        default:
          return BadVerb(s, a);
      }
    }
    case Arg::Kind::Pointer: {
      if (s.verb != 'v' && s.verb != 'p' && s.verb != 'x') return BadVerb(s, a);
      char buf[32];
      std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(a.AsUint()));
      return Pad(buf, s, false);
    }
  }
  return BadVerb(s, a);
}

}  // namespace

std::string DefaultForm(const Arg& arg) {
  Spec s;
  return FormatOne(s, arg);
}

// next counts the arguments used so far and i is the place in the format. Both move forward only,
// so arguments are taken strictly in order.
std::string Format(std::string_view format, std::span<const Arg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  std::size_t next = 0;
  std::size_t i = 0;
  // Reads the argument for a "*". One of the wrong kind is used up as well, which keeps the later
  // arguments with their own verbs.
  auto take_int = [&](int& target) {
    if (next < args.size() &&
        (args[next].kind() == Arg::Kind::Int || args[next].kind() == Arg::Kind::Uint)) {
      target = static_cast<int>(args[next].AsInt());
      ++next;
      return true;
    }
    ++next;
    return false;
  };
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      std::size_t end = format.find('%', i);
      if (end == std::string_view::npos) end = format.size();
      out.append(format.substr(i, end - i));
      i = end;
      continue;
    }
    ++i;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec s;
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '-') s.minus = true;
      else if (f == '+') s.plus = true;
      else if (f == '#') s.sharp = true;
      else if (f == ' ') s.space = true;
      else if (f == '0') s.zero = true;
      else break;
    }
    if (i < format.size() && format[i] == '*') {
      ++i;
      if (!take_int(s.width)) out += "%!(BADWIDTH)";
      // A negative width from an argument means left-justified: -8 becomes minus with width 8.
      if (s.width < 0) { s.minus = true; s.width = -s.width; }
    } else {
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        // The first digit replaces the -1: "12" goes from -1 to 1 and then to 12.
        s.width = (s.width < 0 ? 0 : s.width * 10) + (format[i] - '0');
        ++i;
      }
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A dot without digits means precision 0, so "%.f" of 3.14 gives "3".
      s.precision = 0;
      if (i < format.size() && format[i] == '*') {
        ++i;
        if (!take_int(s.precision)) out += "%!(BADPREC)";
        // A negative precision from an argument counts as not given.
        if (s.precision < 0) s.precision = -1;
      } else {
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
          s.precision = s.precision * 10 + (format[i] - '0');
          ++i;
        }
      }
    }
    // Length modifiers of C printf (%ld, %lld, %lu, %hhx) carry no meaning
    // here; skip them so C-style formats still read.
    while (i < format.size() && (format[i] == 'l' || format[i] == 'h' || format[i] == 'z'))
      ++i;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    s.verb = format[i++];
    // "%%" uses no argument, so it is handled before the check for a missing one.
    if (s.verb == '%') {
      out += '%';
      continue;
    }
    if (s.verb == 'u' || s.verb == 'i') s.verb = 'd';
    if (next >= args.size()) {
      // "%d %d" with the single argument 7 gives "7 %!d(MISSING)".
      out += std::string("%!") + s.verb + "(MISSING)";
      continue;
    }
    out += FormatOne(s, args[next++]);
  }
  // Arguments left over are listed at the end: "%d" with 1 and "a" gives "1%!(EXTRA string=a)".
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += KindName(args[k]) + "=" + DefaultForm(args[k]);
    }
    out += ")";
  }
  return out;
}

}  // namespace ambrel::fmt
