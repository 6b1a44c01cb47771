#include "web/serve.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "app/incident_follower.h"
#include "app/process_html_ctrl.h"
#include "app/settings.h"
#include "platform/home_directory.h"
#include "platform/ini_settings.h"
#include "platform/interrupts.h"
#include "util/files.h"
#include "web/post_queue.h"
#include "web/web_host.h"
#include "web/web_server.h"
#include "web/window_state.h"

extern char** environ;

namespace cg::web {

namespace {

// A browser that goes away mid-reply must not end the program.
void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

std::string AbsolutePath(const std::string& dir) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  return ec ? dir : absolute.lexically_normal().string();
}

bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// A small page, readable only by the user, that sends the browser on to the address with its
// token: the browser is opened on this file, so the token never appears on a command line
// (where every local user could read it in the process list). Removed when the program ends.
class RedirectFile {
 public:
  explicit RedirectFile(const std::string& address) {
    std::string dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
      dir = std::string(runtime) + "/cindral-ground";
    } else if (const std::string home = HomeDirectory(); !home.empty()) {
      dir = home + "/.local/share/cindral-ground/runtime";
    } else {
      return;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    std::string path = dir + "/open-XXXXXX.html";
    const int fd = mkstemps(path.data(), 5);  // created with mode 0600
    if (fd < 0) return;
    const std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"refresh\" content=\"0;url=" +
        address +
        "\">\n"
        "<title>Cindral Ground</title></head>\n"
        "<body><p>Opening <a href=\"" +
        address + "\">Cindral Ground</a> ...</p></body></html>\n";
    const bool written = write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    close(fd);
    if (!written) {
      std::remove(path.c_str());
      return;
    }
    path_ = path;
  }
  ~RedirectFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  RedirectFile(const RedirectFile&) = delete;
  RedirectFile& operator=(const RedirectFile&) = delete;

  // The file's path; empty when it could not be written.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Starts xdg-open on the redirect file (as an argument, never through a shell) without
// waiting.
void OpenBrowser(const RedirectFile& redirect, std::ostream& errors) {
  if (redirect.Path().empty()) {
    errors << "cindral-ground: could not write the page that opens the browser; open the "
              "address above yourself.\n";
    return;
  }
  std::string program = "xdg-open";
  std::string argument = "file://" + redirect.Path();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    errors << "cindral-ground: could not start xdg-open; open the address above yourself.\n";
    return;
  }
  // Reaped on a thread of its own so it leaves no zombie behind.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
}

}  // namespace

int RunServe(const ServeOptions& options, const ProductMakers& makers, std::ostream& out,
             std::ostream& errors) {
  if (!options.input_dir.empty() && !IsDirectory(options.input_dir)) {
    errors << "cindral-ground serve: the input directory " << options.input_dir
           << " does not exist or is not a directory\n";
    return 1;
  }
  if (!options.output_dir.empty() && Exists(options.output_dir) &&
      !IsDirectory(options.output_dir)) {
    errors << "cindral-ground serve: the output directory " << options.output_dir
           << " is not a directory\n";
    return 1;
  }

  WindowState state;
  PostQueue queue;
  WebHost host(state, queue);
  WebServer server(state, queue, ProgramDataDirectory(ProgramDirectory()) + "/resources",
                   std::string(CCindralBaseDoc::VersionText()));
  std::string error;
  if (!server.Bind(options.listen_address, options.port, error)) {
    errors << "cindral-ground serve: " << error << '\n';
    return 1;
  }

  // Application start: the profile, then the processing control (settings, directories, first
  // scan, help page), then the window's first options page.
  IniSettingsStore settings(IniSettingsStore::DefaultPath());
  if (const std::string problem = settings.Problem(); !problem.empty()) errors << problem << '\n';
  CProcessHtmlCtrl ctrl(ProcessHost{.settings = settings,
                                    .pages = host,
                                    .folders = host,
                                    .pump = host,
                                    .messages = host,
                                    .caption = host,
                                    .status_bar = host,
                                    .program_path = ProgramPath()},
                        makers);
  if (!options.input_dir.empty() || !options.output_dir.empty()) {
    // The page links to products by their paths, which the browser resolves against the
    // server's root: they must be absolute.
    if (!options.input_dir.empty()) ctrl.SetInputDir(AbsolutePath(options.input_dir));
    if (!options.output_dir.empty()) ctrl.SetOutputDir(AbsolutePath(options.output_dir));
    ctrl.RescanInputs();
  }
  // The options page's settings make the makers anew; the interpreter's saved corrections are
  // followed by the mission's heat map and incident package.
  ctrl.SetMakersFactory([](const ProductSettings& chosen) { return BuiltInMakers(chosen); });
  IncidentPackageFollower follower(ctrl);
  server.SetHeatCorrectionFollower(&follower);
  // What a killed program left in the output directory goes before the window shows it.
  ctrl.ClearLeftTemporaries();
  host.Attach(&ctrl);
  ctrl.ShowNewOptionsPage();

  // The first interrupt ends the program once a run in progress has stopped; a second quits at
  // once, leaving no partial product file behind.
  CatchInterrupts("\nEnding; interrupt again to quit at once.\n", 130);
  IgnoreBrokenPipes();
  server.Start();
  const std::string address = server.StartAddress();
  out << "Cindral Ground is ready at " << address << '\n'
      << "Input directory:  " << ctrl.InputDir() << '\n'
      << "Output directory: " << ctrl.OutputDir() << '\n'
      << "Press Ctrl+C to end the program." << std::endl;
  std::optional<RedirectFile> redirect;
  if (options.open_browser && HasDisplay()) {
    redirect.emplace(address);
    OpenBrowser(*redirect, errors);
  }

  // An interrupt becomes a quit message (a run in progress stops at its next checkpoint) and
  // cancels an open folder dialog, so the main thread is never left waiting.
  std::atomic<bool> finished{false};
  std::thread watcher([&] {
    using namespace std::chrono_literals;
    while (!finished.load()) {
      if (InterruptRequested()) {
        queue.PushQuit();
        if (const std::int64_t dialog = state.OpenFolderDialogId(); dialog != 0) {
          state.AnswerFolderDialog(dialog, std::nullopt);
        }
      }
      std::this_thread::sleep_for(100ms);
    }
  });

  host.RunMessageLoop();
  finished.store(true);
  watcher.join();
  // Posts still waiting for a page would hold the server's workers.
  queue.Close();
  server.Stop();
  out << "Cindral Ground has ended." << std::endl;
  return 0;
}

}  // namespace cg::web
