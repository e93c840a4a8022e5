// Tests of the tool runner: streams, exit statuses, arguments, working directory, timeout,
// file size and address space limits.
#include "tests/helpers/run_tool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace crx::test {
namespace {

TEST(RunTool, CapturesBothStreamsAndTheExitStatus) {
  const ToolRun run = run_tool("/bin/sh", {"-c", "printf 'to out'; printf 'to err' >&2; exit 3"});
  EXPECT_EQ(run.out, "to out");
  EXPECT_EQ(run.err, "to err");
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run_tool("/bin/sh", {"-c", "exit 255"}).exit_status, 255);
  EXPECT_EQ(run_tool("/bin/sh", {"-c", "kill -TERM $$"}).exit_status, 128 + 15);
}

TEST(RunTool, PassesArgumentsUnsplitWithTheProgramAsArgvZero) {
  // /proc/<pid>/cmdline holds the argument vector, each word ended by a NUL.
  const std::vector<std::string> args = {"-c", "cat /proc/$$/cmdline", "two words", "*", "$HOME",
                                         ""};
  std::string expected = std::string("/bin/sh") + '\0';
  for (const std::string& arg : args) expected += arg + '\0';
  EXPECT_EQ(run_tool("/bin/sh", args).out, expected);
}

TEST(RunTool, RunsInTheWorkingDirectoryWithEmptyInput) {
  TempDir dir;
  const ToolRun run = run_tool("/bin/sh", {"-c", "pwd; cat"}, dir.path.string());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(std::filesystem::path(run.out.substr(0, run.out.size() - 1)),
            std::filesystem::canonical(dir.path));
}

TEST(RunTool, ReadsLargeOutputOnBothStreamsWithoutBlocking) {
  // A megabyte to standard error first: a runner that read standard output to its end
  // before standard error would wait for ever on the full error pipe.
  const ToolRun run = run_tool(
      "/bin/sh", {"-c", "head -c 1000000 /dev/zero >&2; head -c 1500000 /dev/zero"}, "", 20);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err.size(), 1000000u);
  EXPECT_EQ(run.out.size(), 1500000u);
}

TEST(RunTool, KillsAProgramThatOutlivesItsTimeoutAndWhatItStarted) {
  // The shell waits for its own child, which holds the pipes open too.
  const auto start = std::chrono::steady_clock::now();
  const ToolRun run = run_tool("/bin/sh", {"-c", "echo started; sleep 30; echo never"}, "", 1);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.exit_status, 128 + 9);
  EXPECT_EQ(run.out, "started\n");
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

// Past the limit a program that does not ignore SIGXFSZ is killed by it, however the
// test runner was started: a tool is tested with the disposition a shell gives it. One
// that ignores it sees the write fail and goes on. Standard output, a pipe, is not held
// to the limit.
TEST(RunTool, HoldsWrittenFilesToTheSizeLimitWithSigxfszAtItsDefault) {
  TempDir dir;
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
  const ToolRun run = run_tool_with_file_size_limit(
      1000, "/bin/sh",
      {"-c",
       "head -c 1500 /dev/zero > f; echo \"status $?\"; trap '' XFSZ; "
       "head -c 1500 /dev/zero > g; echo \"status $?\"; head -c 2000 /dev/zero"},
      dir.path.string());
  ASSERT_EQ(::sigaction(SIGXFSZ, &before, nullptr), 0);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.starts_with("status 153\nstatus 1\n")) << run.out;
  EXPECT_EQ(run.out.size(), 20u + 2000u);
  EXPECT_EQ(std::filesystem::file_size(dir.file("f")), 1000u);
  EXPECT_EQ(std::filesystem::file_size(dir.file("g")), 1000u);
}

TEST(RunTool, SetsTheAddressSpaceLimit) {
  const ToolRun run = run_tool_with_limits(
      {.max_file_bytes = {}, .max_address_space = 300 << 20, .max_open_files = {}}, "/bin/sh",
      {"-c", "ulimit -v"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, std::to_string(300 << 10) + "\n");  // in KiB
}

TEST(RunTool, AProgramThatCannotStartGives127) {
  const ToolRun missing = run_tool("/nonexistent/tool", {});
  EXPECT_EQ(missing.exit_status, 127);
  EXPECT_NE(missing.err.find("/nonexistent/tool"), std::string::npos) << missing.err;
  const ToolRun no_dir = run_tool("/bin/sh", {"-c", "exit 0"}, "/nonexistent/dir");
  EXPECT_EQ(no_dir.exit_status, 127);
  EXPECT_NE(no_dir.err.find("/nonexistent/dir"), std::string::npos) << no_dir.err;
}

}  // namespace
}  // namespace crx::test
