// SIGINT and SIGTERM erase the progress line before they end the process.
#include "crxtools/erase_on_signal.h"

#include <unistd.h>

#include <atomic>

namespace crx {

namespace {

// Read by the handler, on whichever thread the signal lands: lock-free atomics only.
std::atomic<int> erase_fd{-1};
std::atomic<bool> drawn{false};

constexpr char kErase[] = "\r\x1b[K";

// Only async-signal-safe calls. SA_RESETHAND has put the default disposition back, so the
// signal raised again, delivered once the handler returns, ends the process with the
// status that shows it (130 for SIGINT, 143 for SIGTERM).
void erase_and_end(int signal_number) {
  const int fd = erase_fd.load();
  if (fd >= 0 && drawn.load()) (void)!::write(fd, kErase, sizeof kErase - 1);
  (void)::raise(signal_number);
}

// Installs the handler for `signal_number` unless the signal is ignored (as nohup or a
// shell's background job leaves SIGINT); keeps what was there in `before`.
void catch_signal(int signal_number, struct sigaction& before) {
  if (::sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = &erase_and_end;
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  (void)::sigaction(signal_number, &action, nullptr);
}

}  // namespace

EraseOnSignal::EraseOnSignal(int fd) {
  erase_fd.store(fd);
  drawn.store(false);
  catch_signal(SIGINT, interrupt_before_);
  catch_signal(SIGTERM, terminate_before_);
}

EraseOnSignal::~EraseOnSignal() {
  (void)::sigaction(SIGINT, &interrupt_before_, nullptr);
  (void)::sigaction(SIGTERM, &terminate_before_, nullptr);
  erase_fd.store(-1);
  drawn.store(false);
}

void EraseOnSignal::line_drawn(bool now_drawn) {
  drawn.store(now_drawn);
}

}  // namespace crx
