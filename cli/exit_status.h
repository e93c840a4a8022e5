// The exit statuses of the four tools: every mapping from a run's result to one is here.
#pragma once

#include <cstdint>

namespace crx {

// pictorn, vessilk, hoardrift: a fatal error ends the run with -1, as the process sees it
// 255; a run that got to its end, whatever it warned about, exits 0.
inline constexpr int kExitFailure = -1;

// crxtools: 0 when every FILE was handled without a problem, 1 when the data had problems,
// 2 when the run failed (a FILE not read, an output or standard output not written, FILEs
// refused before the run) or the command line was wrong.
inline constexpr int kUsageExitStatus = 2;
inline constexpr int kFailureExitStatus = 2;
inline constexpr int kProblemsExitStatus = 1;

[[nodiscard]] constexpr int run_exit_status(bool failed, std::uint64_t problems) {
  if (failed) return kFailureExitStatus;
  return problems > 0 ? kProblemsExitStatus : 0;
}

}  // namespace crx
