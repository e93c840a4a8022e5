// The deflate validator run on a second thread while the fast inflater works.
#include "inflate/validation_thread.h"

#include "common/thread_start.h"
#include "inflate/inflate.h"

namespace crx {

ValidationThread::ValidationThread(std::span<const std::uint8_t> blocks, std::uint64_t capacity,
                                   CheckThread check)
    : blocks_(blocks), capacity_(capacity) {
  // pthread rather than std::thread: a thread that cannot be had is no exception here.
  running_ = check == CheckThread::kBeside && may_start_thread() &&
             pthread_create(&thread_, nullptr, &ValidationThread::run, this) == 0;
}

ValidationThread::~ValidationThread() {
  (void)result();
}

std::optional<DeflateExtent> ValidationThread::result() {
  if (running_) {
    (void)pthread_join(thread_, nullptr);
    running_ = false;
  } else if (!done_) {
    result_ = validate_deflate(blocks_, capacity_);
  }
  done_ = true;
  return result_;
}

void* ValidationThread::run(void* self) {
  auto* job = static_cast<ValidationThread*>(self);
  job->result_ = validate_deflate(job->blocks_, job->capacity_);
  return nullptr;
}

}  // namespace crx
