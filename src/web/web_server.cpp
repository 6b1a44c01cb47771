#include "web/web_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <limits>

#include "util/files.h"
#include "util/paths.h"
#include "web/connection_gate.h"
#include "web/embedded_files.h"
#include "web/file_access.h"
#include "web/page_repair.h"
#include "web/page_resources.h"

namespace cg::web {

namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// A post waits for its page at most this long (the folder dialog's ten minutes and a little);
// then it is answered with the page showing.
constexpr auto kPostAnswerTimeout = std::chrono::minutes(11);
constexpr std::size_t kMaxRequestBody = 4 * 1024 * 1024;
constexpr std::size_t kFileChunk = 64 * 1024;

std::int64_t ParseInt(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

void SetText(Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

// What a Range header asks of a file of `size` bytes. Only single ranges are answered as
// ranges; several ranges get the whole file (which the standard allows), as does a header that
// is not a byte range at all.
struct RangeAnswer {
  enum class Kind { kWhole, kPart, kUnsatisfiable } kind = Kind::kWhole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

std::optional<std::uint64_t> ParseCount(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

RangeAnswer AnswerRange(std::string_view header, std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return {};
  std::string_view range = header.substr(kUnit.size());
  while (!range.empty() && range.front() == ' ') range.remove_prefix(1);
  while (!range.empty() && range.back() == ' ') range.remove_suffix(1);
  const std::size_t dash = range.find('-');
  if (range.find(',') != std::string_view::npos || dash == std::string_view::npos) return {};
  const std::string_view from = range.substr(0, dash);
  const std::string_view to = range.substr(dash + 1);
  const RangeAnswer unsatisfiable{.kind = RangeAnswer::Kind::kUnsatisfiable};
  if (from.empty()) {  // the last n bytes
    const std::optional<std::uint64_t> n = ParseCount(to);
    if (!n) return {};
    if (*n == 0 || size == 0) return unsatisfiable;
    return {.kind = RangeAnswer::Kind::kPart, .first = size - std::min(*n, size), .last = size - 1};
  }
  const std::optional<std::uint64_t> first = ParseCount(from);
  const std::optional<std::uint64_t> last =
      to.empty() ? std::optional<std::uint64_t>(std::numeric_limits<std::uint64_t>::max())
                 : ParseCount(to);
  if (!first || !last || *last < *first) return {};
  if (*first >= size) return unsatisfiable;
  return {.kind = RangeAnswer::Kind::kPart, .first = *first, .last = std::min(*last, size - 1)};
}

void SendFile(Response& res, const std::string& path, const ContentType& type,
              std::string_view range_header) {
  auto stream = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (!*stream) return SetText(res, 404, "Not found.");
  const std::uint64_t size = FileSize(path);
  if (type.download) res.set_header("Content-Disposition", AttachmentHeader(FileNamePart(path)));
  res.set_header("Accept-Ranges", "bytes");
  const RangeAnswer range = AnswerRange(range_header, size);
  if (range.kind == RangeAnswer::Kind::kUnsatisfiable) {
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return SetText(res, 416, "The requested range is not within the file.");
  }
  std::uint64_t first = 0;
  std::uint64_t length = size;
  if (range.kind == RangeAnswer::Kind::kPart) {
    first = range.first;
    length = range.last - range.first + 1;
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                        std::to_string(range.last) + "/" + std::to_string(size));
  }
  if (length == 0) {
    res.set_content("", type.mime);
    return;
  }
  res.set_content_provider(
      static_cast<std::size_t>(length), type.mime,
      [stream, first](std::size_t offset, std::size_t count, httplib::DataSink& sink) {
        std::string buffer(std::min(count, kFileChunk), '\0');
        stream->clear();
        stream->seekg(static_cast<std::streamoff>(first + offset));
        stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = stream->gcount();
        if (got <= 0) return false;
        return sink.write(buffer.data(), static_cast<std::size_t>(got));
      });
}

std::string_view StatusReason(int status) {
  switch (status) {
    case 400:
      return "the request is malformed";
    case 404:
      return "not found";
    case 408:
      return "the request took too long";
    case 413:
      return "the request is larger than 4 MB";
    case 414:
      return "the address is too long";
    case 416:
      return "the range is not within the file";
    case 431:
      return "the request headers are too large";
    default:
      return "refused";
  }
}

using Clock = std::chrono::steady_clock;

// A request's body must arrive within this time once its head is there, and a reply must make
// progress within it while it is sent.
constexpr auto kBodyTimeout = std::chrono::seconds(30);
constexpr auto kWriteTimeout = std::chrono::seconds(30);

// The socket of a connection as the HTTP library reads and writes it: the bytes the gate has
// already read come first; reads stop at the request's deadline, however slowly a client
// trickles.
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
  // Waits until the socket is ready for `events`; reads wait until the request's deadline.
  bool Wait(short events, std::chrono::milliseconds limit = std::chrono::milliseconds(0)) const {
    const Clock::time_point until = limit.count() > 0 ? Clock::now() + limit : deadline_;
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

}  // namespace

// Set while a worker answers a request the library refused before reading it whole (too
// large, malformed): that connection is closed after the answer.
thread_local bool t_close_after_reply = false;

// Closes a connection whose client may still be sending: the answer is out, and what still
// arrives is read and dropped for a moment, so the client sees the answer instead of a reset.
void LingeringClose(int fd) {
  shutdown(fd, SHUT_WR);
  const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
  char sink[64 * 1024];
  for (std::size_t total = 0; total < 16 * 1024 * 1024;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t got = recv(fd, sink, sizeof(sink), MSG_DONTWAIT);
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
}

class GatedServer final : public httplib::Server {
 public:
  void SetGate(ConnectionGate* gate) { gate_ = gate; }

  // The library listens with a backlog of 5: a burst of connections on a busy machine would
  // have its connects dropped and retried a second later. The gate takes them all at once.
  void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

  // Serves the next request of the connection; true when it stays open.
  bool ServeRequest(GateConnection& connection) {
    ConnectionStream stream(connection.fd, std::move(connection.buffered));
    bool closed = false;
    const bool written =
        process_request(stream, /*close_connection=*/false, closed, [](httplib::Request& req) {
          // Ranges are answered by the file handler itself.
          req.ranges.clear();
        });
    connection.buffered = stream.TakeUnread();
    if (t_close_after_reply) {
      LingeringClose(connection.fd);
      return false;
    }
    return written && !closed;
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    if (gate_ == nullptr) {
      close(sock);
      return false;
    }
    gate_->Add(sock);
    return true;
  }

  ConnectionGate* gate_ = nullptr;
};

WebServer::WebServer(WindowState& state, PostQueue& queue, std::string resource_dir,
                     std::string version_text)
    : state_(state),
      queue_(queue),
      resource_dir_(std::move(resource_dir)),
      version_text_(std::move(version_text)),
      server_(std::make_unique<GatedServer>()) {
  // The server takes ownership of the queue it is handed.
  server_->new_task_queue = [] { return new InlineTaskQueue; };
  server_->set_payload_max_length(kMaxRequestBody);
  // Posts can be held while the processing thread is busy (a folder dialog): enough workers
  // that the window's polls and pictures are still served meanwhile.
  gate_ = std::make_unique<ConnectionGate>(GateLimits{}, [this](GateConnection& connection) {
    return server_->ServeRequest(connection);
  });
  server_->SetGate(gate_.get());
}

WebServer::~WebServer() { Stop(); }

bool WebServer::Bind(const std::string& address, int port, std::string& error) {
  if (port < 0 || port > 65535) {
    error = "the port " + std::to_string(port) + " is not between 0 and 65535";
    return false;
  }
  if (port == 0) {
    port_ = server_->bind_to_any_port(address);
    if (port_ <= 0) {
      error = "cannot listen on " + address + " (is it an address of this machine?)";
      return false;
    }
  } else {
    if (!server_->bind_to_port(address, port)) {
      error = "cannot listen on " + address + " port " + std::to_string(port) +
              " (in use, or not an address of this machine)";
      return false;
    }
    port_ = port;
  }
  server_->WidenBacklog();
  guard_ = std::make_unique<AccessGuard>(address, port_, RandomHex(24), RandomHex(32));
  InstallRoutes();
  return true;
}

std::string WebServer::StartAddress() const { return guard_ ? guard_->StartAddress() : ""; }

void WebServer::Start() {
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void WebServer::Stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  if (gate_) gate_->Stop();
}

std::span<const WebServer::Route> WebServer::Routes() {
  // Matched in this order; the last one takes every other path.
  static constexpr Route kRoutes[] = {
      {"GET", "/", &WebServer::ServeWindow},
      {"GET", "/_cg/page", &WebServer::ServePage},
      {"POST", "/_cg/page", &WebServer::PostPage},
      {"GET", "/_cg/state", &WebServer::ServeState},
      {"POST", "/_cg/stop", &WebServer::PostStop},
      {"POST", "/_cg/refresh", &WebServer::PostRefresh},
      {"POST", "/_cg/message-ok", &WebServer::AcknowledgeMessages},
      {"GET", "/_cg/folders", &WebServer::ServeFolders},
      {"GET", "/_cg/gis-files", &WebServer::ServeGisFiles},
      {"POST", "/_cg/folder-answer", &WebServer::AnswerFolderDialog},
      {"GET", R"(/_cg/res/([A-Za-z0-9_]+\.svg))", &WebServer::ServePicture},
      {"GET", R"(/_cg/three/([A-Za-z0-9_./-]+))", &WebServer::ServeThreeModule},
      {"GET", R"(/_cg/([A-Za-z0-9_][A-Za-z0-9_.-]*))", &WebServer::ServeWindowFile},
      {"GET", R"(/.*)", &WebServer::ServeProductFile},
  };
  return kRoutes;
}

void WebServer::InstallRoutes() {
  httplib::Server& svr = *server_;

  svr.set_pre_routing_handler([this](const Request& req, Response& res) {
    const std::string host = req.get_header_value("Host");
    const std::string cookie = req.get_header_value("Cookie");
    const std::string origin = req.get_header_value("Origin");
    const std::string fetch_site = req.get_header_value("Sec-Fetch-Site");
    const std::string token = req.get_param_value("token");
    const AccessVerdict verdict = guard_->Check(AccessRequest{.method = req.method,
                                                              .path = req.path,
                                                              .host = host,
                                                              .cookie = cookie,
                                                              .origin = origin,
                                                              .fetch_site = fetch_site,
                                                              .token = token});
    switch (verdict) {
      case AccessVerdict::kAllow:
        return HandlerResponse::Unhandled;
      case AccessVerdict::kExchangeToken:
        res.set_header("Set-Cookie", guard_->SessionCookieHeader());
        res.set_redirect("/", 303);
        return HandlerResponse::Handled;
      case AccessVerdict::kForeignHost:
        SetText(res, 403, "Refused: this server answers only requests addressed to it.");
        return HandlerResponse::Handled;
      case AccessVerdict::kNoSession:
        SetText(res, 403,
                "Refused: open the address cindral-ground printed when it started (it carries "
                "the access token).");
        return HandlerResponse::Handled;
      case AccessVerdict::kForeignOrigin:
        SetText(res, 403, "Refused: a post from another site.");
        return HandlerResponse::Handled;
    }
    return HandlerResponse::Handled;
  });

  svr.set_post_routing_handler([](const Request& req, Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "SAMEORIGIN");
    // "same-origin", not "no-referrer": under the latter the browser sends "Origin: null" with
    // the page's own posts, which the origin check would then refuse.
    res.set_header("Referrer-Policy", "same-origin");
    if (!req.path.starts_with(kResourcePrefix)) res.set_header("Cache-Control", "no-store");
  });

  // Errors the library answers by itself (a malformed or oversized request) say what they are,
  // so the window can show them.
  svr.set_error_handler([](const Request&, Response& res) {
    // Refused before its body was read: the rest of it must not be taken for a next request.
    if (res.status == 400 || res.status == 413 || res.status == 414 || res.status == 431) {
      t_close_after_reply = true;
      res.set_header("Connection", "close");
    }
    if (!res.body.empty()) return;
    SetText(res, res.status,
            "Refused (" + std::to_string(res.status) +
                "): " + std::string(StatusReason(res.status)) + ".");
  });

  for (const Route& route : Routes()) {
    const Handler handler = route.handler;
    if (std::string_view(route.method) == "GET") {
      svr.Get(route.pattern,
              [this, handler](const Request& req, Response& res) { (this->*handler)(req, res); });
      continue;
    }
    // Posts read their body themselves: the library's own reading refuses form posts above
    // 8 KB, while a page with hundreds of logs posts more. The cap is the server's payload limit.
    svr.Post(route.pattern, [this, handler](const Request& req, Response& res,
                                            const httplib::ContentReader& read) {
      Request full = req;
      const bool complete = read([&](const char* data, std::size_t length) {
        full.body.append(data, length);
        return full.body.size() <= kMaxRequestBody;
      });
      if (!complete) {
        t_close_after_reply = true;
        return SetText(res, 413, "Refused (413): the request is larger than 4 MB.");
      }
      if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
        httplib::detail::parse_query_text(full.body, full.params);
      }
      (this->*handler)(full, res);
    });
  }
}

void WebServer::ServeWindow(const Request&, Response& res) {
  res.set_header("Content-Security-Policy",
                 "default-src 'self'; frame-ancestors 'none'; object-src 'none'");
  res.set_content(std::string(FindEmbeddedFile("main.html").value_or("")),
                  "text/html; charset=utf-8");
}

void WebServer::ServeWindowFile(const Request& req, Response& res) {
  const std::string name = req.matches[1].str();
  const std::optional<std::string_view> file = FindEmbeddedFile(name);
  if (!file) return SetText(res, 404, "Not found.");
  res.set_content(std::string(*file), std::string(MimeTypeFor(name)));
}

// The generated page of a version (the newest when that one is gone), repaired for the browser.
void WebServer::ServePage(const Request& req, Response& res) {
  const PageSnapshot page = state_.Page(ParseInt(req.get_param_value("v")));
  res.set_header("Content-Security-Policy", "frame-ancestors 'self'");
  // World links open the window's viewer; they are encoded first, so the viewer gets the path
  // percent-encoded after its '#'.
  res.set_content(RewriteWorldLinks(RepairPageForBrowser(page.html)), "text/html; charset=utf-8");
}

// The raw data goes to the processing thread's queue; the answer is the page its handler
// writes first, fetched by its version (so reloading the frame never posts again).
void WebServer::PostPage(const Request& req, Response& res) {
  const std::int64_t id = queue_.PushPost(req.target, req.body);
  const std::optional<std::int64_t> version = queue_.WaitForAnswer(id, kPostAnswerTimeout);
  res.set_redirect("/_cg/page?v=" + std::to_string(version.value_or(state_.PageVersion())), 303);
}

// The status bar's Stop: the page's "Stop Processing" post, without waiting for its page (the
// poll brings it), so it answers at once however busy the processing is.
void WebServer::PostStop(const Request&, Response& res) {
  queue_.PushDetachedPost("/_cg/page", "Stop=Stop+Processing");
  SetText(res, 202, "Stopping.");
}

void WebServer::PostRefresh(const Request& req, Response& res) {
  queue_.PushRefresh(req.get_param_value("force") == "1");
  SetText(res, 202, "Looking at the disk again.");
}

void WebServer::ServeState(const Request&, Response& res) {
  res.set_content(state_.StateJson(version_text_), "application/json");
}

void WebServer::AcknowledgeMessages(const Request& req, Response& res) {
  if (!state_.AcknowledgeMessages(ParseInt(req.get_param_value("seq")))) {
    return SetText(res, 400, "No such message.");
  }
  SetText(res, 200, "OK");
}

// Listings exist only while the folder dialog is open.
void WebServer::ServeFolders(const Request& req, Response& res) {
  if (state_.OpenFolderDialogId() == 0) return SetText(res, 409, "No folder dialog is open.");
  const std::optional<FolderListing> listing = ListSubfolders(req.get_param_value("path"));
  if (!listing) return SetText(res, 404, "Not a folder.");
  res.set_content(FolderListingJson(*listing), "application/json");
}

void WebServer::ServeGisFiles(const Request&, Response& res) {
  const LinkedFiles linked = state_.Linked();
  res.set_content(GisFilesJson(linked, ListGisFiles(linked)), "application/json");
}

void WebServer::AnswerFolderDialog(const Request& req, Response& res) {
  const std::int64_t id = ParseInt(req.get_param_value("id"));
  std::optional<std::string> chosen;
  if (req.get_param_value("choice") == "ok") {
    const std::optional<FolderListing> folder = ListSubfolders(req.get_param_value("path"));
    if (!folder) return SetText(res, 400, "Not a folder.");
    chosen = folder->path;
  }
  if (!state_.AnswerFolderDialog(id, std::move(chosen))) {
    return SetText(res, 409, "That folder dialog is not open.");
  }
  SetText(res, 200, "OK");
}

void WebServer::ServePicture(const Request& req, Response& res) {
  const std::optional<std::string_view> file = PageResourceFile(req.matches[1].str());
  const std::string path = resource_dir_ + "/" + std::string(file.value_or(""));
  if (!file || !IsRegularFile(path)) return SetText(res, 404, "Not found.");
  res.set_header("Cache-Control", "max-age=3600");
  SendFile(res, path, ContentType{.mime = "image/svg+xml", .download = false}, "");
}

void WebServer::ServeThreeModule(const Request& req, Response& res) {
  const std::optional<std::string_view> file = ThreeModuleFile(req.matches[1].str());
  const std::string path = resource_dir_ + "/three/" + std::string(file.value_or(""));
  if (!file || !IsRegularFile(path)) return SetText(res, 404, "Not found.");
  SendFile(res, path, ContentType{.mime = "text/javascript; charset=utf-8", .download = false}, "");
}

void WebServer::ServeProductFile(const Request& req, Response& res) {
  const std::optional<std::string> file = ProductFileFor(req.path, state_.Linked());
  if (!file) return SetText(res, 404, "Not found.");
  SendFile(res, *file, ContentTypeFor(*file), req.get_header_value("Range"));
}

}  // namespace cg::web
