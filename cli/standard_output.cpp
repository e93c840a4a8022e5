// Standard output checked: a failed write or close is an error, a reader that stopped is not.
#include "cli/standard_output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace crx {

namespace {

// The error number of the first failed write of standard output, 0 while none failed. A
// stream keeps its error flag but not the reason, and errno is gone by the next call.
std::atomic<int> standard_output_error{0};

// Called right after a write or flush of `stream` that may have failed.
int failure_of(std::FILE* stream, bool failed) {
  if (!failed && std::ferror(stream) == 0) return 0;
  const int error_number = errno != 0 ? errno : EIO;
  if (stream != stdout) return error_number;
  int expected = 0;
  standard_output_error.compare_exchange_strong(expected, error_number);
  return standard_output_error.load();
}

}  // namespace

void prepare_standard_streams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, the ones below being open.
    const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (null_fd != fd && null_fd >= 0) ::close(null_fd);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  (void)sigaction(SIGPIPE, &ignore, nullptr);
}

int write_checked(std::FILE* stream, std::string_view text) {
  errno = 0;
  const bool failed = std::fwrite(text.data(), 1, text.size(), stream) != text.size();
  return failure_of(stream, failed);
}

int flush_checked(std::FILE* stream) {
  errno = 0;
  const bool failed = std::fflush(stream) != 0;
  return failure_of(stream, failed);
}

std::string standard_output_message(int error_number) {
  return std::string("standard output: ") + std::strerror(error_number);
}

int close_standard_output(int status, int failure_status) {
  int error_number = flush_checked(stdout);
  errno = 0;
  if (std::fclose(stdout) != 0 && error_number == 0) error_number = errno != 0 ? errno : EIO;
  if (error_number == 0) return status;
  if (error_number == EPIPE) {
    std::fflush(stderr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    if (sigaction(SIGPIPE, &default_action, nullptr) == 0 &&
        sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr) == 0)
      (void)raise(SIGPIPE);
    return failure_status;  // only if the signal could not end the process
  }
  const std::string line = standard_output_message(error_number) + "\n";
  std::fputs(line.c_str(), stderr);
  return failure_status;
}

}  // namespace crx
