// Strips of one task's work shared out among the process's helper threads.
#include "crx/strip_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/thread_start.h"

namespace crx {

namespace {

// The cores this process may run on, looked up once: the pool asks under its lock.
unsigned usable_cores() {
  static const unsigned cores = available_cores();
  return cores;
}

struct Task {
  std::size_t count;
  std::size_t slots;
  const std::function<void(std::size_t, std::size_t)>* work;
  std::atomic<std::size_t> next{0};  // the next strip not yet taken
  // Under the pool's lock:
  std::size_t slots_taken = 1;  // slot 0 is the caller's
  std::size_t helpers = 0;      // helpers working on it now
};

// Takes strips of `task` until none is left.
void take_strips(Task& task, std::size_t slot) {
  for (std::size_t i = task.next.fetch_add(1); i < task.count; i = task.next.fetch_add(1))
    (*task.work)(i, slot);
}

// Helper threads, started as tasks need them (up to one fewer than the cores) and kept for
// the rest of the process, each waiting for a task it may join.
class Pool {
 public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    {
      const std::scoped_lock lock(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void run(Task& task) {
    {
      const std::scoped_lock lock(lock_);
      tasks_.push_back(&task);
      ++working_;
      start_helpers();
    }
    wake_.notify_all();
    take_strips(task, 0);
    std::unique_lock lock(lock_);
    tasks_.erase(std::find(tasks_.begin(), tasks_.end(), &task));
    --working_;
    left_.wait(lock, [&task] { return task.helpers == 0; });
    lock.unlock();
    wake_.notify_one();  // one thread fewer at work: a waiting helper may join another task
  }

 private:
  // Under the lock.
  void start_helpers() {
    const std::size_t wanted = usable_cores() - 1;
    while (threads_.size() < wanted && may_start_thread()) {
      try {
        threads_.emplace_back([this] { help(); });
      } catch (const std::system_error&) {
        return;
      }
    }
  }

  // Under the lock: the open task with the fewest helpers, where fewer threads than cores
  // are at work.
  Task* task_to_join() {
    if (working_ >= usable_cores()) return nullptr;
    Task* best = nullptr;
    for (Task* task : tasks_) {
      if (task->slots_taken >= task->slots || task->next.load() >= task->count) continue;
      if (best == nullptr || task->helpers < best->helpers) best = task;
    }
    return best;
  }

  void help() {
    std::unique_lock lock(lock_);
    for (;;) {
      Task* task = nullptr;
      wake_.wait(lock, [&] { return stop_ || (task = task_to_join()) != nullptr; });
      if (stop_) return;
      const std::size_t slot = task->slots_taken++;
      ++task->helpers;
      ++working_;
      lock.unlock();
      take_strips(*task, slot);
      lock.lock();
      --working_;
      if (--task->helpers == 0) left_.notify_all();
      wake_.notify_one();  // a helper waiting for a free core may join another task
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;  // a task came, or a thread stopped working
  std::condition_variable left_;  // a task's last helper left it
  std::vector<Task*> tasks_;
  std::vector<std::thread> threads_;
  unsigned working_ = 0;  // callers and helpers working on tasks
  bool stop_ = false;
};

}  // namespace

void run_strips_shared(std::size_t count, std::size_t slots,
                       const std::function<void(std::size_t, std::size_t)>& work) {
  Task task{.count = count, .slots = slots, .work = &work};
  if (count <= 1 || slots <= 1 || usable_cores() <= 1) {
    take_strips(task, 0);
    return;
  }
  static Pool pool;
  pool.run(task);
}

}  // namespace crx
