/*
 * Runs the window's side of the processing thread: queued messages are taken one at a time, form
 * posts go to the control's navigation hook, and whatever the control shows is published to the
 * shared window state. While the hook runs, the control can write pages or pump another message,
 * so Handle can be entered again inside itself. The stack of posts in progress records which of
 * them still wait for an answer. Until a control is attached, a post reaches no hook and is
 * answered with the current page version.
 */
#include "web/web_host.h"

#include <iostream>

#include "app/process_html_ctrl.h"
#include "platform/text_surface.h"
#include "util/paths.h"

namespace cg::web {

WebHost::WebHost(WindowState& state, PostQueue& queue) : state_(state), queue_(queue) {
  panes_[0] = std::string(kIdleMessage);
  state_.SetPaneText(0, panes_[0]);
  state_.SetPaneText(1, "");
}

void WebHost::Attach(CProcessHtmlCtrl* ctrl) {
  ctrl_ = ctrl;
  PublishDirectories();
}

void WebHost::PublishDirectories() {
  if (ctrl_ == nullptr) return;
  state_.SetDirectories(ctrl_->InputDir(), ctrl_->OutputDir());
  std::vector<std::string> titles;
  std::vector<std::string> groups;
  // Both lists get one entry per job in the same order, so equal indexes describe the same log.
  for (const LogJob& job : ctrl_->Jobs()) {
    titles.push_back(FileTitle(job.FileName));
    groups.push_back(GroupName(job.FileName));
  }
  state_.SetLinkedNames(std::move(titles), std::move(groups));
}

void WebHost::RunMessageLoop() {
  using namespace std::chrono_literals;
  while (!quit_requested_) {
    // A quit taken by the nested pump ends this loop too, since both paths set the same flag
    // through Handle.
    if (const std::optional<UiMessage> message = queue_.WaitTake(200ms)) Handle(*message);
  }
}

void WebHost::WritePage(std::string_view html) {
  // Browse changes a directory just before its new page is written.
  PublishDirectories();
  PublishRun();
  const bool help = ctrl_ != nullptr && html == ctrl_->HelpPage();
  const std::int64_t version = state_.WritePage(html, help);
  // One page answers every post still waiting, outer ones included. If a post's first page is
  // version 7 and its next is 8, it is answered with 7 and the flag keeps 8 from answering it
  // again.
  for (HandledPost& post : handling_) {
    if (post.answered) continue;
    queue_.Answer(post.id, version);
    post.answered = true;
  }
}

std::optional<std::string> WebHost::ChooseFolder(std::string_view start_folder) {
  // A folder's path is shown without its trailing separator (the root stays "/").
  const std::string start = WithoutTrailingSeparator(start_folder);
  const std::int64_t id = state_.OpenFolderDialog(start);
  // The window must not count as busy while it waits for the user's choice; the state is restored
  // from the stack afterwards.
  state_.SetBusy(false);
  std::optional<std::string> chosen = state_.WaitForFolderAnswer(id, folder_timeout_);
  state_.SetBusy(!handling_.empty());
  return chosen;
}

void WebHost::PublishRun() {
  if (ctrl_ == nullptr || !ctrl_->Busy()) {
    state_.SetRun(std::nullopt);
    return;
  }
  // The run loop writes its page before each product: the position is that product's.
  const CProcessHtmlCtrl::RunPosition p = ctrl_->Position();
  // The clock restarts at each page written with index 0 or 1, and later products keep that start
  // time.
  if (p.index <= 1) run_started_ = std::chrono::steady_clock::now();
  state_.SetRun(RunProgress{.started = run_started_,
                            .index = p.index,
                            .count = p.count,
                            .done_records = p.done_records,
                            .current_records = p.current_records,
                            .total_records = p.total_records});
}

void WebHost::PumpOneMessage() {
  if (const std::optional<UiMessage> message = queue_.TryTake()) Handle(*message);
}

void WebHost::Handle(const UiMessage& message) {
  if (message.kind == UiMessage::Kind::kQuit) {
    quit_requested_ = true;
    // A run in progress ends at its next checkpoint; the loop then leaves.
    if (ctrl_ != nullptr && ctrl_->Busy()) ctrl_->StopProcessing();
    return;
  }
  if (message.kind == UiMessage::Kind::kRefresh) {
    if (ctrl_ != nullptr && !quit_requested_) ctrl_->RefreshFromDisk(message.force);
    return;
  }
  if (message.kind == UiMessage::Kind::kWork) {
    // Work is not put on the stack, so a page it writes does not answer it; the answer follows
    // once it has returned.
    if (message.work) message.work();
    queue_.Answer(message.id, state_.PageVersion());
    return;
  }
  // Pushed before the hook runs, so that WritePage can find and answer it.
  handling_.push_back(HandledPost{.id = message.id, .answered = false});
  state_.SetBusy(true);
  if (ctrl_ != nullptr && !quit_requested_) {
    ctrl_->BeforeNavigate(message.url, "", message.body, "");
  }
  // Nested calls pop what they push, so the last entry is this call's own again. It is copied
  // because the pop destroys it.
  const HandledPost post = handling_.back();
  handling_.pop_back();
  // A post that wrote no page is answered with the page showing now.
  if (!post.answered) queue_.Answer(post.id, state_.PageVersion());
  // After a nested post the outer one remains, so the window stays busy.
  state_.SetBusy(!handling_.empty());
}

void WebHost::ShowMessage(std::string_view text) {
  // Also on the terminal, for whoever started the server.
  std::cerr << "cindral-ground: " << text << '\n';
  state_.AddMessage(text);
}

void WebHost::SetCaption(std::string_view text) { state_.SetCaption(text); }

std::string WebHost::PaneText(int pane) const {
  if (pane < 0 || pane >= kPaneCount) return {};
  return panes_[pane];
}

void WebHost::SetPaneText(int pane, std::string_view text) {
  if (pane < 0 || pane >= kPaneCount) return;
  panes_[pane] = std::string(text);
  state_.SetPaneText(pane, text);
}

PaneRect WebHost::PaneRectangle(int pane) const {
  return PaneRect{
      .left = pane * kPaneWidth, .top = 0, .right = (pane + 1) * kPaneWidth, .bottom = kPaneHeight};
}

int WebHost::TextWidth(std::string_view text) const { return StatusBarTextWidth(text); }

void WebHost::PublishProgress(int id, const ProgressState& state) {
  state_.PublishProgress(id, state);
}

void WebHost::RemoveProgress(int id) { state_.RemoveProgress(id); }

}  // namespace cg::web
