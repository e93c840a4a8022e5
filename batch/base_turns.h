// When a difference's worker may look at its base: after the ordered stage has finished the
// last earlier job that writes that path (or ends a file), as one thread would have by then.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace crx {

struct OutputJob;

class BaseTurns {
 public:
  // At the job's making, in order: its place in the run, and the job it waits for.
  void plan(OutputJob& job);
  // On the worker: true once the job it waits for is finished; false when the run ends
  // before that, so the job is never finished and its work is not needed.
  [[nodiscard]] bool wait(const OutputJob& job);
  // After the job's finish (or its work's failure): later jobs waiting on it go on, or,
  // when the run ends at it, give up.
  void finished(const OutputJob& job);
  void stopped_at(const OutputJob& job);
  // Guards what the ordered stage holds for differences (JobWriter::held_outputs).
  std::mutex held_lock;

 private:
  void note_last(const std::string& path, std::uint64_t sequence);
  [[nodiscard]] std::optional<std::uint64_t> last_of(const std::string& path) const;

  // Planning, on the making thread only.
  std::uint64_t made_ = 0;
  std::map<std::string, std::uint64_t> last_writer_;  // by output_key
  std::optional<std::uint64_t> last_file_end_;
  // Shared with the workers.
  std::mutex lock_;
  std::condition_variable changed_;
  std::uint64_t finished_ = 0;  // jobs finished, in order
  std::uint64_t stop_at_ = std::numeric_limits<std::uint64_t>::max();
};

// A job's make, then its place planned. `make` is used where it is, not copied, so its
// state is the caller's: it must outlive the run (a temporary lives to the end of the call).
template <typename Make>
auto planned_make(BaseTurns& turns, Make&& make) {
  return [&turns, &make](auto& job) {
    if (!make(job)) return false;
    turns.plan(job);
    return true;
  };
}

// A job's work; when it throws, the run ends at the job's turn, so no later job waits on it.
template <typename Job, typename Writer, typename Work>
void work_with_turns(Job& job, Writer& writer, Work&& work) {
  try {
    work();
  } catch (...) {
    writer.turns->stopped_at(job);
    throw;
  }
}

// A job's finish; the jobs waiting on it go on, or give up when the run ends here.
template <typename Job, typename Writer, typename Finish>
bool finish_with_turns(Job& job, Writer& writer, Finish&& finish) {
  bool go_on = false;
  try {
    go_on = finish();
  } catch (...) {
    writer.turns->stopped_at(job);
    throw;
  }
  if (!go_on) writer.turns->stopped_at(job);
  writer.turns->finished(job);
  return go_on;
}

}  // namespace crx
