// Tests of the tools' front end: messages in order and escaped, errors, open_or_exit.
#include "cli/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/temp_dir.h"

namespace crx {
namespace {

TEST(OpenOrExit, MissingFileEndsTheProgramWithTheSystemMessage) {
  EXPECT_EXIT((void)open_or_exit("/nonexistent/dir/file.crx", kReadFlags, 0),
              testing::ExitedWithCode(255),
              "^Could not open /nonexistent/dir/file.crx \\(No such file or directory\\)\n$");
}

TEST(OpenOrExit, GivesTheDescriptorOfAFileThatOpens) {
  test::TempDir dir;
  test::write_bytes(dir.file("in"), test::bytes_of("abc"));
  const FileDescriptor in = open_or_exit(dir.file("in"), kReadFlags, 0);
  char bytes[4] = {};
  EXPECT_EQ(::read(in.fd, bytes, sizeof bytes), 3);
}

TEST(PrintDiagnostics, PrintsEachLineOnItsChannelEscaped) {
  Diagnostics diagnostics;
  warn(diagnostics, "%s: first", "p+\x1b[2Jbg");
  note(diagnostics, "%s: second", "t\ncrx");
  warn(diagnostics, "third");
  warn_repeated(diagnostics, 2, "%s: fourth", "\x7f");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  print_diagnostics(diagnostics);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "p+\\x1b[2Jbg: first\nthird\n\\x7f: fourth\n\\x7f: fourth\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "t\\x0acrx: second\n");
  EXPECT_TRUE(diagnostics.messages.empty());
}

// Both streams into one pipe: the lines come out in the order they were gathered, however
// many there are of each.
TEST(PrintDiagnostics, KeepsTheOrderAcrossTheTwoStreams) {
  Diagnostics diagnostics;
  std::string expected;
  warn_repeated(diagnostics, 3000, "again %d", 7);  // several blocks of one repeated line
  for (int i = 0; i < 3000; ++i) expected += "again 7\n";
  for (int i = 0; i < 2000; ++i) {
    if (i % 700 == 3) {
      note(diagnostics, "out %d", i);
      expected += "out " + std::to_string(i) + "\n";
    } else {
      warn(diagnostics, "err %d", i);
      expected += "err " + std::to_string(i) + "\n";
    }
  }
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);  // as a pipe would have it
        print_diagnostics(diagnostics);
        std::_Exit(0);  // no flush at exit: print_diagnostics must have flushed
      },
      testing::ExitedWithCode(0), "^" + expected + "$");
}

TEST(PrintError, WritesTheErrorsLineEscaped) {
  testing::internal::CaptureStderr();
  print_error(system_error(ErrorKind::kOpen, "p+\x07x.bmp", ENOENT));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Could not open p+\\x07x.bmp (No such file or directory)\n");
}

TEST(ExitWith, PrintsTheErrorAfterPendingOutputAndExitsWith255) {
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        std::fputs("before\n", stdout);
        exit_with(out_of_memory("t.crx", 12));
      },
      testing::ExitedWithCode(255), "^before\nt.crx: not enough memory for 12 bytes\n$");
}

}  // namespace
}  // namespace crx
