// SIGINT and SIGTERM remove the hidden files in flight and erase the progress line before
// they end the process.
#include "common/signal_cleanup.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>

namespace crx {

namespace {

// Read by the handler, on whichever thread the signal lands: lock-free atomics and fixed
// arrays only.
std::atomic<int> erase_fd{-1};
std::atomic<bool> drawn{false};

constexpr char kErase[] = "\r\x1b[K";

// One hidden name: kFree, kFilling while a thread writes it, kCreating while the file is
// made under it, kNoted once it is there.
enum SlotState : int { kFree, kFilling, kCreating, kNoted };
constexpr std::size_t kNameBytes = 40;
struct HiddenSlot {
  std::atomic<int> state{kFree};
  std::atomic<pid_t> maker{0};  // the thread that makes the file
  std::atomic<int> directory_fd{-1};
  std::array<char, kNameBytes> name{};
};
// More than the items a run keeps in flight: two per job, and crxtools takes -j up to 4096.
// A name beyond the table would be made without the handler knowing it.
constexpr std::size_t kSlots = 2 * 4096 + 64;
std::array<HiddenSlot, kSlots> slots;
// Set by the handler first: no thread makes a hidden file after it.
std::atomic<bool> ending{false};

// Only async-signal-safe calls. SA_RESETHAND has put the default disposition back, so the
// signal raised again, delivered once the handler returns, ends the process. A file made
// under a name noted before the handler looked is waited for (unless this very thread was
// making it, and so has not yet) and removed; none is made after.
void clean_up_and_end(int signal_number) {
  ending.store(true);
  const auto this_thread = static_cast<pid_t>(::syscall(SYS_gettid));
  for (HiddenSlot& slot : slots) {
    while (slot.state.load() == kCreating && slot.maker.load() != this_thread)
      (void)::syscall(SYS_sched_yield);
    const int state = slot.state.load();
    if (state == kNoted || state == kCreating)
      (void)::unlinkat(slot.directory_fd.load(), slot.name.data(), 0);
  }
  const int fd = erase_fd.load();
  if (fd >= 0 && drawn.load()) (void)!::write(fd, kErase, sizeof kErase - 1);
  (void)::raise(signal_number);
}

void catch_signal(int signal_number, struct sigaction& before) {
  if (::sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = &clean_up_and_end;
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  (void)::sigaction(signal_number, &action, nullptr);
}

}  // namespace

SignalDispositions catch_ending_signals() {
  SignalDispositions before;
  catch_signal(SIGINT, before.interrupt);
  catch_signal(SIGTERM, before.terminate);
  return before;
}

void restore_signals(const SignalDispositions& before) {
  (void)::sigaction(SIGINT, &before.interrupt, nullptr);
  (void)::sigaction(SIGTERM, &before.terminate, nullptr);
}

void erase_line_on_signal(int fd) {
  erase_fd.store(fd);
  drawn.store(false);
}

void progress_line_drawn(bool now_drawn) {
  drawn.store(now_drawn);
}

int note_hidden_name(int directory_fd, std::string_view name) {
  if (name.size() >= kNameBytes) return -1;
  for (std::size_t index = 0; index < kSlots; ++index) {
    HiddenSlot& slot = slots[index];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
    std::fill(slot.name.begin(), slot.name.end(), '\0');
    std::copy(name.begin(), name.end(), slot.name.begin());
    slot.directory_fd.store(directory_fd);
    slot.maker.store(static_cast<pid_t>(::syscall(SYS_gettid)));
    slot.state.store(kCreating);
    // The handler has looked, or is looking: this thread makes nothing more and waits for
    // the end the signal brings.
    if (ending.load()) {
      slot.state.store(kFree);
      while (true) ::pause();
    }
    return static_cast<int>(index);
  }
  return -1;
}

void hidden_name_made(int slot) {
  if (slot >= 0 && static_cast<std::size_t>(slot) < kSlots)
    slots[static_cast<std::size_t>(slot)].state.store(kNoted);
}

void forget_hidden_name(int slot) {
  if (slot >= 0 && static_cast<std::size_t>(slot) < kSlots)
    slots[static_cast<std::size_t>(slot)].state.store(kFree);
}

}  // namespace crx
