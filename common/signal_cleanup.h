// SIGINT and SIGTERM remove the hidden files in flight and erase the progress line before
// they end the process.
#pragma once

#include <signal.h>

#include <string_view>

namespace crx {

// What SIGINT and SIGTERM did before catch_ending_signals.
struct SignalDispositions {
  struct sigaction interrupt {};
  struct sigaction terminate {};
};

// Installs the one handler for SIGINT and SIGTERM, unless a signal is ignored (as nohup or a
// shell's background job leaves SIGINT): it removes every hidden name noted below, writes
// the erase sequence when a progress line is drawn, and raises the signal again, which then
// ends the process with the status that shows it (130, 143). Returns what was there.
SignalDispositions catch_ending_signals();
void restore_signals(const SignalDispositions& before);

// The descriptor the progress line is drawn on (-1: none), and whether it is on the screen:
// true just before it is written (a line cut short by the signal is erased too), false once
// its erasing is out.
void erase_line_on_signal(int fd);
void progress_line_drawn(bool drawn);

// A file about to be made under a hidden name in the directory `directory_fd`, to be
// removed if the process is ended by the signal before the name is given up: the slot to
// tell it by, or -1 when the fixed table is full (the name is then only removed on the
// normal paths). Once the signal has come, it never returns: the thread waits for the end.
[[nodiscard]] int note_hidden_name(int directory_fd, std::string_view name);
// The file is there under its name (or making it failed and the slot is forgotten next).
void hidden_name_made(int slot);
void forget_hidden_name(int slot);

}  // namespace crx
