// The window's message queue: form posts received by the HTTP threads wait here until the
// processing thread takes them, one per message-pump step. The HTTP thread that received a
// post then waits for its answer: the version of the first page written while it was handled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace cg::web {

struct UiMessage {
  enum class Kind { kPost, kQuit, kRefresh, kWork };
  Kind kind = Kind::kPost;
  std::int64_t id = 0;
  std::string url;     // the address posted to
  std::string body;    // the raw post data, not decoded
  bool force = false;  // kRefresh: show a new page even when nothing changed
  // kWork: done on the processing thread (a map's Save), then answered like a post.
  std::function<void()> work;
};

class PostQueue {
 public:
  // ---- HTTP threads ----
  // Queues a post; returns its id, by which its answer is awaited.
  std::int64_t PushPost(std::string url, std::string body);
  // Queues a post whose answer nobody waits for (the window's own Stop).
  void PushDetachedPost(std::string url, std::string body);
  // Queues work for the processing thread; returns its id, by which its end is awaited
  // (WaitForAnswer).
  std::int64_t PushWork(std::function<void()> work);
  // Asks the processing thread to look at the disk again while it is idle.
  void PushRefresh(bool force);
  // Waits until the post is answered (its page version) or the time runs out (nothing).
  std::optional<std::int64_t> WaitForAnswer(std::int64_t id,
                                            std::chrono::steady_clock::duration timeout);

  // ---- any thread ----
  // Asks the processing thread to end the program; taken before any queued post.
  void PushQuit();
  // Ends every wait for an answer (the program is ending): waiting posts get nothing.
  void Close();

  // ---- processing thread ----
  // The next message, without waiting.
  std::optional<UiMessage> TryTake();
  // The next message, waiting at most `timeout` for one.
  std::optional<UiMessage> WaitTake(std::chrono::steady_clock::duration timeout);
  // Answers a post with the version of the page the browser is to show for it.
  void Answer(std::int64_t id, std::int64_t page_version);
  std::size_t Pending() const;

 private:
  std::optional<UiMessage> TakeLocked();

  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable answered_;
  std::deque<UiMessage> messages_;
  bool quit_ = false;
  bool closed_ = false;
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, std::int64_t> answers_;  // post id -> page version, until collected
  std::set<std::int64_t> abandoned_;              // posts whose waiter gave up
};

}  // namespace cg::web
