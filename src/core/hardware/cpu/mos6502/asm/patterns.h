// The patterns by which the assembler recognises its source, compiled once
// for the process and never changed (RE2 objects are safe to share between
// threads). Internal to the assembler.
//
// Source text is bytes: Apple II sources carry characters with the high bit
// set that are no valid UTF-8, so the patterns read one byte as one
// character (Latin-1). Only the quoted character of an operand is also read
// as one UTF-8 character.
#pragma once

#include <re2/re2.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ambrel::assembler {

inline re2::RE2::Options ByteText() {
  re2::RE2::Options o;
  o.set_encoding(re2::RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

struct Patterns {
  // Lines.
  re2::RE2 equ{R"re(^[ \t]*([A-Za-z][A-Za-z0-9_]*)[ \t]*[.]?(EQU|equ)[ \t]*(.+)[ \t]*$)re", ByteText()};
  re2::RE2 assign{R"re(^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*[=][ \t]*(.+)[ \t]*$)re", ByteText()};
  re2::RE2 label_colon{R"re(^([_:]?[A-Za-z][A-Za-z0-9_]*):([ \t]*.*)$)re", ByteText()};
  re2::RE2 label{R"re(^([]:_]?[A-Za-z][A-Za-z0-9_]*)([ \t]*.*)$)re", ByteText()};
  re2::RE2 origin{R"re(^[ \t]*([*])?[ \t]*([=]|ORG|org)(.*)[ \t]*$)re", ByteText()};
  // Numbers.
  re2::RE2 quoted_char{R"re(^['"](.)['"]$)re", ByteText()};
  re2::RE2 quoted_utf8_char{R"re(^['"](.)['"]$)re"};
  re2::RE2 hex{R"re(^(0x|[#]?[$])([0-9a-fA-F]+)$)re", ByteText()};
  re2::RE2 dec{R"re(^[#]?([0-9]+)$)re", ByteText()};
  re2::RE2 bin{R"re(^[#]?[%]([0-1]+)$)re", ByteText()};
  // Directives.
  re2::RE2 data{R"re((?i)^[ \t]*(BYT|DFB|HEX|WORD|STR|ASC|DB|DW|DA|DS)[ \t]+(.*)$)re", ByteText()};
  re2::RE2 dot{R"re(^[ \t]*[.]([A-Za-z]+)[ \t]+(.*)$)re", ByteText()};
  re2::RE2 byte_list_hex{R"re(^(0x|[$])?([0-9a-fA-F]+)[,](.+)$)re", ByteText()};
  re2::RE2 byte_list{R"re(^(.+)[,](.+)$)re", ByteText()};
  re2::RE2 plain_number{R"re(^(?:(?:0x|[$])[0-9a-fA-F]+|[0-9]+)$)re", ByteText()};
  re2::RE2 dquoted{R"re(^["](.*)["]$)re", ByteText()};
  re2::RE2 squoted{R"re(^['](.*)[']$)re", ByteText()};
  // Instruction shapes, tried in this order.
  re2::RE2 op_none{R"re(^[ \t]*([A-Za-z]{3})$)re", ByteText()};
  re2::RE2 op_imm{R"re(^[ \t]*([A-Za-z]{3})[ \t]+#(.+)$)re", ByteText()};
  re2::RE2 op_ind_x{R"re(^[ \t]*([A-Za-z]{3})[ \t]+[(](.+),[xX][)]$)re", ByteText()};
  re2::RE2 op_ind_y{R"re(^[ \t]*([A-Za-z]{3})[ \t]+[(](.+)[)],[yY]$)re", ByteText()};
  re2::RE2 op_ind{R"re(^[ \t]*([A-Za-z]{3})[ \t]+[(](.+)[)]$)re", ByteText()};
  re2::RE2 op_x{R"re(^[ \t]*([A-Za-z]{3})[ \t]+(.+),[xX]$)re", ByteText()};
  re2::RE2 op_y{R"re(^[ \t]*([A-Za-z]{3})[ \t]+(.+),[yY]$)re", ByteText()};
  re2::RE2 op_any{R"re(^[ \t]*([A-Za-z]{3})[ \t]+(.+)$)re", ByteText()};
  // Preprocessing. An option word must end at white space or at the end of
  // the line, so that labels such as FINISH or XCOORD stay code.
  re2::RE2 option{
      R"re((?i)^[ \t]*(?:(LST|TYP|XC|DSK|ELSE|FIN)(?:[ \t]+(.*))?|(DO )[ \t]*(.*))$)re", ByteText()};
  re2::RE2 mac{R"re((?i)^[ \t]*([A-Za-z][A-Za-z0-9_]*)?[ \t]*(MAC)[ \t]*$)re", ByteText()};
  re2::RE2 include{R"re((?i)^[ \t]*[.]?(put|include)[ \t]+(.*)$)re", ByteText()};
};

const Patterns& Pat();

// Up to four groups of a match; an absent group is empty.
struct Groups {
  std::array<std::string_view, 5> g;
  std::string operator[](int i) const { return std::string(g[i]); }
};
std::optional<Groups> Match(const re2::RE2& re, std::string_view text);

}  // namespace ambrel::assembler
