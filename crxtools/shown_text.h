// Names and paths made safe to show: on a terminal, and in JSON.
#pragma once

#include <string>
#include <string_view>

namespace crx {

// True when `text` is well-formed UTF-8: no stray continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// `text` with every byte that could act on a terminal, or that is not part of a
// well-formed UTF-8 character, written as \x and two lowercase hex digits: control bytes
// (0x00-0x1f, 0x7f), the two bytes of each C1 control (U+0080-U+009F), and invalid bytes.
// Valid UTF-8 characters and the backslash stay as they are.
[[nodiscard]] std::string escape_for_terminal(std::string_view text);

// Every byte of `text` as two lowercase hex digits.
[[nodiscard]] std::string hex_bytes(std::string_view text);

}  // namespace crx
