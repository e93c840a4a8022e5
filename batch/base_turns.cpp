// When a difference's worker may look at its base: after the ordered stage has finished the
// last earlier job that writes that path (or ends a file), as one thread would have by then.
#include "batch/base_turns.h"

#include <algorithm>

#include "batch/output_job.h"
#include "common/file_io.h"
#include "common/picture_format.h"

namespace crx {

void BaseTurns::note_last(const std::string& path, std::uint64_t sequence) {
  last_writer_[output_key(path)] = sequence;
}

std::optional<std::uint64_t> BaseTurns::last_of(const std::string& path) const {
  const auto found = last_writer_.find(output_key(path));
  if (found == last_writer_.end()) return std::nullopt;
  return found->second;
}

void BaseTurns::plan(OutputJob& job) {
  job.sequence = made_++;
  job.base_turn.reset();
  if (job.action == JobAction::kDecode && !job.base_path.empty()) {
    // What the base is at the job's turn: the held outputs (cleared at a file's end) and
    // the files at its name and at its fallback name, which only these jobs change.
    std::optional<std::uint64_t> turn = last_file_end_;
    const auto later = [&turn](std::optional<std::uint64_t> other) {
      if (other && (!turn || *other > *turn)) turn = other;
    };
    later(last_of(job.base_path));
    if (std::optional<std::string> fallback = fallback_base_path(job.base_path, job.format))
      later(last_of(*fallback));
    job.base_turn = turn;
  }
  job.planned = true;
  if (job.action != JobAction::kNone && !job.path.empty()) {
    job.written_before = last_of(job.path).has_value();
    note_last(job.path, job.sequence);
  }
  if (job.ends_file) last_file_end_ = job.sequence;
}

bool BaseTurns::wait(const OutputJob& job) {
  if (!job.base_turn) return true;
  const std::uint64_t turn = *job.base_turn;
  std::unique_lock hold(lock_);
  changed_.wait(hold, [&] { return finished_ > turn || stop_at_ <= turn; });
  return finished_ > turn;
}

void BaseTurns::finished(const OutputJob& job) {
  {
    const std::scoped_lock hold(lock_);
    finished_ = std::max(finished_, job.sequence + 1);
  }
  changed_.notify_all();
}

void BaseTurns::stopped_at(const OutputJob& job) {
  {
    const std::scoped_lock hold(lock_);
    stop_at_ = std::min(stop_at_, job.sequence);
  }
  changed_.notify_all();
}

}  // namespace crx
