// The one escaper of printed names: controls always, invalid UTF-8 only when asked.
#include "common/escape.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/helpers/case_name.h"

namespace crx {
namespace {

struct EscapeCase {
  const char* name;
  std::string text;
  bool valid;           // is_valid_utf8(text)
  std::string message;  // escape_controls(text): how every message shows it
  std::string table;    // escape_controls(text, InvalidUtf8::kEscaped): the list table
};

// Test logs show the case's name, not its bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) {
  *os << c.name;
}

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, ControlsAlwaysInvalidBytesOnlyInTheTable) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  EXPECT_EQ(escape_controls(c.text), c.message);
  EXPECT_EQ(escape_controls(c.text, InvalidUtf8::kKept), c.message);
  EXPECT_EQ(escape_controls(c.text, InvalidUtf8::kEscaped), c.table);
  // What the table shows is valid UTF-8 whatever the name held.
  EXPECT_TRUE(is_valid_utf8(c.table));
}

INSTANTIATE_TEST_SUITE_P(
    Names, EscapeTest,
    ::testing::Values(
        EscapeCase{"empty", "", true, "", ""},
        EscapeCase{"plain_ascii", "bg01.bmp", true, "bg01.bmp", "bg01.bmp"},
        EscapeCase{"backslash", "back\\slash\\x41", true, "back\\slash\\x41", "back\\slash\\x41"},
        EscapeCase{"c0_controls", std::string("\x1b[2J\a\t\x1f", 7) + '\0' + "x", true,
                   "\\x1b[2J\\x07\\x09\\x1f\\x00x", "\\x1b[2J\\x07\\x09\\x1f\\x00x"},
        // The caller adds the closing newline after escaping: every newline in the text
        // itself, last byte or not, would start a line of its own.
        EscapeCase{"newline_inside", "a\nb", true, "a\\x0ab", "a\\x0ab"},
        EscapeCase{"newline_at_the_end", "a\n", true, "a\\x0a", "a\\x0a"},
        EscapeCase{"del", "a\x7f", true, "a\\x7f", "a\\x7f"},
        // C1 controls: valid UTF-8, and a terminal may obey U+009B as ESC [.
        EscapeCase{"c1_first", "\xc2\x80", true, "\\xc2\\x80", "\\xc2\\x80"},
        EscapeCase{"c1_csi",
                   "a\xc2\x9b"
                   "31m",
                   true, "a\\xc2\\x9b31m", "a\\xc2\\x9b31m"},
        EscapeCase{"c1_last", "\xc2\x9f", true, "\\xc2\\x9f", "\\xc2\\x9f"},
        EscapeCase{"no_break_space_is_no_control", "\xc2\xa0", true, "\xc2\xa0", "\xc2\xa0"},
        EscapeCase{"lone_c2_at_the_end", "a\xc2", false, "a\xc2", "a\\xc2"},
        // A C1 control after bytes of no character is still one: c2 always begins one.
        EscapeCase{"c1_after_a_cut_character", "\xe3\xc2\x9b", false, "\xe3\\xc2\\x9b",
                   "\\xe3\\xc2\\x9b"},
        // Japanese in Shift-JIS stays readable to those whose terminal speaks it.
        EscapeCase{"shift_jis", "\x94\x77\x8c\x69.bmp", false, "\x94\x77\x8c\x69.bmp",
                   "\\x94w\\x8ci.bmp"},
        EscapeCase{"utf8_japanese", "\xe8\x83\x8c\xe6\x99\xaf", true, "\xe8\x83\x8c\xe6\x99\xaf",
                   "\xe8\x83\x8c\xe6\x99\xaf"},
        EscapeCase{"four_bytes", "\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        // Overlong forms, surrogates, values past U+10FFFF, cut and stray bytes.
        EscapeCase{"overlong_two_bytes", "\xc0\xaf", false, "\xc0\xaf", "\\xc0\\xaf"},
        EscapeCase{"overlong_three_bytes", "\xe0\x80\xaf", false, "\xe0\x80\xaf",
                   "\\xe0\\x80\\xaf"},
        EscapeCase{"surrogate", "\xed\xa0\x80", false, "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        EscapeCase{"past_u10ffff", "\xf4\x90\x80\x80", false, "\xf4\x90\x80\x80",
                   "\\xf4\\x90\\x80\\x80"},
        EscapeCase{"cut_sequence", "ab\xe3\x81", false, "ab\xe3\x81", "ab\\xe3\\x81"},
        EscapeCase{"stray_continuation_byte", "\x80x", false, "\x80x", "\\x80x"}),
    test::case_name<EscapeCase>);

}  // namespace
}  // namespace crx
