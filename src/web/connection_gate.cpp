/*
 * Moves sockets between one polling thread and a pool of blocking workers. Add() and Return() put
 * connections in inbox_, AdmitArrivals() moves them to a list that only the watcher thread
 * touches, and Dispatch() passes them through ready_ to Work(), which may send them round again.
 * mutex_ guards inbox_, ready_, open_ and stopping_; the eventfd interrupts poll() and ready_cv_
 * wakes workers. A connection has one holder at a time, and an fd of -1 marks it as handed on or
 * closed.
 */
#include "web/connection_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace cg::web {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTimeoutReply =
    "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view kTooLargeReply =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
    "Content-Length: 0\r\n\r\n";
constexpr std::string_view kBusyReply =
    "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

// Leaves out the port, so all connections from one host count together against the per-client cap.
// When the address cannot be read the result is empty, and such connections share one count.
std::string PeerAddress(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof(text));
  } else if (address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof(text));
  }
  return text;
}

enum class Head { kPartial, kComplete, kTooLarge };

// Where the request head at the front of `bytes` stands. A head over the limit is refused
// whether or not its end has arrived yet.
Head ExamineHead(const std::string& bytes, std::size_t max_bytes) {
  // The limit includes the blank line: with 16384, an end found at 16380 gives 16384 and is
  // complete, while 16381 gives 16385 and is too large.
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return bytes.size() > max_bytes ? Head::kTooLarge : Head::kPartial;
  return end + 4 > max_bytes ? Head::kTooLarge : Head::kComplete;
}

// The cast drops fractions, so 0.4 ms left would become 0 and make poll() spin; adding 1 rounds it
// up. A past deadline is clamped to 0, because a negative timeout would make poll() wait without
// end.
int MillisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 60'000));
}

}  // namespace

ConnectionGate::ConnectionGate(GateLimits limits, Serve serve)
    : limits_(limits), serve_(std::move(serve)) {
  // Must exist before the watcher starts, which polls it at once. Non-blocking, so that reading it
  // can never stall the watcher.
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  watcher_ = std::thread([this] { Watch(); });
  for (int i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { Work(); });
}

ConnectionGate::~ConnectionGate() {
  Stop();
  // Only after Stop() has joined the watcher, which polls this descriptor.
  if (wake_fd_ >= 0) close(wake_fd_);
}

void ConnectionGate::Add(int fd) {
  {
    const std::lock_guard lock(mutex_);
    if (!stopping_) {
      ++open_;
      inbox_.emplace_back(GateConnection{.fd = fd, .peer = PeerAddress(fd), .buffered = {}},
                          Arrival::kNew);
      // Marks the socket as taken over; otherwise it is still ours and is closed below, outside
      // the lock.
      fd = -1;
    }
  }
  if (fd >= 0) close(fd);
  Wake();
}

// Joins the watcher and the workers, so it must not be called from inside the serve callback. A
// second call returns at once, even if the first is still joining.
void ConnectionGate::Stop() {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  Wake();
  ready_cv_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  // With the threads gone, what is left in the two queues has no other owner. An Add() from here
  // on sees stopping_ and closes its own socket.
  const std::lock_guard lock(mutex_);
  for (auto& [connection, arrival] : inbox_) close(connection.fd);
  for (GateConnection& connection : ready_) close(connection.fd);
  inbox_.clear();
  ready_.clear();
}

std::size_t ConnectionGate::OpenConnections() const {
  const std::lock_guard lock(mutex_);
  return open_;
}

// The eventfd's counter stays nonzero until Watch() reads it, so a wake sent before poll() begins
// is not lost, and several wakes merge into one.
void ConnectionGate::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof(one));
}

