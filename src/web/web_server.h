// The window's HTTP server: the main window page, the generated pages and their posts, the
// state poll, the folder picker's listings and answers, the page pictures and the product
// files. Its threads only read the WindowState and queue posts; the processing stays on the
// main thread.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "web/access_guard.h"
#include "web/post_queue.h"
#include "web/window_state.h"

namespace httplib {
class Server;
}

namespace cg::web {

class WebServer {
 public:
  // resource_dir: the directory holding the page pictures (the program's resources/).
  WebServer(WindowState& state, PostQueue& queue, std::string resource_dir,
            std::string version_text);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds the listening socket (port 0: any free port); false with a reason when it cannot.
  bool Bind(const std::string& address, int port, std::string* error);
  int Port() const { return port_; }
  // The address with the start token, to print and open.
  std::string StartAddress() const;
  // Serves on a thread of its own until Stop.
  void Start();
  void Stop();

 private:
  void InstallRoutes();

  WindowState& state_;
  PostQueue& queue_;
  std::string resource_dir_;
  std::string version_text_;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<AccessGuard> guard_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace cg::web
