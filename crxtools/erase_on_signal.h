// SIGINT and SIGTERM erase the progress line before they end the process.
#pragma once

#include "common/signal_cleanup.h"

namespace crx {

// While one of these lives, SIGINT and SIGTERM (unless they were ignored when it was made)
// write the erase sequence to `fd` if the progress line is on it, then end the process as
// the signal would have (the handler of common/signal_cleanup.h, which also removes the
// hidden files in flight). Made by a Console that draws the line; one at a time.
class EraseOnSignal {
 public:
  explicit EraseOnSignal(int fd);
  EraseOnSignal(const EraseOnSignal&) = delete;
  EraseOnSignal& operator=(const EraseOnSignal&) = delete;
  ~EraseOnSignal();

  // Whether the line is on the screen now: true just before it is written (a line cut
  // short by the signal is erased too), false once its erasing is out.
  static void line_drawn(bool drawn);

 private:
  SignalDispositions before_;
};

}  // namespace crx
