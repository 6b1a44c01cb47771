// The window's HTTP server: the main window page, the generated pages and their posts, the
// state poll, the folder picker's listings and answers, the page pictures and the product
// files. Its threads only read the WindowState and queue posts; the processing stays on the
// main thread.
//
// Each route is one handler method, listed in Routes(). A new page or route is a method and a
// line there; a new static file of the window is a file in resources/web/ (served under
// /_cg/<name> without code).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <thread>

#include "web/access_guard.h"
#include "web/file_access.h"
#include "web/post_queue.h"
#include "web/window_state.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace cg {
class HeatCorrectionFollower;
}

namespace cg::web {

class ConnectionGate;
class GatedServer;

class WebServer {
 public:
  // resource_dir: the directory holding the page pictures (the program's resources/).
  WebServer(WindowState& state, PostQueue& queue, std::string resource_dir,
            std::string version_text);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds the listening socket (port 0: any free port); false with a reason when it cannot.
  bool Bind(const std::string& address, int port, std::string& error);
  int Port() const { return port_; }
  // The address with the start token, to print and open.
  std::string StartAddress() const;
  // What follows the interpreter's saved corrections besides the heat map's files (the incident
  // package); none by default. Set before Start.
  void SetHeatCorrectionFollower(HeatCorrectionFollower* follower) { follower_ = follower; }
  // Serves on a thread of its own until Stop.
  void Start();
  void Stop();

 private:
  using Handler = void (WebServer::*)(const httplib::Request&, httplib::Response&);
  struct Route {
    const char* method;   // "GET" or "POST"
    const char* pattern;  // regular expression over the decoded path
    Handler handler;
  };
  static std::span<const Route> Routes();
  void InstallRoutes();

  // GET /: the main window.
  void ServeWindow(const httplib::Request& req, httplib::Response& res);
  // GET /_cg/<name>: a file of resources/web/, embedded in the program.
  void ServeWindowFile(const httplib::Request& req, httplib::Response& res);
  // GET /_cg/page?v=N: a generated page, repaired for the browser.
  void ServePage(const httplib::Request& req, httplib::Response& res);
  // POST /_cg/page: a form post of the page, handed to the processing thread.
  void PostPage(const httplib::Request& req, httplib::Response& res);
  // POST /_cg/stop: the status bar's Stop button.
  void PostStop(const httplib::Request& req, httplib::Response& res);
  // POST /_cg/refresh[?force=1]: look at the disk again while idle (the window regained focus,
  // was reloaded, or the user asked).
  void PostRefresh(const httplib::Request& req, httplib::Response& res);
  // GET /_cg/state: what the window shows, polled.
  void ServeState(const httplib::Request& req, httplib::Response& res);
  // POST /_cg/message-ok?seq=N: message boxes up to N seen.
  void AcknowledgeMessages(const httplib::Request& req, httplib::Response& res);
  // GET /_cg/folders?path=P: a folder listing for the open folder dialog.
  void ServeFolders(const httplib::Request& req, httplib::Response& res);
  // GET /_cg/gis-files: the GIS files of the output directory the window may fetch, as JSON.
  void ServeGisFiles(const httplib::Request& req, httplib::Response& res);
  // POST /_cg/folder-answer: the folder dialog's OK or Cancel.
  void AnswerFolderDialog(const httplib::Request& req, httplib::Response& res);
  // GET /_cg/res/<name>.svg: a picture of the generated pages.
  void ServePicture(const httplib::Request& req, httplib::Response& res);
  // GET /_cg/three/<path>: a three.js module of the 3-D viewer, from resources/three/.
  void ServeThreeModule(const httplib::Request& req, httplib::Response& res);
  // GET /_cg/map-data and POST /_cg/map-save: the window's map (map_routes.h).
  void ServeMapData(const httplib::Request& req, httplib::Response& res);
  void PostMapSave(const httplib::Request& req, httplib::Response& res);
  void ServeMapTile(const httplib::Request& req, httplib::Response& res);
  // GET /_cg/ol/<name>: an OpenLayers file of the map, from resources/ol/.
  void ServeOpenLayersFile(const httplib::Request& req, httplib::Response& res);
  // GET /<absolute path>: a product or strip chart file the page links to.
  void ServeProductFile(const httplib::Request& req, httplib::Response& res);
  static void SendResource(httplib::Response& res, const std::string& dir, std::string_view file,
                           const ContentType& type);

  WindowState& state_;
  PostQueue& queue_;
  std::string resource_dir_;
  std::string version_text_;
  std::unique_ptr<GatedServer> server_;
  std::unique_ptr<ConnectionGate> gate_;
  std::unique_ptr<AccessGuard> guard_;
  int port_ = 0;
  HeatCorrectionFollower* follower_ = nullptr;
  std::thread thread_;
};

}  // namespace cg::web
