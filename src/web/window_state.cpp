#include "web/window_state.h"

#include <algorithm>

#include "app/folder_dialog.h"
#include "web/json_text.h"

namespace cg::web {

WindowState::WindowState() {
  // The browser starts on an empty document, as the hosted control does on "about:blank".
  pages_.push_back(PageSnapshot{.version = 1, .html = ""});
  panes_[0] = std::string(kIdleMessage);
}

std::int64_t WindowState::WritePage(std::string_view html) {
  const std::lock_guard lock(mutex_);
  const std::int64_t version = pages_.back().version + 1;
  pages_.push_back(PageSnapshot{.version = version, .html = std::string(html)});
  while (pages_.size() > kKeptPages) pages_.pop_front();
  return version;
}

void WindowState::SetCaption(std::string_view caption) {
  const std::lock_guard lock(mutex_);
  caption_ = std::string(caption);
}

void WindowState::SetPaneText(int pane, std::string_view text) {
  if (pane < 0 || pane >= kPaneCount) return;
  const std::lock_guard lock(mutex_);
  panes_[pane] = std::string(text);
}

void WindowState::PublishProgress(int id, const ProgressState& state) {
  const std::lock_guard lock(mutex_);
  progress_[id] = state;
}

void WindowState::RemoveProgress(int id) {
  const std::lock_guard lock(mutex_);
  progress_.erase(id);
}

void WindowState::AddMessage(std::string_view text) {
  const std::lock_guard lock(mutex_);
  messages_.push_back(MessageBoxEntry{.seq = next_message_seq_++, .text = std::string(text)});
  while (messages_.size() > kKeptMessages) messages_.pop_front();
}

void WindowState::SetBusy(bool busy) {
  const std::lock_guard lock(mutex_);
  busy_ = busy;
}

void WindowState::SetDirectories(std::string_view input_dir, std::string_view output_dir) {
  const std::lock_guard lock(mutex_);
  linked_.input_dir = std::string(input_dir);
  linked_.output_dir = std::string(output_dir);
}

void WindowState::SetLinkedNames(std::vector<std::string> titles, std::vector<std::string> groups) {
  const std::lock_guard lock(mutex_);
  linked_.titles = std::move(titles);
  linked_.groups = std::move(groups);
}

LinkedFiles WindowState::Linked() const {
  const std::lock_guard lock(mutex_);
  return linked_;
}

std::int64_t WindowState::OpenFolderDialog(std::string_view start_folder) {
  const std::lock_guard lock(mutex_);
  open_dialog_id_ = next_dialog_id_++;
  dialog_start_ = std::string(start_folder);
  dialog_answered_ = false;
  dialog_answer_.reset();
  return open_dialog_id_;
}

std::optional<std::string> WindowState::WaitForFolderAnswer(
    std::int64_t id, std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mutex_);
  folder_answered_.wait_for(lock, timeout,
                            [&] { return open_dialog_id_ != id || dialog_answered_; });
  std::optional<std::string> answer;
  if (open_dialog_id_ == id && dialog_answered_) answer = std::move(dialog_answer_);
  if (open_dialog_id_ == id) {
    open_dialog_id_ = 0;
    dialog_answered_ = false;
    dialog_answer_.reset();
  }
  return answer;
}

PageSnapshot WindowState::Page(std::int64_t version) const {
  const std::lock_guard lock(mutex_);
  const auto it = std::find_if(pages_.begin(), pages_.end(),
                               [version](const PageSnapshot& p) { return p.version == version; });
  return it != pages_.end() ? *it : pages_.back();
}

PageSnapshot WindowState::CurrentPage() const {
  const std::lock_guard lock(mutex_);
  return pages_.back();
}

std::int64_t WindowState::PageVersion() const {
  const std::lock_guard lock(mutex_);
  return pages_.back().version;
}

std::string WindowState::Caption() const {
  const std::lock_guard lock(mutex_);
  return caption_;
}

std::string WindowState::PaneText(int pane) const {
  if (pane < 0 || pane >= kPaneCount) return {};
  const std::lock_guard lock(mutex_);
  return panes_[pane];
}

