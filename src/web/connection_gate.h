// The door of the window's server. A worker thread is handed a connection only once a whole
// request head has arrived on it: until then one watcher thread holds every connection, so a
// client that opens many connections and trickles its headers (or sends nothing) ties up no
// worker, and the window's own polls and Stop still get through. The watcher closes
// connections that take too long to send a head, caps the connections in total and per client
// (evicting the oldest waiting ones, so a new connection always gets its chance), and takes
// the kept-alive connections back between requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cg::web {

struct GateLimits {
  std::size_t max_connections = 256;             // open connections, waiting and served
  std::size_t max_waiting_per_client = 64;       // waiting for a head, per peer address
  std::chrono::milliseconds head_timeout{5000};  // to complete a head once it has begun
  std::chrono::milliseconds idle_timeout{5000};  // a kept-alive connection with no request
  std::chrono::milliseconds drain_time{2000};    // reading a refused request's rest
  std::size_t max_head_bytes = 16 * 1024;        // request line and headers together
  int workers = 16;
};

// A connection handed to a worker: its socket and the bytes already read from it (a whole
// request head, possibly more).
struct GateConnection {
  int fd = -1;
  std::string peer;      // the client's address
  std::string buffered;  // read, not yet consumed
};

// What becomes of a connection after a worker served a request on it.
enum class ServeOutcome {
  kKeepOpen,  // back to the watcher for the next request, the bytes read past this one kept
  kClose,
  // The answer is out but the client may still be sending what the server did not read (a
  // refused body): the watcher reads and drops it for a moment before closing, so the client
  // sees the answer instead of a reset. No worker waits for that.
  kDrainThenClose,
};

class ConnectionGate {
 public:
  // Serves one request of the connection, starting with its buffered bytes. Runs on the worker
  // threads.
  using Serve = std::function<ServeOutcome(GateConnection& connection)>;

  ConnectionGate(GateLimits limits, Serve serve);
  ~ConnectionGate();
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  // Takes over a newly accepted socket (closing it when the gate is stopped).
  void Add(int fd);
  // Closes every connection and ends the threads.
  void Stop();

  // The number of open connections (waiting and served), for tests.
  std::size_t OpenConnections() const;

 private:
  struct Waiting {
    GateConnection connection;
    std::chrono::steady_clock::time_point since;     // waiting since (accept or last reply)
    std::chrono::steady_clock::time_point deadline;  // closed then
    bool started = false;                            // part of a head has arrived
    bool draining = false;                           // answered; its rest is read and dropped
    std::size_t drained = 0;                         // bytes dropped so far
  };
  enum class Arrival { kNew, kReturned, kDraining };

  void Watch();
  void Work();
  void Wake();
  // Moves arrivals from the inbox to the waiting list, evicting to keep the caps.
  void AdmitArrivals(std::list<Waiting>& waiting);
  // Reads what arrived; true when the connection is to be kept waiting.
  bool ReadInto(Waiting& w);
  // Reads and drops what arrived on a draining connection; true while it is to be kept.
  bool Drain(Waiting& w);
  // Hands the connection back to the watcher.
  void Return(GateConnection& connection, Arrival arrival);
  void Dispatch(GateConnection connection);
  void Close(GateConnection& connection, std::string_view reply);

  const GateLimits limits_;
  const Serve serve_;
  int wake_fd_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable ready_cv_;
  std::vector<std::pair<GateConnection, Arrival>> inbox_;
  std::deque<GateConnection> ready_;
  std::size_t open_ = 0;
  bool stopping_ = false;

  std::thread watcher_;
  std::vector<std::thread> workers_;
};

}  // namespace cg::web
