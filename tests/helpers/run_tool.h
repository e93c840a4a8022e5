// Runs a program as a child process and captures what it prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace crx::test {

struct ToolRun {
  int exit_status = -1;      // 0..255 as the shell sees it; 128 + signal number if killed
  std::string out{}, err{};  // everything written to standard output and standard error
  bool timed_out = false;    // killed because it ran longer than the timeout
};

// Starts `program` with `args` (no shell: argv[0] is `program`, each arg is passed as
// one word; a program without "/" is looked up in PATH), standard input from
// /dev/null, in `working_dir` when it is not empty. Both output streams are read as
// they come, so a child that fills one pipe while the other is empty cannot block.
// After `timeout_seconds` the child and its process group are killed (status 137).
// A program that cannot be started gives status 127 and a line on `err`; a process
// that exits with -1 gives 255. Failing system calls in the parent throw
// std::runtime_error.
[[nodiscard]] ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                               const std::string& working_dir = "", int timeout_seconds = 60);

// Limits set in the child before exec, as prlimit sets them.
struct ChildLimits {
  std::optional<std::uint64_t> max_file_bytes;     // RLIMIT_FSIZE
  std::optional<std::uint64_t> max_address_space;  // RLIMIT_AS, in bytes
  std::optional<std::uint64_t> max_open_files;     // RLIMIT_NOFILE
};

// The same with `limits` set. SIGXFSZ is left at its default disposition, as a shell leaves
// it: a tool that did not ignore it itself would be killed by a write past the file size
// limit (status 153) instead of reporting the write as failed.
[[nodiscard]] ToolRun run_tool_with_limits(const ChildLimits& limits, const std::string& program,
                                           const std::vector<std::string>& args,
                                           const std::string& working_dir = "",
                                           int timeout_seconds = 60);

// The same with the files the program writes held to `max_file_bytes`: the way to make a
// tool's write fail part-way through a run ("File too large").
[[nodiscard]] ToolRun run_tool_with_file_size_limit(std::uint64_t max_file_bytes,
                                                    const std::string& program,
                                                    const std::vector<std::string>& args,
                                                    const std::string& working_dir = "",
                                                    int timeout_seconds = 60);

// Where the child's standard output goes instead of the pipe that fills ToolRun::out.
enum class BrokenOutput : std::uint8_t {
  kFull,                     // /dev/full: every write fails with ENOSPC
  kClosedPipe,               // a pipe nobody reads, SIGPIPE at its default: as `| head` ends
  kClosedPipeSignalIgnored,  // the same, SIGPIPE ignored as some parents leave it: EPIPE
  kClosed                    // no descriptor 1 at all (`>&-`)
};

// The same as run_tool with standard output going to `output`; ToolRun::out stays empty.
[[nodiscard]] ToolRun run_tool_with_broken_output(BrokenOutput output, const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const std::string& working_dir = "",
                                                  int timeout_seconds = 60);

}  // namespace crx::test