std::map<int, ProgressState> WindowState::Progress() const {
  const std::lock_guard lock(mutex_);
  return progress_;
}

std::vector<MessageBoxEntry> WindowState::PendingMessages() const {
  const std::lock_guard lock(mutex_);
  std::vector<MessageBoxEntry> pending;
  for (const MessageBoxEntry& m : messages_) {
    if (m.seq > acknowledged_seq_) pending.push_back(m);
  }
  return pending;
}

bool WindowState::AcknowledgeMessages(std::int64_t seq) {
  const std::lock_guard lock(mutex_);
  if (seq <= 0 || seq >= next_message_seq_) return false;
  acknowledged_seq_ = std::max(acknowledged_seq_, seq);
  return true;
}

std::string WindowState::InputDir() const {
  const std::lock_guard lock(mutex_);
  return linked_.input_dir;
}

std::string WindowState::OutputDir() const {
  const std::lock_guard lock(mutex_);
  return linked_.output_dir;
}

std::int64_t WindowState::OpenFolderDialogId() const {
  const std::lock_guard lock(mutex_);
  return open_dialog_id_;
}

bool WindowState::AnswerFolderDialog(std::int64_t id, std::optional<std::string> chosen) {
  {
    const std::lock_guard lock(mutex_);
    if (id == 0 || id != open_dialog_id_ || dialog_answered_) return false;
    dialog_answered_ = true;
    dialog_answer_ = std::move(chosen);
  }
  folder_answered_.notify_all();
  return true;
}

std::string WindowState::StateJson(std::string_view version_text) const {
  const std::lock_guard lock(mutex_);
  std::string json = "{";
  json += "\"program\":\"CindralGroundHtml\",\"version\":" + JsonString(version_text);
  json += ",\"caption\":" + JsonString(caption_);
  json += ",\"page_version\":" + std::to_string(pages_.back().version);
  json += std::string(",\"busy\":") + (busy_ ? "true" : "false");
  json += ",\"pane_width\":" + std::to_string(kPaneWidth);
  json += ",\"pane_height\":" + std::to_string(kPaneHeight);
  json += ",\"panes\":[";
  for (int pane = 0; pane < kPaneCount; ++pane) {
    if (pane > 0) json += ',';
    json += JsonString(panes_[pane]);
  }
  json += "],\"progress\":[";
  bool first = true;
  for (const auto& [id, bar] : progress_) {
    if (!first) json += ',';
    first = false;
    json += "{\"id\":" + std::to_string(id) + ",\"pane\":" + std::to_string(bar.pane) +
            ",\"visible\":" + (bar.visible ? "true" : "false") +
            ",\"smooth\":" + (bar.smooth ? "true" : "false") +
            ",\"label\":" + JsonString(bar.label) + ",\"left\":" + std::to_string(bar.rect.left) +
            ",\"top\":" + std::to_string(bar.rect.top) +
            ",\"right\":" + std::to_string(bar.rect.right) +
            ",\"bottom\":" + std::to_string(bar.rect.bottom) +
            ",\"lower\":" + std::to_string(bar.lower) + ",\"upper\":" + std::to_string(bar.upper) +
            ",\"pos\":" + std::to_string(bar.pos) + "}";
  }
  json += "],\"messages\":[";
  first = true;
  for (const MessageBoxEntry& m : messages_) {
    if (!first) json += ',';
    first = false;
    json += "{\"seq\":" + std::to_string(m.seq) + ",\"text\":" + JsonString(m.text) + "}";
  }
  json += "],\"acknowledged\":" + std::to_string(acknowledged_seq_);
  json += ",\"folder_dialog\":";
  if (open_dialog_id_ != 0 && !dialog_answered_) {
    json += "{\"id\":" + std::to_string(open_dialog_id_) +
            ",\"title\":\"Current Selection\",\"start\":" + JsonString(dialog_start_) +
            ",\"status\":" + JsonString(ShortenedSelection(dialog_start_)) + "}";
  } else {
    json += "null";
  }
  json += "}";
  return json;
}

}  // namespace cg::web
