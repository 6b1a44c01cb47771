// A small pool of threads for the pure geometry of the output pass. The processing thread
// hands it a number of independent tasks and goes on with its own work; Wait() helps with
// what is left and returns once all of them have run. With no threads the tasks run at once
// on the caller's thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cg {

class LocateWorkers {
 public:
  explicit LocateWorkers(int threads);
  ~LocateWorkers();
  LocateWorkers(const LocateWorkers&) = delete;
  LocateWorkers& operator=(const LocateWorkers&) = delete;

  int Threads() const { return static_cast<int>(threads_.size()); }

  // Runs task(0) .. task(count - 1), in any order and on any of the threads. The task must
  // stay valid until Wait() returns; a previous batch must have been waited for.
  void Start(int count, std::function<void(int)> task);
  // Runs tasks of the batch not yet taken on the calling thread, then returns once every task
  // of the batch has run.
  void Wait();

  // The number of threads a machine with `cores` cores gives the pool when asked for
  // `requested` (-1: one fewer than the cores, at most 3).
  static int ThreadsFor(int requested, unsigned cores);

 private:
  void Work();
  void RunTasks(unsigned batch);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::function<void(int)> task_;
  int count_ = 0;
  int next_ = 0;        // next task to hand out (guarded by mutex_)
  int unfinished_ = 0;  // tasks of the batch not yet run (guarded by mutex_)
  unsigned batch_ = 0;  // counts batches, so a worker takes each one once
  bool quit_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace cg
