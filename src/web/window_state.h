// What the browser window shows, as the processing thread publishes it. The processing thread
// (the program's main thread) is the only writer; the HTTP threads read copies under the lock
// and never touch the processing state itself. The one thing flowing the other way besides
// posts is the folder dialog's answer, which the waiting main thread takes from here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status_bar.h"
#include "web/file_access.h"

namespace cg::web {

// Geometry of the window's two status-bar panes, in pixels. The browser draws the progress
// bars at these coordinates scaled to the panes' real width.
inline constexpr int kPaneWidth = 480;
inline constexpr int kPaneHeight = 22;
inline constexpr int kPaneCount = 2;

struct MessageBoxEntry {
  std::int64_t seq = 0;  // 1, 2, ... in the order the messages were shown
  std::string text;
};

// A page as written, with the version it was written under.
struct PageSnapshot {
  std::int64_t version = 0;
  std::string html;
  bool help = false;  // the help page (browser Back there means the page's own Back)
};

// Where a run is, for the estimate of the time it has left: products weigh the records of
// their logs.
struct RunProgress {
  std::chrono::steady_clock::time_point started;
  int index = 0;  // the product being made, from 1
  int count = 0;
  std::int64_t done_records = 0;
  std::int64_t current_records = 0;
  std::int64_t total_records = 0;
};

class WindowState {
 public:
  WindowState();

  // ---- written by the processing thread ----
  // Stores the page as the current one under a new version and returns that version. The
  // last few versions stay readable, so a browser that was told version n gets exactly it.
  std::int64_t WritePage(std::string_view html, bool help = false);
  void SetCaption(std::string_view caption);
  // The run in progress, or none.
  void SetRun(std::optional<RunProgress> run);
  void SetPaneText(int pane, std::string_view text);
  void PublishProgress(int id, const ProgressState& state);
  void RemoveProgress(int id);
  // A message box: queued for the window, which shows the pending ones in order. The
  // processing does not wait for them.
  void AddMessage(std::string_view text);
  // The wait cursor: on while the processing thread handles a post.
  void SetBusy(bool busy);
  // The directories whose files the window may fetch (product links).
  void SetDirectories(std::string_view input_dir, std::string_view output_dir);
  // The titles and group names of the job table's logs, which name those files.
  void SetLinkedNames(std::vector<std::string> titles, std::vector<std::string> groups);
  // Opens the folder dialog starting at start_folder; returns its id.
  std::int64_t OpenFolderDialog(std::string_view start_folder);
  // Waits until the window answers the dialog (the chosen path, or nothing for cancel) or the
  // time runs out (taken as cancel), then closes it.
  std::optional<std::string> WaitForFolderAnswer(std::int64_t id,
                                                 std::chrono::steady_clock::duration timeout);

  // ---- read and answered by the HTTP threads ----
  // The page of that version when it is still kept, else the current one.
  PageSnapshot Page(std::int64_t version) const;
  PageSnapshot CurrentPage() const;
  std::int64_t PageVersion() const;
  std::string Caption() const;
  std::string PaneText(int pane) const;
  std::map<int, ProgressState> Progress() const;
  std::vector<MessageBoxEntry> PendingMessages() const;
  // Marks the messages up to seq as seen; false when seq names no message shown yet.
  bool AcknowledgeMessages(std::int64_t seq);
  std::string InputDir() const;
  std::string OutputDir() const;
  LinkedFiles Linked() const;
  // The open folder dialog's id (0 when none is open) and start folder.
  std::int64_t OpenFolderDialogId() const;
  // Answers the open dialog with that id; false when no such dialog is open.
  bool AnswerFolderDialog(std::int64_t id, std::optional<std::string> chosen);
  // The whole state for the window's poll, as JSON.
  std::string StateJson(std::string_view version_text) const;
  // The seconds the run has probably left, judged from the time it took so far and the
  // progress of the running product's bar; nothing while too little is known.
  std::optional<int> SecondsLeft(std::chrono::steady_clock::time_point now) const;

 private:
  std::optional<int> SecondsLeftLocked(std::chrono::steady_clock::time_point now) const;

  static constexpr std::size_t kKeptPages = 16;
  static constexpr std::size_t kKeptMessages = 500;

  mutable std::mutex mutex_;
  std::condition_variable folder_answered_;
  std::deque<PageSnapshot> pages_;  // oldest first; never empty
  std::string caption_ = "CindralGroundHtml";
  std::string panes_[kPaneCount];
  std::map<int, ProgressState> progress_;
  std::deque<MessageBoxEntry> messages_;
  std::int64_t next_message_seq_ = 1;
  std::int64_t acknowledged_seq_ = 0;
  bool busy_ = false;
  std::optional<RunProgress> run_;
  LinkedFiles linked_;
  std::int64_t next_dialog_id_ = 1;
  std::int64_t open_dialog_id_ = 0;
  std::string dialog_start_;
  bool dialog_answered_ = false;
  std::optional<std::string> dialog_answer_;
};

}  // namespace cg::web
