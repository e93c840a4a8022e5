// Threads: the cores a process may use, and whether a thread may be started.
#pragma once

#include <cstdint>
#include <optional>

namespace crx {

// False when a test has had thread starts refused (refuse_thread_starts_after): the caller
// then goes on as it does when the system has no thread to give. Every start of a thread
// asks this first.
[[nodiscard]] bool may_start_thread();

// The cores this process may run on (its affinity mask), at least 1.
[[nodiscard]] unsigned available_cores();

// For tests: lets `allowed` more starts through and refuses every one after them, as a
// process at its thread limit sees them refused; nullopt lets every start through again.
void refuse_thread_starts_after(std::optional<std::uint64_t> allowed);

}  // namespace crx
