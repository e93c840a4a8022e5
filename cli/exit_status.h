// The exit status of every tool: one table of what a run's outcome becomes.
#pragma once

#include <cstdint>

namespace crx {

// pictorn, vessilk and hoardrift: a wrong command line or a fatal error gives -1, which
// the process sees as 255; every other run gives 0.
inline constexpr int kExitFailure = -1;

// crxtools: 2 for a wrong command line, and for a run that failed (a FILE not read, an
// output or standard output not written, a base picture missing); else 1 when any data
// had problems; else 0.
inline constexpr int kUsageExitStatus = 2;
inline constexpr int kFailureExitStatus = 2;
inline constexpr int kProblemsExitStatus = 1;

[[nodiscard]] constexpr int batch_exit_status(bool failed, std::uint64_t problems) {
  if (failed) return kFailureExitStatus;
  return problems > 0 ? kProblemsExitStatus : 0;
}

}  // namespace crx
