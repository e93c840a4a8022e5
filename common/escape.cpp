// Names and paths from files made safe to print: control bytes written as \x and hex.
#include "common/escape.h"

namespace crx {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

unsigned char byte_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// The length of the well-formed UTF-8 character at the start of `text` (not empty), or 0
// when its first byte does not begin one.
std::size_t utf8_character_length(std::string_view text) {
  const unsigned char lead = byte_at(text, 0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the allowed range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // no overlong forms
    if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte_at(text, 1) < low || byte_at(text, 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte_at(text, i) < 0x80 || byte_at(text, i) > 0xbf) return 0;
  return length;
}

// How many bytes of the control at the start of `text` (not empty): 1 for C0 and DEL, 2
// for a C1 control, 0 when it does not begin with one. A c2 byte always begins a
// character, so c2 80-9f is a C1 control wherever it stands, even after invalid bytes.
std::size_t control_length(std::string_view text) {
  const unsigned char lead = byte_at(text, 0);
  if (lead < 0x20 || lead == 0x7f) return 1;
  if (lead == 0xc2 && text.size() >= 2 && byte_at(text, 1) >= 0x80 && byte_at(text, 1) <= 0x9f)
    return 2;
  return 0;
}

void append_escaped(std::string& shown, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    shown += "\\x";
    shown += kHexDigits[byte >> 4];
    shown += kHexDigits[byte & 0xf];
  }
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8_character_length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string escape_controls(std::string_view text, InvalidUtf8 invalid) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    // Printable ASCII, most bytes of most names, needs no look at what follows.
    if (const unsigned char byte = byte_at(text, 0); byte >= 0x20 && byte < 0x7f) {
      shown += text[0];
      text.remove_prefix(1);
      continue;
    }
    std::size_t length = control_length(text);
    if (length > 0) {
      append_escaped(shown, text.substr(0, length));
    } else if (length = utf8_character_length(text); length > 0) {
      shown.append(text.substr(0, length));
    } else {
      length = 1;
      if (invalid == InvalidUtf8::kEscaped) {
        append_escaped(shown, text.substr(0, 1));
      } else {
        shown += text[0];
      }
    }
    text.remove_prefix(length);
  }
  return shown;
}

}  // namespace crx
