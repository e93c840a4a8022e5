// Tests of gathered messages and the texts of errors.
#include "common/diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"

namespace crx {
namespace {

// warn goes to the standard error channel and note to standard output, yet both land in one list
// in call order. The arguments are formatted at the call, so the stored text is final.
TEST(DiagnosticsTest, GathersFormattedLinesOnTheirChannels) {
  Diagnostics diagnostics;
  warn(diagnostics, "%s: entry data cut short (%u of %u bytes)", "p+bg", 3u, 9u);
  note(diagnostics, "%s: warning, unusual color type %d not well supported", "t.crx", 7);
  ASSERT_EQ(diagnostics.messages.size(), 2u);
  EXPECT_EQ(diagnostics.messages[0].channel, Channel::kStandardError);
  EXPECT_EQ(diagnostics.messages[0].text, "p+bg: entry data cut short (3 of 9 bytes)");
  EXPECT_EQ(diagnostics.messages[1].channel, Channel::kStandardOutput);
  EXPECT_EQ(diagnostics.messages[1].text,
            "t.crx: warning, unusual color type 7 not well supported");
}

// A repeated line is kept once with a count, so 65535 occurrences cost one message rather than
// 65535.
TEST(DiagnosticsTest, ARepeatedLineIsOneMessageWithItsCount) {
  Diagnostics diagnostics;
  // A count of 0 adds nothing at all, which is why two messages are expected below after three
  // calls.
  warn_repeated(diagnostics, 0, "%s: never", "x");
  warn_repeated(diagnostics, 65535, "%s: WARNING: ignoring unexpected line type (%d)", "p+bg", 9);
  warn(diagnostics, "once");
  ASSERT_EQ(diagnostics.messages.size(), 2u);
  EXPECT_EQ(diagnostics.messages[0].channel, Channel::kStandardError);
  EXPECT_EQ(diagnostics.messages[0].text, "p+bg: WARNING: ignoring unexpected line type (9)");
  EXPECT_EQ(diagnostics.messages[0].repeat, 65535u);
  // A plain warn counts as one occurrence.
  EXPECT_EQ(diagnostics.messages[1].repeat, 1u);
}

// One error of each kind and its line; the kinds run from kOpen to kBaseNotOpened.
TEST(ErrorTest, EachKindHasItsMessage) {
  // Errors built from an errno value end in the system's text for it. The size 3000000000 lies
  // above the signed 32-bit range, so a narrower conversion would garble it. In the last case the
  // path is the picture not written, while the base's name and the reason come from the nested
  // error.
  const std::vector<std::pair<Error, std::string>> cases = {
      {system_error(ErrorKind::kOpen, "p+bg.bmp", ENOENT),
       "Could not open p+bg.bmp (No such file or directory)"},
      {system_error(ErrorKind::kRead, "dir", EISDIR), "Could not read dir (Is a directory)"},
      {system_error(ErrorKind::kWrite, "out", ENOSPC),
       "Could not write out (No space left on device)"},
      {Error{ErrorKind::kFileTooLarge, "big", 0, 3000000000u},
       "big: file too large (3000000000 bytes; the limit is 2 GiB)"},
      {out_of_memory("t.crx", 1u << 20), "t.crx: not enough memory for 1048576 bytes"},
      {unsupported_depth("b.bmp", 16), "b.bmp: Unsupported color depth (16-bit)"},
      {Error{ErrorKind::kCrxFileKept, "a.crx"},
       "a.crx: is a CRX file; not replaced by the picture"},
      {Error{ErrorKind::kNotRegularFile, "fifo"}, "fifo: not a regular file"},
      {Error{ErrorKind::kOutputKept, "a.bmp"}, "a.bmp: kept, not replaced"},
      {Error{ErrorKind::kNoPixels, "x.png"},
       "x.png: a picture without pixels cannot be written as PNG"},
      {Error{.kind = ErrorKind::kUnreadablePng, .path = "b.png", .detail = "is interlaced"},
       "b.png: is interlaced"},
      {base_not_opened("X+bg2.bmp", system_error(ErrorKind::kOpen, "X+bg.bmp", ENOENT)),
       "X+bg2.bmp: not written: its base X+bg.bmp could not be opened (No such file or "
       "directory)"},
  };
  // A set, so two cases of the same kind count once and can't hide a kind that has none.
  std::set<ErrorKind> covered;
  for (const auto& [error, line] : cases) {
    EXPECT_EQ(error_message(error), line);
    covered.insert(error.kind);
  }
  // Relies on kUnreadablePng being the last enumerator and on values rising from 0 without gaps. A
  // kind added after it must take its place here, or the count won't include the new one.
  const auto kinds = static_cast<std::size_t>(ErrorKind::kUnreadablePng) + 1;
  EXPECT_EQ(covered.size(), kinds) << "a kind of error without its case here";
}

}  // namespace
}  // namespace crx
