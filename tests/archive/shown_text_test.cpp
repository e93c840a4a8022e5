// Names shown in JSON: their bytes in hex.
#include "archive/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace crx {
namespace {

TEST(HexBytesTest, EveryByteAsTwoLowercaseDigits) {
  EXPECT_EQ(hex_bytes(""), "");
  EXPECT_EQ(hex_bytes(std::string("A\x00\xff\x1b", 4)), "4100ff1b");
}

}  // namespace
}  // namespace crx
