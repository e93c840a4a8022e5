// The engine run over the work of one FILE, as vessilk, hoardrift and pictorn make it.
#pragma once

#include <functional>
#include <utility>

#include "batch/base_turns.h"
#include "batch/batch_engine.h"
#include "batch/output_job.h"
#include "common/diagnostics.h"
#include "common/error.h"

namespace crx {

// Runs the jobs `make` gives (bool make(OutputJob&), as run_ordered's) on `jobs` workers
// (0: every core this process may use; 1: the calling thread alone, no thread started),
// handing each job's messages to `deliver` as soon as it is done, in order. The first
// error ends the run and is returned: what was written before it stays, nothing after it
// is written.
template <typename Make>
[[nodiscard]] Status run_one_file(unsigned jobs, Make&& make,
                                  const std::function<void(Diagnostics&)>& deliver) {
  Diagnostics pending;
  const unsigned cores = available_cores();
  const unsigned workers = jobs != 0 ? jobs : cores;
  BlockPool pool(items_in_flight(workers));
  BaseTurns turns;
  JobWriter writer;
  writer.pool = &pool;
  writer.turns = &turns;
  writer.emit = [&pending](const Message& message) { pending.messages.push_back(message); };
  run_ordered<OutputJob>(
      workers, planned_make(turns, make),
      [&pool, &writer](OutputJob& job) {
        work_with_turns(job, writer, [&] { work_on_job(job, pool, true, &writer); });
      },
      [&](OutputJob& job) {
        const bool go_on = finish_with_turns(job, writer, [&] { return finish_job(writer, job); });
        if (!pending.messages.empty()) deliver(pending);
        return go_on;
      });
  return std::move(writer.stopping_error);
}

}  // namespace crx
