// Messages and the progress line of a batch run on the console.
#include "crxtools/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cinttypes>

#include "cli/standard_output.h"
#include "common/escape.h"

namespace crx {

namespace {

// Redrawing more often than this only costs time; a person cannot follow it anyway.
constexpr std::chrono::milliseconds kRedrawInterval{100};

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

std::string duration_text(double seconds) {
  const auto whole = static_cast<std::uint64_t>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, whole / 3600,
                  whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, whole / 60, whole % 60);
  }
  return text;
}

// The columns of the terminal on `stream`; 80 when it does not say.
std::size_t terminal_columns(std::FILE* stream) {
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string progress_text(const BatchProgress& progress, std::chrono::duration<double> elapsed) {
  const double seconds = elapsed.count();
  std::string text = "files " + std::to_string(progress.files_done) + "/" +
                     std::to_string(progress.files_total) + ", entries " +
                     std::to_string(progress.entries_done) + "/" +
                     std::to_string(progress.entries_total);
  if (progress.bytes_written > 0) {
    text += ", " + megabytes(progress.bytes_written) + " written";
    if (seconds >= 1) {
      text += ", " +
              megabytes(static_cast<std::uint64_t>(static_cast<double>(progress.bytes_written) /
                                                   seconds)) +
              "/s";
    }
  } else if (seconds >= 1) {
    char rate[48];
    std::snprintf(rate, sizeof rate, ", %.0f entries/s",
                  static_cast<double>(progress.entries_done) / seconds);
    text += rate;
  }
  // The share done counts entries once they are known, else files.
  double done = 0;
  if (progress.entries_total > 0) {
    done = static_cast<double>(progress.entries_done) / static_cast<double>(progress.entries_total);
  } else if (progress.files_total > 0) {
    done = static_cast<double>(progress.files_done) / static_cast<double>(progress.files_total);
  }
  if (done > 0 && done < 1 && seconds >= 1)
    text += ", " + duration_text(seconds * (1 - done) / done) + " left";
  return text;
}

bool is_terminal(std::FILE* stream) {
  return ::isatty(::fileno(stream)) == 1;
}

Console::Console(std::FILE* out, std::FILE* err, bool show_progress)
    : out_(out), err_(err), show_progress_(show_progress) {
  if (show_progress_ && ::fileno(err_) >= 0) erase_on_signal_.emplace(::fileno(err_));
}

Console::~Console() {
  finish();
}

void Console::message(const Message& message) {
  erase();
  // The run is ending: its failure is reported once, at the end (or, for a reader that
  // stopped, not at all).
  if (out_failed_) return;
  std::FILE* stream = message.channel == Channel::kStandardOutput ? out_ : err_;
  // Both streams may be one file (2>&1): what the other holds goes out first, so that the
  // lines keep the run's order.
  flush(stream == out_ ? err_ : out_);
  const std::string line = escape_controls(message.text) + "\n";
  for (std::uint64_t left = message.repeat; left > 0 && !out_failed_; --left)
    note_failure(stream, write_checked(stream, line));
  if (show_progress_) {
    // The line goes out whole before the status line comes back below it.
    flush(stream);
    if (!text_.empty() && Clock::now() - last_draw_ >= kRedrawInterval) draw();
  }
}

void Console::progress(const BatchProgress& progress) {
  if (!show_progress_) return;
  const Clock::time_point now = Clock::now();
  if (drawn_ && now - last_draw_ < kRedrawInterval) return;
  if (!drawn_ && !text_.empty() && now - last_draw_ < kRedrawInterval) return;
  text_ = progress_text(progress, now - start_);
  draw();
}

void Console::finish() {
  erase();
  show_progress_ = false;
  erase_on_signal_.reset();
  flush(out_);
  flush(err_);
}

void Console::flush(std::FILE* stream) {
  note_failure(stream, flush_checked(stream));
}

void Console::note_failure(std::FILE* stream, int error_number) {
  if (stream == out_ && error_number != 0) out_failed_ = true;
}

void Console::draw() {
  std::string line = text_;
  const std::size_t columns = terminal_columns(err_);
  if (line.size() >= columns) line.resize(columns - 1);  // a wrapped line could not be erased
  line = "\r" + line + "\x1b[K";
  flush(out_);
  EraseOnSignal::line_drawn(true);
  std::fwrite(line.data(), 1, line.size(), err_);
  std::fflush(err_);
  drawn_ = true;
  last_draw_ = Clock::now();
}

void Console::erase() {
  if (!drawn_) return;
  std::fputs("\r\x1b[K", err_);
  std::fflush(err_);
  EraseOnSignal::line_drawn(false);
  drawn_ = false;
}

}  // namespace crx