// Takes mutex_ itself, so the caller must not hold it. The reply is best effort: the send neither
// blocks the watcher on a full socket buffer nor raises SIGPIPE when the client has gone.
void ConnectionGate::Close(GateConnection& connection, std::string_view reply) {
  if (!reply.empty()) {
    [[maybe_unused]] const ssize_t sent =
        send(connection.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  close(connection.fd);
  connection.fd = -1;
  const std::lock_guard lock(mutex_);
  --open_;
}

// Leaves open_ alone: a connection being served still counts towards max_connections.
void ConnectionGate::Dispatch(GateConnection connection) {
  {
    const std::lock_guard lock(mutex_);
    ready_.push_back(std::move(connection));
  }
  ready_cv_.notify_one();
}

void ConnectionGate::AdmitArrivals(std::list<Waiting>& waiting) {
  std::vector<std::pair<GateConnection, Arrival>> arrivals;
  std::size_t open = 0;
  {
    const std::lock_guard lock(mutex_);
    // Swapping keeps the lock short; closing and dispatching below take the mutex again.
    arrivals.swap(inbox_);
    open = open_;
  }
  const Clock::time_point now = Clock::now();
  for (auto& [connection, arrival] : arrivals) {
    const int flags = fcntl(connection.fd, F_GETFL);
    if (flags >= 0) fcntl(connection.fd, F_SETFL, flags | O_NONBLOCK);
    if (arrival == Arrival::kDraining) {
      // Leftover bytes belong to the refused request and must not be taken for a new head.
      connection.buffered.clear();
      waiting.push_back(Waiting{.connection = std::move(connection),
                                .since = now,
                                .deadline = now + limits_.drain_time,
                                .started = true,
                                .draining = true});
      continue;
    }
    const Head head = ExamineHead(connection.buffered, limits_.max_head_bytes);
    if (head == Head::kTooLarge) {
      Close(connection, kTooLargeReply);
      --open;
      continue;
    }
    // A client may send its next request early, so a returned connection can already hold a whole
    // head. poll() would not report bytes that were read before, so it goes straight to a worker.
    if (head == Head::kComplete) {
      Dispatch(std::move(connection));
      continue;
    }
    if (arrival == Arrival::kNew) {
      // Over a cap the oldest waiting connection goes (of this client, or of anyone), never
      // the new one: a flood cannot keep the window's next request out.
      std::size_t of_client = 0;
      for (const Waiting& w : waiting) of_client += w.connection.peer == connection.peer ? 1 : 0;
      const bool client_full = of_client >= limits_.max_waiting_per_client;
      // The count already includes the new connection: with a cap of 256, the 257th is the first
      // to go over.
      const bool all_full = open > limits_.max_connections;
      if (client_full || all_full) {
        // Entries are appended at the back, so the first match is the oldest. When the total cap
        // is exceeded, any client's connection will do.
        const auto oldest = std::find_if(waiting.begin(), waiting.end(), [&](const Waiting& w) {
          return all_full || w.connection.peer == connection.peer;
        });
        if (oldest != waiting.end()) {
          Close(oldest->connection, oldest->draining ? "" : kBusyReply);
          waiting.erase(oldest);
          --open;
        } else if (all_full) {
          // Nothing is waiting that could be evicted, so here the new connection is the one
          // refused.
          Close(connection, kBusyReply);
          --open;
          continue;
        }
      }
    }
    // Both flags are worked out before the connection is moved from below. A new connection
    // without bytes gets the head timeout; only a returned one counts as idle.
    const bool started = !connection.buffered.empty();
    const bool idle = arrival == Arrival::kReturned && !started;
    waiting.push_back(
        Waiting{.connection = std::move(connection),
                .since = now,
                .deadline = now + (idle ? limits_.idle_timeout : limits_.head_timeout),
                .started = started});
  }
}

// Reads until the socket is empty or the head is complete. On false the connection is already
// closed and the caller only has to drop the entry.
bool ConnectionGate::ReadInto(Waiting& w) {
  char chunk[4096];
  for (;;) {
    const ssize_t got = recv(w.connection.fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (got > 0) {
      if (!w.started) {
        // A kept-alive connection gets the head time from its first byte on.
        w.started = true;
        w.deadline = std::min(w.deadline, Clock::now() + limits_.head_timeout);
      }
      w.connection.buffered.append(chunk, static_cast<std::size_t>(got));
      const Head head = ExamineHead(w.connection.buffered, limits_.max_head_bytes);
      if (head == Head::kTooLarge) {
        Close(w.connection, kTooLargeReply);
        return false;
      }
      // The body, if any, is the worker's to read.
      if (head == Head::kComplete) return true;
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got < 0 && errno == EINTR) continue;
    Close(w.connection, "");  // closed by the client, or broken
    return false;
  }
}

// The total in w.drained runs across calls, and the deadline is never extended, so both the amount
// and the time of draining are bounded.
bool ConnectionGate::Drain(Waiting& w) {
  constexpr std::size_t kMostDrained = 16 * 1024 * 1024;
  char chunk[16 * 1024];
  for (;;) {
    const ssize_t got = recv(w.connection.fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (got > 0) {
      w.drained += static_cast<std::size_t>(got);
      if (w.drained <= kMostDrained) continue;
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    }
    Close(w.connection, "");  // the client is done, or sends too much
    return false;
  }
}

void ConnectionGate::Watch() {
  std::list<Waiting> waiting;
  std::vector<pollfd> fds;
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    AdmitArrivals(waiting);
    // Slot 0 is the eventfd, so the waiting connections start at index 1 in list order. Arrivals
    // must be admitted before this, as the loop below pairs both sequences by position.
    fds.assign(1, pollfd{.fd = wake_fd_, .events = POLLIN, .revents = 0});
    Clock::time_point next_deadline = Clock::now() + std::chrono::seconds(60);
    for (const Waiting& w : waiting) {
      fds.push_back(pollfd{.fd = w.connection.fd, .events = POLLIN, .revents = 0});
      next_deadline = std::min(next_deadline, w.deadline);
    }
    const int ready = poll(fds.data(), fds.size(), MillisecondsUntil(next_deadline));
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) {
      std::uint64_t count = 0;
      // Resets the counter; left nonzero, it would make every later poll() return at once.
      [[maybe_unused]] const ssize_t drained = read(wake_fd_, &count, sizeof(count));
    }
    const Clock::time_point now = Clock::now();
    std::size_t index = 1;
    for (auto it = waiting.begin(); it != waiting.end(); ++index) {
      bool keep = true;
      if (fds[index].revents != 0) keep = it->draining ? Drain(*it) : ReadInto(*it);
      // Tested before the deadline, so a head completed just in time is served rather than timed
      // out.
      if (keep && !it->draining &&
          ExamineHead(it->connection.buffered, limits_.max_head_bytes) == Head::kComplete) {
        Dispatch(std::move(it->connection));
        keep = false;
      } else if (keep && now >= it->deadline) {
        // Only a client that began a request is told 408; idle and draining connections are closed
        // silently.
        Close(it->connection, it->started && !it->draining ? kTimeoutReply : "");
        keep = false;
      }
      it = keep ? std::next(it) : waiting.erase(it);
    }
  }
  for (Waiting& w : waiting) Close(w.connection, "");
}

// When the gate is stopping, the connection stays with the caller, its fd still set, and Work()
// closes it.
void ConnectionGate::Return(GateConnection& connection, Arrival arrival) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    inbox_.emplace_back(std::move(connection), arrival);
    // Moving the struct merely copies the integer, so without this Work() would close a socket the
    // watcher now owns.
    connection.fd = -1;
  }
  Wake();
}

void ConnectionGate::Work() {
  for (;;) {
    GateConnection connection;
    {
      std::unique_lock lock(mutex_);
      ready_cv_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
      // Connections still in ready_ are left for Stop() to close.
      if (stopping_) return;
      connection = std::move(ready_.front());
      ready_.pop_front();
    }
    switch (serve_(connection)) {
      case ServeOutcome::kKeepOpen:
        Return(connection, Arrival::kReturned);
        break;
      case ServeOutcome::kDrainThenClose:
        // Ends our side of the stream so the client sees the answer is finished, while its
        // remaining bytes can still be read.
        shutdown(connection.fd, SHUT_WR);
        Return(connection, Arrival::kDraining);
        break;
      case ServeOutcome::kClose:
        break;
    }
    // Reached with an open fd after kClose, or when Return() declined the connection.
    if (connection.fd >= 0) Close(connection, "");
  }
}

}  // namespace cg::web
