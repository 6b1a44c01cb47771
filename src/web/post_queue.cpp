/*
 * Passes messages from many threads to one processing thread and carries a number back for each
 * post or piece of work. One mutex guards all the state; `queued_` wakes the taker and `answered_`
 * the waiters. A push assigns an id, the taker handles the message and calls Answer with that id,
 * and WaitForAnswer collects the result. An id in `abandoned_` has no waiter, so its answer is
 * dropped instead of staying in `answers_`.
 */
#include "web/post_queue.h"

namespace cg::web {

std::int64_t PostQueue::PushPost(std::string url, std::string body) {
  std::int64_t id = 0;
  {
    const std::lock_guard lock(mutex_);
    // Taken under the same lock as the push, so ids rise in queue order.
    id = next_id_++;
    messages_.push_back(UiMessage{.kind = UiMessage::Kind::kPost,
                                  .id = id,
                                  .url = std::move(url),
                                  .body = std::move(body),
                                  .force = false,
                                  .work = {}});
  }
  // Notified after the lock is released, so the woken thread need not wait for it.
  queued_.notify_all();
  return id;
}

std::int64_t PostQueue::PushWork(std::function<void()> work) {
  std::int64_t id = 0;
  {
    const std::lock_guard lock(mutex_);
    id = next_id_++;
    messages_.push_back(UiMessage{.kind = UiMessage::Kind::kWork,
                                  .id = id,
                                  .url = {},
                                  .body = {},
                                  .force = false,
                                  .work = std::move(work)});
  }
  queued_.notify_all();
  return id;
}

void PostQueue::PushDetachedPost(std::string url, std::string body) {
  {
    const std::lock_guard lock(mutex_);
    const std::int64_t id = next_id_++;
    // Marked before the message can be taken; Answer then finds the mark and stores nothing.
    abandoned_.insert(id);
    messages_.push_back(UiMessage{.kind = UiMessage::Kind::kPost,
                                  .id = id,
                                  .url = std::move(url),
                                  .body = std::move(body),
                                  .force = false,
                                  .work = {}});
  }
  queued_.notify_all();
}

void PostQueue::PushRefresh(bool force) {
  {
    const std::lock_guard lock(mutex_);
    // One pending refresh is enough; a forced one wins.
    for (UiMessage& m : messages_) {
      if (m.kind == UiMessage::Kind::kRefresh) {
        // The merged refresh keeps its place in the queue, and needs no new wake-up because the
        // queue is already not empty.
        m.force = m.force || force;
        return;
      }
    }
    messages_.push_back(UiMessage{.kind = UiMessage::Kind::kRefresh,
                                  .id = 0,
                                  .url = {},
                                  .body = {},
                                  .force = force,
                                  .work = {}});
  }
  queued_.notify_all();
}

std::optional<std::int64_t> PostQueue::WaitForAnswer(std::int64_t id,
                                                     std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mutex_);
  // The second test matters after Close: an answer that had already arrived is still returned,
  // while other waits end at once with nothing.
  if (!answered_.wait_for(lock, timeout, [&] { return closed_ || answers_.count(id) > 0; }) ||
      answers_.count(id) == 0) {
    abandoned_.insert(id);
    return std::nullopt;
  }
  const std::int64_t version = answers_[id];
  // An answer can be collected once only.
  answers_.erase(id);
  return version;
}

void PostQueue::Close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  answered_.notify_all();
}

void PostQueue::PushQuit() {
  {
    const std::lock_guard lock(mutex_);
    // A flag, not a message: it overtakes the queue, and repeated requests before the next take
    // count as one.
    quit_ = true;
  }
  queued_.notify_all();
}

// The caller must hold `mutex_`.
std::optional<UiMessage> PostQueue::TakeLocked() {
  if (quit_) {
    quit_ = false;
    UiMessage quit;
    quit.kind = UiMessage::Kind::kQuit;
    return quit;
  }
  if (messages_.empty()) return std::nullopt;
  UiMessage message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

std::optional<UiMessage> PostQueue::TryTake() {
  const std::lock_guard lock(mutex_);
  return TakeLocked();
}

std::optional<UiMessage> PostQueue::WaitTake(std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mutex_);
  // The result is not needed: TakeLocked looks at the state again and gives nothing after a
  // timeout.
  queued_.wait_for(lock, timeout, [&] { return quit_ || !messages_.empty(); });
  return TakeLocked();
}

void PostQueue::Answer(std::int64_t id, std::int64_t page_version) {
  {
    const std::lock_guard lock(mutex_);
    // Erasing the mark here keeps `abandoned_` from growing with posts that have been answered.
    if (abandoned_.erase(id) > 0) return;
    answers_[id] = page_version;
  }
  // All are woken because the waiters share one condition, each looking for its own id.
  answered_.notify_all();
}

std::size_t PostQueue::Pending() const {
  const std::lock_guard lock(mutex_);
  // A pending quit is not counted.
  return messages_.size();
}

}  // namespace cg::web
