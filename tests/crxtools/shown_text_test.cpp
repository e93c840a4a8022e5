// Names shown on a terminal and in JSON: UTF-8 checks, escapes and hex.
#include "crxtools/shown_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/helpers/case_name.h"

namespace crx {
namespace {

struct Utf8Case {
  const char* name;
  std::string text;
  bool valid;
  std::string shown;  // escape_for_terminal(text)
};

// Test logs show the case's name, not its bytes.
void PrintTo(const Utf8Case& c, std::ostream* os) {
  *os << c.name;
}

class ShownTextTest : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ShownTextTest, EscapesWhatIsNotAPrintableCharacter) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  EXPECT_EQ(escape_for_terminal(c.text), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ShownTextTest,
    ::testing::Values(
        Utf8Case{"empty", "", true, ""}, Utf8Case{"plain_ascii", "bg01.bmp", true, "bg01.bmp"},
        Utf8Case{"backslash", "back\\slash", true, "back\\slash"},
        // Japanese in UTF-8 stays; the same text in a legacy encoding is escaped byte by byte.
        Utf8Case{"utf8_japanese", "\xe8\x83\x8c\xe6\x99\xaf", true, "\xe8\x83\x8c\xe6\x99\xaf"},
        Utf8Case{"legacy_encoding", "\x94\x77\x8c\x69", false, "\\x94w\\x8ci"},
        Utf8Case{"c0_controls_and_del", std::string("\x1b[2J\a\n\t\x7f", 8) + '\0', true,
                 "\\x1b[2J\\x07\\x0a\\x09\\x7f\\x00"},
        // C1 controls (U+009B is a one-character CSI) are valid UTF-8 but escaped.
        Utf8Case{"c1_csi",
                 "a\xc2\x9b"
                 "31m",
                 true, "a\\xc2\\x9b31m"},
        Utf8Case{"no_break_space", "\xc2\xa0", true, "\xc2\xa0"},
        // Overlong forms, surrogates, values past U+10FFFF, cut and stray bytes.
        Utf8Case{"overlong_two_bytes", "\xc0\xaf", false, "\\xc0\\xaf"},
        Utf8Case{"overlong_three_bytes", "\xe0\x80\xaf", false, "\\xe0\\x80\\xaf"},
        Utf8Case{"surrogate", "\xed\xa0\x80", false, "\\xed\\xa0\\x80"},
        Utf8Case{"past_u10ffff", "\xf4\x90\x80\x80", false, "\\xf4\\x90\\x80\\x80"},
        Utf8Case{"four_bytes", "\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},
        Utf8Case{"cut_sequence", "ab\xe3\x81", false, "ab\\xe3\\x81"},
        Utf8Case{"stray_continuation_byte", "\x80x", false, "\\x80x"}),
    test::case_name<Utf8Case>);

TEST(HexBytesTest, EveryByteAsTwoLowercaseDigits) {
  EXPECT_EQ(hex_bytes(""), "");
  EXPECT_EQ(hex_bytes(std::string("A\x00\xff\x1b", 4)), "4100ff1b");
}

}  // namespace
}  // namespace crx
