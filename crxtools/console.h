// Messages and the progress line of a batch run on the console.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "batch/batch_run.h"
#include "common/diagnostics.h"
#include "crxtools/erase_on_signal.h"

namespace crx {

// The status line: files and entries done of the total, MB written, rate, time left.
[[nodiscard]] std::string progress_text(const BatchProgress& progress,
                                        std::chrono::duration<double> elapsed);

// Prints each message as one whole line, control bytes escaped. With a progress line,
// the line is erased before a message and drawn again after it, redrawn at most ten
// times a second, and erased at the end, so that it never mixes with what is printed; a
// SIGINT or SIGTERM that ends the run erases it too.
class Console {
 public:
  Console(std::FILE* out, std::FILE* err, bool show_progress);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  void message(const Message& message);
  void progress(const BatchProgress& progress);
  // Erases the progress line; nothing is drawn after this.
  void finish();
  // A write of the messages for `out` failed (a full disk, a reader that stopped): the
  // run should end, and no more messages are printed, on either stream.
  [[nodiscard]] bool output_failed() const { return out_failed_; }

 private:
  using Clock = std::chrono::steady_clock;
  void draw();
  void erase();
  void flush(std::FILE* stream);
  void note_failure(std::FILE* stream, int error_number);

  std::FILE* out_;
  std::FILE* err_;
  bool show_progress_;
  bool drawn_ = false;  // the line is on the screen
  bool out_failed_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_draw_{};
  std::string text_;                              // the latest status, drawn or not
  std::optional<EraseOnSignal> erase_on_signal_;  // while a line may be drawn
};

// True when `stream` is a terminal.
[[nodiscard]] bool is_terminal(std::FILE* stream);

}  // namespace crx
