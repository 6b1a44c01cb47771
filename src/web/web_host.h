// The main window as the processing thread sees it: the browser host that pages are written
// into, the message pump that lets one queued form post through per step, the message boxes,
// the caption, the status bar and the folder dialog. Everything it shows goes into the
// WindowState the HTTP threads serve; everything the user does arrives through the PostQueue.
// All its operations run on the processing thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/folder_dialog.h"
#include "app/page_host.h"
#include "platform/caption_sink.h"
#include "platform/message_pump.h"
#include "platform/message_sink.h"
#include "platform/status_bar.h"
#include "web/post_queue.h"
#include "web/window_state.h"

namespace cg {
class CProcessHtmlCtrl;
}

namespace cg::web {

// A folder dialog nobody answers counts as cancelled after this long.
inline constexpr std::chrono::minutes kFolderDialogTimeout{10};

class WebHost final : public PageHost,
                      public FolderDialog,
                      public MessagePump,
                      public MessageSink,
                      public CaptionSink,
                      public StatusBar {
 public:
  WebHost(WindowState& state, PostQueue& queue);

  // The processing control whose navigation hook receives the posts; set once it exists.
  void Attach(CProcessHtmlCtrl* ctrl);
  // Publishes the control's directories (the product links the window may fetch).
  void PublishDirectories();

  // The main loop: handles queued posts one at a time until a quit message arrives.
  void RunMessageLoop();
  bool QuitRequested() const { return quit_requested_; }

  // PageHost
  void PrepareNewPage() override {}
  void WritePage(std::string_view html) override;
  // FolderDialog: opens the window's folder picker and waits for its answer.
  std::optional<std::string> ChooseFolder(std::string_view start_folder) override;
  // MessagePump: handles at most one queued message.
  void PumpOneMessage() override;
  // MessageSink: queues a message box for the window and goes on.
  void ShowMessage(std::string_view text) override;
  // CaptionSink
  void SetCaption(std::string_view text) override;
  // StatusBar: two panes of kPaneWidth x kPaneHeight pixels side by side.
  std::string PaneText(int pane) const override;
  void SetPaneText(int pane, std::string_view text) override;
  PaneRect PaneRectangle(int pane) const override;
  int TextWidth(std::string_view text) const override;
  void PublishProgress(int id, const ProgressState& state) override;
  void RemoveProgress(int id) override;

  // How long the folder dialog waits before it counts as cancelled (tests shorten it).
  void SetFolderDialogTimeout(std::chrono::steady_clock::duration timeout) {
    folder_timeout_ = timeout;
  }

 private:
  void Handle(const UiMessage& message);
  // The run's position for the window's estimate of the time left.
  void PublishRun();

  struct HandledPost {
    std::int64_t id = 0;
    bool answered = false;
  };

  WindowState& state_;
  PostQueue& queue_;
  CProcessHtmlCtrl* ctrl_ = nullptr;
  bool quit_requested_ = false;
  std::string panes_[kPaneCount];
  // The posts being handled, outermost first: a post handled inside a running product (through
  // the pump) nests inside the one that started the run.
  std::vector<HandledPost> handling_;
  std::chrono::steady_clock::duration folder_timeout_ = kFolderDialogTimeout;
  std::chrono::steady_clock::time_point run_started_;
};

}  // namespace cg::web
