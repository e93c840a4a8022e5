// Names shown on a terminal and in JSON: UTF-8 checks, escapes and hex.
#include "crxtools/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace crx {
namespace {

struct Utf8Case {
  std::string text;
  bool valid;
  std::string shown;  // escape_for_terminal(text)
};

class ShownTextTest : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ShownTextTest, EscapesWhatIsNotAPrintableCharacter) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  EXPECT_EQ(escape_for_terminal(c.text), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ShownTextTest,
    ::testing::Values(
        Utf8Case{"", true, ""}, Utf8Case{"bg01.bmp", true, "bg01.bmp"},
        Utf8Case{"back\\slash", true, "back\\slash"},
        // Japanese in UTF-8 stays; the same text in a legacy encoding is escaped byte by byte.
        Utf8Case{"\xe8\x83\x8c\xe6\x99\xaf", true, "\xe8\x83\x8c\xe6\x99\xaf"},
        Utf8Case{"\x94\x77\x8c\x69", false, "\\x94w\\x8ci"},
        Utf8Case{std::string("\x1b[2J\a\n\t\x7f", 8) + '\0', true,
                 "\\x1b[2J\\x07\\x0a\\x09\\x7f\\x00"},
        // C1 controls (U+009B is a one-character CSI) are valid UTF-8 but escaped.
        Utf8Case{"a\xc2\x9b"
                 "31m",
                 true, "a\\xc2\\x9b31m"},
        Utf8Case{"\xc2\xa0", true, "\xc2\xa0"},
        // Overlong forms, surrogates, values past U+10FFFF, cut and stray bytes.
        Utf8Case{"\xc0\xaf", false, "\\xc0\\xaf"},
        Utf8Case{"\xe0\x80\xaf", false, "\\xe0\\x80\\xaf"},
        Utf8Case{"\xed\xa0\x80", false, "\\xed\\xa0\\x80"},
        Utf8Case{"\xf4\x90\x80\x80", false, "\\xf4\\x90\\x80\\x80"},
        Utf8Case{"\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},
        Utf8Case{"ab\xe3\x81", false, "ab\\xe3\\x81"}, Utf8Case{"\x80x", false, "\\x80x"}));

TEST(HexBytesTest, EveryByteAsTwoLowercaseDigits) {
  EXPECT_EQ(hex_bytes(""), "");
  EXPECT_EQ(hex_bytes(std::string("A\x00\xff\x1b", 4)), "4100ff1b");
}

}  // namespace
}  // namespace crx
