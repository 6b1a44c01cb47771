#include "ortho/locate_workers.h"

#include <algorithm>

namespace cg {

LocateWorkers::LocateWorkers(int threads) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

LocateWorkers::~LocateWorkers() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  threads_.clear();  // joins
}

int LocateWorkers::ThreadsFor(int requested, unsigned cores) {
  if (requested >= 0) return requested;
  return static_cast<int>(std::clamp(cores, 1u, 4u)) - 1;
}

void LocateWorkers::Start(int count, std::function<void(int)> task) {
  if (threads_.empty()) {
    for (int i = 0; i < count; ++i) task(i);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    task_ = std::move(task);
    count_ = count;
    next_ = 0;
    unfinished_ = count;
    ++batch_;
  }
  wake_.notify_all();
}

void LocateWorkers::Wait() {
  if (threads_.empty()) return;
  // The caller has nothing better to do than the batch's remaining tasks.
  unsigned batch = 0;
  {
    std::lock_guard lock(mutex_);
    batch = batch_;
  }
  RunTasks(batch);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return unfinished_ == 0; });
  task_ = nullptr;
}

void LocateWorkers::RunTasks(unsigned batch) {
  // Tasks are taken under the lock and only from the batch the worker woke for, so a worker
  // late from one batch never runs a task of the next. The task itself runs unlocked: the
  // caller cannot replace it before every taken task has been counted as done.
  for (;;) {
    int i = 0;
    {
      std::lock_guard lock(mutex_);
      if (batch_ != batch || next_ >= count_) return;
      i = next_++;
    }
    task_(i);
    std::lock_guard lock(mutex_);
    if (--unfinished_ == 0) done_.notify_all();
  }
}

void LocateWorkers::Work() {
  unsigned seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || batch_ != seen; });
      if (quit_) return;
      seen = batch_;
    }
    RunTasks(seen);
  }
}

}  // namespace cg
