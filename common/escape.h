// Names and paths from files made safe to print: control bytes written as \x and hex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace crx {

// What the escaper does with bytes that are not part of a well-formed UTF-8 character.
enum class InvalidUtf8 : std::uint8_t {
  kKept,     // printed as they are: names in a legacy encoding stay readable in it
  kEscaped,  // escaped too, so that the text is valid UTF-8 (the columns of a table)
};

// True when `text` is well-formed UTF-8: no stray continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// `text` with every byte that could act on a terminal written as \x and two lowercase hex
// digits: the C0 controls (0x00-0x1f, a newline too: the caller adds the closing one),
// DEL (0x7f) and both bytes of each C1 control in its UTF-8 form (c2 80 to c2 9f, which
// some terminals obey as ESC sequences). Every other byte stays, the backslash as well;
// bytes of no UTF-8 character stay or are escaped as `invalid` says.
[[nodiscard]] std::string escape_controls(std::string_view text,
                                          InvalidUtf8 invalid = InvalidUtf8::kKept);

}  // namespace crx
