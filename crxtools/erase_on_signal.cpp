// SIGINT and SIGTERM erase the progress line before they end the process.
#include "crxtools/erase_on_signal.h"

#include "common/signal_cleanup.h"

namespace crx {

EraseOnSignal::EraseOnSignal(int fd) {
  erase_line_on_signal(fd);
  before_ = catch_ending_signals();
}

EraseOnSignal::~EraseOnSignal() {
  restore_signals(before_);
  erase_line_on_signal(-1);
}

void EraseOnSignal::line_drawn(bool now_drawn) {
  progress_line_drawn(now_drawn);
}

}  // namespace crx
