#include "web/web_server.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "util/paths.h"
#include "web/connection_gate.h"
#include "web/embedded_files.h"
#include "web/file_access.h"
#include "web/gated_server.h"
#include "web/map_routes.h"
#include "web/page_repair.h"
#include "web/page_resources.h"
#include "web/replies.h"

namespace cg::web {

namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// A post waits for its page at most this long (the folder dialog's ten minutes and a little);
// then it is answered with the page showing.
constexpr auto kPostAnswerTimeout = std::chrono::minutes(11);
constexpr std::size_t kMaxRequestBody = 4 * 1024 * 1024;

std::int64_t ParseInt(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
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

// Who may talk to the server, decided before anything else of the request is looked at.
HandlerResponse Admit(const AccessGuard& guard, const Request& req, Response& res) {
  const std::string host = req.get_header_value("Host");
  const std::string cookie = req.get_header_value("Cookie");
  const std::string origin = req.get_header_value("Origin");
  const std::string fetch_site = req.get_header_value("Sec-Fetch-Site");
  const std::string token = req.get_param_value("token");
  const AccessVerdict verdict = guard.Check(AccessRequest{.method = req.method,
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
      res.set_header("Set-Cookie", guard.SessionCookieHeader());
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
}

}  // namespace

WebServer::WebServer(WindowState& state, PostQueue& queue, std::string resource_dir,
                     std::string version_text)
    : state_(state),
      queue_(queue),
      resource_dir_(std::move(resource_dir)),
      version_text_(std::move(version_text)),
      server_(std::make_unique<GatedServer>()) {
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
      {"GET", "/_cg/map-data", &WebServer::ServeMapData},
      {"POST", "/_cg/map-save", &WebServer::PostMapSave},
      {"GET", R"(/_cg/map-tile/(\d{1,2})/(\d{1,8})/(\d{1,8})\.png)", &WebServer::ServeMapTile},
      {"GET", R"(/_cg/ol/([A-Za-z0-9_.-]+))", &WebServer::ServeOpenLayersFile},
      {"GET", R"(/_cg/([A-Za-z0-9_][A-Za-z0-9_.-]*))", &WebServer::ServeWindowFile},
      {"GET", R"(/.*)", &WebServer::ServeProductFile},
  };
  return kRoutes;
}

void WebServer::InstallRoutes() {
  httplib::Server& svr = *server_;

  svr.set_pre_routing_handler(
      [this](const Request& req, Response& res) { return Admit(*guard_, req, res); });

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
      GatedServer::CloseAfterReply(res);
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
        GatedServer::CloseAfterReply(res);
        // The library refuses a stated length over the limit without reading any of it.
        const std::int64_t stated = ParseInt(req.get_header_value("Content-Length"));
        if (full.body.size() > kMaxRequestBody ||
            stated > static_cast<std::int64_t>(kMaxRequestBody)) {
          return SetText(res, 413, "Refused (413): the request is larger than 4 MB.");
        }
        return SetText(res, 408, "Refused (408): the request's body stopped short of its length.");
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
  res.set_content(AddMapLinks(RewriteWorldLinks(RepairPageForBrowser(page.html)), state_.Linked()),
                  "text/html; charset=utf-8");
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

// Sends a file of the program's own resources, named by a fixed table.
void WebServer::SendResource(Response& res, const std::string& dir, std::string_view file,
                             const ContentType& type) {
  std::string error;
  std::optional<BeneathFile> opened = OpenBeneath(dir, file, error);
  if (!opened || !opened->regular) return SetText(res, 404, "Not found.");
  SendFile(res, std::move(opened->fd), opened->bytes, FileNamePart(file), type, "");
}

void WebServer::ServePicture(const Request& req, Response& res) {
  const std::optional<std::string_view> file = PageResourceFile(req.matches[1].str());
  if (!file) return SetText(res, 404, "Not found.");
  res.set_header("Cache-Control", "max-age=3600");
  SendResource(res, resource_dir_, *file, ContentType{.mime = "image/svg+xml", .download = false});
}

void WebServer::ServeThreeModule(const Request& req, Response& res) {
  const std::optional<std::string_view> file = ThreeModuleFile(req.matches[1].str());
  if (!file) return SetText(res, 404, "Not found.");
  SendResource(res, resource_dir_ + "/three", *file,
               ContentType{.mime = "text/javascript; charset=utf-8", .download = false});
}

void WebServer::ServeMapData(const Request& req, Response& res) {
  web::ServeMapData(state_, resource_dir_, req, res);
}

void WebServer::ServeMapTile(const Request& req, Response& res) {
  web::ServeMapTile(state_, req, res);
}

void WebServer::PostMapSave(const Request& req, Response& res) {
  SaveMapCorrections(state_, queue_, follower_, req, res);
}

void WebServer::ServeOpenLayersFile(const Request& req, Response& res) {
  const std::optional<std::string_view> file = OpenLayersFile(req.matches[1].str());
  if (!file) return SetText(res, 404, "Not found.");
  const bool css = file->ends_with(".css");
  SendResource(
      res, resource_dir_ + "/ol", *file,
      ContentType{.mime = css ? "text/css; charset=utf-8" : "text/javascript; charset=utf-8",
                  .download = false});
}

void WebServer::ServeProductFile(const Request& req, Response& res) {
  std::optional<ProductFile> file = OpenProductFile(req.path, state_.Linked());
  if (!file) return SetText(res, 404, "Not found.");
  SendFile(res, std::move(file->fd), file->bytes, FileNamePart(file->path),
           ContentTypeFor(file->path), req.get_header_value("Range"));
}

}  // namespace cg::web
