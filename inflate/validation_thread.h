// The deflate validator run on a second thread while the fast inflater works.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <optional>
#include <span>

#include "inflate/deflate_validator.h"
#include "inflate/inflate.h"

namespace crx {

// Runs validate_deflate on a second thread while the caller inflates: the two take about as
// long, so a large stream costs the time of one. Asked to run in line, or where no thread
// can be had, result() runs it on the calling thread.
class ValidationThread {
 public:
  ValidationThread(std::span<const std::uint8_t> blocks, std::uint64_t capacity, CheckThread check);
  ValidationThread(const ValidationThread&) = delete;
  ValidationThread& operator=(const ValidationThread&) = delete;
  ~ValidationThread();

  // Waits for the walk to end.
  [[nodiscard]] std::optional<DeflateExtent> result();

 private:
  static void* run(void* self);

  std::span<const std::uint8_t> blocks_;
  std::uint64_t capacity_;
  std::optional<DeflateExtent> result_;
  pthread_t thread_{};
  bool running_ = false;
  bool done_ = false;
};

}  // namespace crx
