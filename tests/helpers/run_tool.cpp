// Runs a program as a child process and captures what it prints.
#include "tests/helpers/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace crx::test {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("run_tool: " + what + " (" + std::strerror(errno) + ")");
}

// The two ends of a pipe, closed when they go out of scope.
struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail("cannot create a pipe");
    read_end = fds[0];
    write_end = fds[1];
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

// Sets one resource limit, soft and hard, when it is given.
bool set_limit(int resource, const std::optional<std::uint64_t>& value) {
  if (!value) return true;
  const rlimit limit{static_cast<rlim_t>(*value), static_cast<rlim_t>(*value)};
  return ::setrlimit(resource, &limit) == 0;
}

// A descriptor closed when it goes out of scope.
struct OwnedDescriptor {
  int fd = -1;
  OwnedDescriptor() = default;
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  ~OwnedDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// What the child starts with besides its arguments.
struct ChildSetup {
  ChildLimits limits;
  int output_fd = -1;  // standard output, instead of the harness's pipe
  bool ignore_pipe_signal = false;
  bool close_output = false;  // no standard output at all
};

// The descriptor a broken output writes to; for a pipe, its reader is closed already, so
// that not even the first write can reach it.
void open_broken_output(BrokenOutput output, OwnedDescriptor& into) {
  if (output == BrokenOutput::kClosed) return;  // closed in the child
  if (output == BrokenOutput::kFull) {
    into.fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (into.fd < 0) fail("cannot open /dev/full");
    return;
  }
  Pipe pipe;
  std::swap(into.fd, pipe.write_end);
}

bool set_signal(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  return ::sigaction(signal_number, &action, nullptr) == 0;
}

// In the child, between fork and exec: only async-signal-safe calls, everything
// prepared beforehand.
[[noreturn]] void exec_child(const std::string& program, const std::vector<char*>& argv,
                             const std::string& working_dir, int out_fd, int err_fd,
                             const std::string& exec_failure, const ChildSetup& setup) {
  ::setpgid(0, 0);  // its own process group, so a timeout kills whatever it started
  // The default disposition, whatever the test runner was given: a disposition set to
  // ignore stays ignored through exec and would hide a tool that does not ignore it.
  if (!set_signal(SIGXFSZ, SIG_DFL) || !set_limit(RLIMIT_FSIZE, setup.limits.max_file_bytes) ||
      !set_limit(RLIMIT_AS, setup.limits.max_address_space) ||
      !set_limit(RLIMIT_NOFILE, setup.limits.max_open_files)) {
    (void)!::write(STDERR_FILENO, exec_failure.data(), exec_failure.size());
    ::_exit(127);
  }
  if (!set_signal(SIGPIPE, setup.ignore_pipe_signal ? SIG_IGN : SIG_DFL)) ::_exit(127);
  if (setup.output_fd >= 0) out_fd = setup.output_fd;
  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0 ||
      ::dup2(err_fd, STDERR_FILENO) < 0)
    ::_exit(127);
  if (setup.close_output) ::close(STDOUT_FILENO);
  if (!working_dir.empty() && ::chdir(working_dir.c_str()) != 0) {
    const std::string& message = exec_failure;
    (void)!::write(STDERR_FILENO, message.data(), message.size());
    ::_exit(127);
  }
  ::execvp(program.c_str(), argv.data());
  (void)!::write(STDERR_FILENO, exec_failure.data(), exec_failure.size());
  ::_exit(127);
}

int shell_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

// Reads what is available on `fd` into `into`; false once the pipe is at its end.
bool drain(int fd, std::string& into) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;
  }
}

ToolRun run_child(const std::string& program, const std::vector<std::string>& args,
                  const std::string& working_dir, int timeout_seconds, const ChildSetup& setup) {
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string exec_failure =
      "run_tool: cannot run " + program + (working_dir.empty() ? "" : " in " + working_dir) + "\n";

  Pipe out_pipe, err_pipe;
  const pid_t pid = ::fork();
  if (pid < 0) fail("cannot fork");
  if (pid == 0)
    exec_child(program, argv, working_dir, out_pipe.write_end, err_pipe.write_end, exec_failure,
               setup);
  ::setpgid(pid, pid);  // also here, so the group exists before any kill below
  out_pipe.close_write();
  err_pipe.close_write();
  for (int fd : {out_pipe.read_end, err_pipe.read_end})
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  ToolRun run;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  bool reaped = false;
  int wait_status = 0;
  auto reap = [&](int options) {
    for (;;) {
      const pid_t r = ::waitpid(pid, &wait_status, options);
      if (r == pid) return true;
      if (r < 0 && errno == EINTR) continue;
      return false;
    }
  };

  while (!reaped || out_pipe.read_end >= 0 || err_pipe.read_end >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    for (int fd : {out_pipe.read_end, err_pipe.read_end})
      if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    // With both pipes at their end only the exit is awaited; look every few milliseconds.
    const int wait_ms = count == 0 ? 5 : static_cast<int>(std::min<long long>(left.count(), 100));
    if (::poll(fds, count, wait_ms) < 0 && errno != EINTR) fail("poll failed");
    if (out_pipe.read_end >= 0 && !drain(out_pipe.read_end, run.out)) out_pipe.close_read();
    if (err_pipe.read_end >= 0 && !drain(err_pipe.read_end, run.err)) err_pipe.close_read();
    if (!reaped) reaped = reap(WNOHANG);
  }
  if (!reaped) reaped = reap(0);
  // After a kill, take whatever the pipes still hold; the writers are gone.
  for (Pipe* pipe : {&out_pipe, &err_pipe}) {
    if (pipe->read_end < 0) continue;
    std::string& into = pipe == &out_pipe ? run.out : run.err;
    for (int tries = 0; tries < 20 && drain(pipe->read_end, into); ++tries) {
      pollfd fd{pipe->read_end, POLLIN, 0};
      (void)::poll(&fd, 1, 10);
    }
  }
  run.exit_status = reaped ? shell_status(wait_status) : -1;
  return run;
}

}  // namespace

ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                 const std::string& working_dir, int timeout_seconds) {
  return run_child(program, args, working_dir, timeout_seconds, ChildSetup{});
}

ToolRun run_tool_with_limits(const ChildLimits& limits, const std::string& program,
                             const std::vector<std::string>& args, const std::string& working_dir,
                             int timeout_seconds) {
  return run_child(program, args, working_dir, timeout_seconds, ChildSetup{.limits = limits});
}

ToolRun run_tool_with_file_size_limit(std::uint64_t max_file_bytes, const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::string& working_dir, int timeout_seconds) {
  return run_child(program, args, working_dir, timeout_seconds,
                   ChildSetup{.limits = ChildLimits{.max_file_bytes = max_file_bytes,
                                                    .max_address_space = {},
                                                    .max_open_files = {}}});
}

ToolRun run_tool_with_broken_output(BrokenOutput output, const std::string& program,
                                    const std::vector<std::string>& args,
                                    const std::string& working_dir, int timeout_seconds) {
  OwnedDescriptor output_fd;
  open_broken_output(output, output_fd);
  return run_child(
      program, args, working_dir, timeout_seconds,
      ChildSetup{.limits = {},
                 .output_fd = output_fd.fd,
                 .ignore_pipe_signal = output == BrokenOutput::kClosedPipeSignalIgnored,
                 .close_output = output == BrokenOutput::kClosed});
}

}  // namespace crx::test
