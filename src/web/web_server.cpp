#include "web/web_server.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>

#include "util/files.h"
#include "util/paths.h"
#include "web/embedded_files.h"
#include "web/file_access.h"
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

void SendFile(Response& res, const std::string& path, const ContentType& type) {
  auto stream = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (!*stream) return SetText(res, 404, "Not found.");
  const std::uint64_t size = FileSize(path);
  if (type.download) res.set_header("Content-Disposition", AttachmentHeader(FileNamePart(path)));
  res.set_content_provider(
      static_cast<std::size_t>(size), type.mime,
      [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        std::string buffer(std::min(length, kFileChunk), '\0');
        stream->clear();
        stream->seekg(static_cast<std::streamoff>(offset));
        stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = stream->gcount();
        if (got <= 0) return false;
        return sink.write(buffer.data(), static_cast<std::size_t>(got));
      });
}

}  // namespace

WebServer::WebServer(WindowState& state, PostQueue& queue, std::string resource_dir,
                     std::string version_text)
    : state_(state),
      queue_(queue),
      resource_dir_(std::move(resource_dir)),
      version_text_(std::move(version_text)),
      server_(std::make_unique<httplib::Server>()) {
  // Posts can be held while the processing thread is busy (a folder dialog): enough threads
  // that the window's polls and pictures are still served meanwhile. The server takes
  // ownership of the pool it is handed.
  server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
  server_->set_payload_max_length(kMaxRequestBody);
  server_->set_keep_alive_timeout(2);
}

WebServer::~WebServer() { Stop(); }

bool WebServer::Bind(const std::string& address, int port, std::string* error) {
  if (port < 0 || port > 65535) {
    if (error) *error = "the port " + std::to_string(port) + " is not between 0 and 65535";
    return false;
  }
  if (port == 0) {
    port_ = server_->bind_to_any_port(address);
    if (port_ <= 0) {
      if (error) *error = "cannot listen on " + address + " (is it an address of this machine?)";
      return false;
    }
  } else {
    if (!server_->bind_to_port(address, port)) {
      if (error) {
        *error = "cannot listen on " + address + " port " + std::to_string(port) +
                 " (in use, or not an address of this machine)";
      }
      return false;
    }
    port_ = port;
  }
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
}

std::span<const WebServer::Route> WebServer::Routes() {
  // Matched in this order; the last one takes every other path.
  static constexpr Route kRoutes[] = {
      {"GET", "/", &WebServer::ServeWindow},
      {"GET", "/_cg/page", &WebServer::ServePage},
      {"POST", "/_cg/page", &WebServer::PostPage},
      {"GET", "/_cg/state", &WebServer::ServeState},
      {"POST", "/_cg/message-ok", &WebServer::AcknowledgeMessages},
      {"GET", "/_cg/folders", &WebServer::ServeFolders},
      {"POST", "/_cg/folder-answer", &WebServer::AnswerFolderDialog},
      {"GET", R"(/_cg/res/([A-Za-z0-9_]+\.svg))", &WebServer::ServePicture},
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

  for (const Route& route : Routes()) {
    const Handler handler = route.handler;
    auto call = [this, handler](const Request& req, Response& res) { (this->*handler)(req, res); };
    if (std::string_view(route.method) == "GET") {
      svr.Get(route.pattern, call);
    } else {
      svr.Post(route.pattern, call);
    }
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

// The generated page of a version (the newest when that one is gone), its pictures' URLs made
// this server's.
void WebServer::ServePage(const Request& req, Response& res) {
  const PageSnapshot page = state_.Page(ParseInt(req.get_param_value("v")));
  res.set_header("Content-Security-Policy", "frame-ancestors 'self'");
  res.set_content(RewriteResourceUrls(page.html), "text/html; charset=utf-8");
}

// The raw data goes to the processing thread's queue; the answer is the page its handler
// writes first, fetched by its version (so reloading the frame never posts again).
void WebServer::PostPage(const Request& req, Response& res) {
  const std::int64_t id = queue_.PushPost(req.target, req.body);
  const std::optional<std::int64_t> version = queue_.WaitForAnswer(id, kPostAnswerTimeout);
  res.set_redirect("/_cg/page?v=" + std::to_string(version.value_or(state_.PageVersion())), 303);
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
  SendFile(res, path, ContentType{.mime = "image/svg+xml", .download = false});
}

void WebServer::ServeProductFile(const Request& req, Response& res) {
  const std::optional<std::string> file =
      ProductFileFor(req.path, state_.InputDir(), state_.OutputDir());
  if (!file) return SetText(res, 404, "Not found.");
  SendFile(res, *file, ContentTypeFor(*file));
}

}  // namespace cg::web
