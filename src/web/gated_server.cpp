#include "web/gated_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>

namespace cg::web {

namespace {

using Clock = std::chrono::steady_clock;

// A request's body must arrive within this time once its head is there, with no pause longer
// than the idle time; a reply must make progress within the write time while it is sent.
constexpr auto kBodyTimeout = std::chrono::seconds(30);
constexpr auto kBodyIdleTimeout = std::chrono::seconds(5);
constexpr auto kWriteTimeout = std::chrono::seconds(30);

constexpr std::string_view kTwoHostsText = "Refused (400): the request names two hosts.\n";

// Set while a worker answers a request that was refused before it was read whole; reset for
// every request.
thread_local bool t_close_after_reply = false;

// The socket of a connection as the HTTP library reads and writes it: the bytes the gate has
// already read come first; reads stop at the request's deadline, however slowly a client
// trickles, or when nothing arrives for the idle time.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::string buffered)
      : fd_(fd), buffered_(std::move(buffered)), deadline_(Clock::now() + kBodyTimeout) {}

  bool is_readable() const override { return offset_ < buffered_.size() || Wait(POLLIN); }
  bool is_writable() const override { return Wait(POLLOUT, kWriteTimeout); }

  ssize_t read(char* ptr, size_t size) override {
    if (offset_ < buffered_.size()) {
      const std::size_t n = std::min(size, buffered_.size() - offset_);
      std::copy_n(buffered_.data() + offset_, n, ptr);
      offset_ += n;
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      if (!Wait(POLLIN)) return -1;
      const ssize_t got = recv(fd_, ptr, size, MSG_DONTWAIT);
      if (got >= 0) return got;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      if (!Wait(POLLOUT, kWriteTimeout)) return -1;
      const ssize_t sent = send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent >= 0) return sent;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(getsockname, ip, port);
  }
  int socket() const override { return fd_; }

  // The bytes read from the socket that no request has consumed.
  std::string TakeUnread() { return buffered_.substr(std::min(offset_, buffered_.size())); }

 private:
  // Waits until the socket is ready for `events`: for a read at most the idle time and never
  // past the request's deadline; for a write at most `limit`.
  bool Wait(short events, std::chrono::milliseconds limit = std::chrono::milliseconds(0)) const {
    const Clock::time_point until = limit.count() > 0
                                        ? Clock::now() + limit
                                        : std::min(deadline_, Clock::now() + kBodyIdleTimeout);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left < 0) return false;
      pollfd fd{.fd = fd_, .events = events, .revents = 0};
      const int ready = poll(&fd, 1, static_cast<int>(left) + 1);
      if (ready > 0) return true;
      if (ready == 0 || errno != EINTR) return ready > 0;
    }
  }

  using NameFunction = int (*)(int, sockaddr*, socklen_t*);
  void Address(NameFunction name, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    ip.clear();
    port = 0;
    if (name(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
      const auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
      port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
      port = ntohs(v6->sin6_port);
    }
    ip = text;
  }

  int fd_;
  std::string buffered_;
  std::size_t offset_ = 0;
  Clock::time_point deadline_;
};

// The library's accept loop hands each new socket straight to the gate (its task queue runs
// the hand-over inline); the gate's workers serve one whole request at a time through it.
class InlineTaskQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

bool NameIs(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' &&
         std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

void SendAll(int fd, std::string_view bytes) {
  ConnectionStream stream(fd, {});
  while (!bytes.empty()) {
    const ssize_t sent = stream.write(bytes.data(), bytes.size());
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

PreparedHead PrepareHead(std::string buffered) {
  PreparedHead prepared;
  const std::size_t end = buffered.find("\r\n\r\n");
  if (end == std::string::npos) {
    prepared.bytes = std::move(buffered);
    return prepared;
  }
  const std::string_view head(buffered.data(), end + 2);  // every line with its CRLF
  std::string kept;
  kept.reserve(buffered.size() + 24);
  int hosts = 0;
  bool framed = false;
  for (std::size_t at = 0; at < head.size();) {
    const std::size_t eol = head.find("\r\n", at);
    const std::string_view line = head.substr(at, eol - at);
    const bool request_line = at == 0;
    at = eol + 2;
    if (!request_line && NameIs(line, "Range")) {
      if (!prepared.range) prepared.range = std::string(Trimmed(line.substr(6)));
      continue;
    }
    if (!request_line && NameIs(line, "Host")) ++hosts;
    if (!request_line && (NameIs(line, "Content-Length") || NameIs(line, "Transfer-Encoding"))) {
      framed = true;
    }
    kept.append(line).append("\r\n");
  }
  if (hosts > 1) prepared.refusal = 400;
  if (!framed) kept.append("Content-Length: 0\r\n");
  kept.append("\r\n").append(std::string_view(buffered).substr(end + 4));
  prepared.bytes = std::move(kept);
  return prepared;
}

GatedServer::GatedServer() {
  // The server takes ownership of the queue it is handed.
  new_task_queue = [] { return new InlineTaskQueue; };
}

void GatedServer::WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

void GatedServer::CloseAfterReply(httplib::Response& res) {
  t_close_after_reply = true;
  res.set_header("Connection", "close");
}

ServeOutcome GatedServer::ServeRequest(GateConnection& connection) {
  t_close_after_reply = false;
  PreparedHead head = PrepareHead(std::move(connection.buffered));
  connection.buffered.clear();
  if (head.refusal != 0) {
    SendAll(connection.fd,
            "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                std::to_string(kTwoHostsText.size()) + "\r\n\r\n" + std::string(kTwoHostsText));
    return ServeOutcome::kDrainThenClose;
  }
  ConnectionStream stream(connection.fd, std::move(head.bytes));
  bool closed = false;
  const bool written =
      process_request(stream, /*close_connection=*/false, closed, [&](httplib::Request& req) {
        // Ranges are answered by the file handler itself, after the access check.
        req.ranges.clear();
        if (head.range) req.set_header("Range", *head.range);
      });
  connection.buffered = stream.TakeUnread();
  if (t_close_after_reply) return ServeOutcome::kDrainThenClose;
  return written && !closed ? ServeOutcome::kKeepOpen : ServeOutcome::kClose;
}

bool GatedServer::process_and_close_socket(socket_t sock) {
  if (gate_ == nullptr) {
    close(sock);
    return false;
  }
  gate_->Add(sock);
  return true;
}

}  // namespace cg::web
