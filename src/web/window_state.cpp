/*
 * Holds what the window shows behind one mutex: setters replace or append a value, getters hand
 * out copies, and StateJson renders everything in one locked pass so that a poll describes a
 * single moment. Pages and messages are bounded queues numbered by growing counters, by which a
 * reader names what it wants or has seen. The folder dialog is a handshake: OpenFolderDialog
 * issues an id, AnswerFolderDialog stores the reply and signals, and WaitForFolderAnswer takes the
 * reply and closes the dialog. The mutex is not recursive, so code already holding it must get the
 * time estimate from SecondsLeftLocked, not SecondsLeft.
 */
#include "web/window_state.h"

#include <algorithm>

#include "app/folder_dialog.h"
#include "util/json_writer.h"

namespace cg::web {

// The current page is read as pages_.back() without a check, so the queue must hold a page from
// the start. The first WritePage then returns version 2.
WindowState::WindowState() {
  // The browser starts on an empty document, as the hosted control does on "about:blank".
  pages_.push_back(PageSnapshot{.version = 1, .html = ""});
  panes_[0] = std::string(kIdleMessage);
}

std::int64_t WindowState::WritePage(std::string_view html, bool help) {
  const std::lock_guard lock(mutex_);
  // Counted from the newest page rather than the queue's size, so numbers stay unique after old
  // pages are dropped. With 16 kept, writing version 17 drops version 1.
  const std::int64_t version = pages_.back().version + 1;
  pages_.push_back(PageSnapshot{.version = version, .html = std::string(html), .help = help});
  while (pages_.size() > kKeptPages) pages_.pop_front();
  return version;
}

void WindowState::SetCaption(std::string_view caption) {
  const std::lock_guard lock(mutex_);
  caption_ = std::string(caption);
}

void WindowState::SetRun(std::optional<RunProgress> run) {
  const std::lock_guard lock(mutex_);
  run_ = run;
}

std::optional<int> WindowState::SecondsLeft(std::chrono::steady_clock::time_point now) const {
  const std::lock_guard lock(mutex_);
  return SecondsLeftLocked(now);
}

// The caller must hold mutex_.
std::optional<int> WindowState::SecondsLeftLocked(std::chrono::steady_clock::time_point now) const {
  if (!run_ || run_->total_records <= 0) return std::nullopt;
  // The running product's share done: its first visible bar in the first pane.
  double bar = 0.0;
  // The map is ordered by id, so the first bar that qualifies is the one with the lowest id. A bar
  // with an empty range is passed over, as its share would divide by zero; with no bar at all the
  // running product counts as not begun.
  for (const auto& [id, p] : progress_) {
    if (!p.visible || p.pane != 0 || p.upper <= p.lower) continue;
    bar = std::clamp(static_cast<double>(p.pos - p.lower) / (p.upper - p.lower), 0.0, 1.0);
    break;
  }
  // With 1000 records in total, 200 done and 400 in a product whose bar stands at half, done is
  // (200 + 0.5 * 400) / 1000 = 0.4.
  const double done =
      (static_cast<double>(run_->done_records) + bar * static_cast<double>(run_->current_records)) /
      static_cast<double>(run_->total_records);
  const double elapsed = std::chrono::duration<double>(now - run_->started).count();
  // Too early a guess would swing wildly; the lower limit on done also keeps the division below
  // away from zero.
  if (elapsed < 3.0 || done < 0.02) return std::nullopt;
  // Assumes the rest goes at the pace so far: 60 s at 0.4 done gives 60 * 0.6 / 0.4 = 90 s. Adding
  // 0.5 rounds to the nearest second.
  return static_cast<int>(elapsed * (1.0 - done) / done + 0.5);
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
  // The number keeps growing when old messages are dropped, so an acknowledged number is not
  // reused for a later message.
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
  // Ids start at 1, which leaves 0 free to mean that no dialog is open. The answer fields are
  // cleared with it so that a reply to an earlier dialog is not taken for this one's.
  open_dialog_id_ = next_dialog_id_++;
  dialog_start_ = std::string(start_folder);
  dialog_answered_ = false;
  dialog_answer_.reset();
  return open_dialog_id_;
}

std::optional<std::string> WindowState::WaitForFolderAnswer(
    std::int64_t id, std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mutex_);
  // The wait releases the mutex, without which AnswerFolderDialog could not get in. The condition
  // is tested before blocking too, so an answer that came before this call is not missed.
  folder_answered_.wait_for(lock, timeout,
                            [&] { return open_dialog_id_ != id || dialog_answered_; });
  std::optional<std::string> answer;
  // A cancel is stored as an empty answer, so the caller gets the same result for cancel, timeout
  // and a dialog replaced by another.
  if (open_dialog_id_ == id && dialog_answered_) answer = std::move(dialog_answer_);
  // Closes the dialog only if it is still this one; a newer dialog keeps its state. Once the id is
  // 0, a late answer is refused.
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
  // The snapshot carries its own version, so a caller can tell that it got the newest page instead
  // of the one it asked for.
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
  // next_message_seq_ is the first number not yet given out: after three messages 1 to 3 are
  // accepted and 4 is refused.
  if (seq <= 0 || seq >= next_message_seq_) return false;
  // Acknowledgements may arrive out of order; an older one must not make seen messages pending
  // again.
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
    // Zero needs its own test because it equals open_dialog_id_ while no dialog is open. A second
    // answer to the same dialog is refused, so the first one stands.
    if (id == 0 || id != open_dialog_id_ || dialog_answered_) return false;
    dialog_answered_ = true;
    dialog_answer_ = std::move(chosen);
  }
  // Signalled after the lock is released, so the woken thread does not run straight into a held
  // mutex.
  folder_answered_.notify_all();
  return true;
}

std::string WindowState::StateJson(std::string_view version_text) const {
  const std::lock_guard lock(mutex_);
  JsonWriter json;
  json.BeginObject();
  json.Key("program").String("CindralGroundHtml");
  json.Key("version").String(version_text);
  json.Key("caption").String(caption_);
  json.Key("page_version").Integer(pages_.back().version);
  json.Key("busy").Bool(busy_);
  json.Key("page_help").Bool(pages_.back().help);
  // Each key must be followed by exactly one value, hence the explicit null when no run is in
  // progress or no estimate exists.
  json.Key("run");
  if (run_) {
    const std::optional<int> left = SecondsLeftLocked(std::chrono::steady_clock::now());
    json.BeginObject();
    json.Key("index").Integer(run_->index);
    json.Key("count").Integer(run_->count);
    json.Key("seconds_left");
    if (left) {
      json.Integer(*left);
    } else {
      json.Null();
    }
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("pane_width").Integer(kPaneWidth);
  json.Key("pane_height").Integer(kPaneHeight);
  json.Key("panes").BeginArray();
  for (int pane = 0; pane < kPaneCount; ++pane) json.String(panes_[pane]);
  json.EndArray();
  json.Key("progress").BeginArray();
  for (const auto& [id, bar] : progress_) {
    json.BeginObject();
    json.Key("id").Integer(id);
    json.Key("pane").Integer(bar.pane);
    json.Key("visible").Bool(bar.visible);
    json.Key("smooth").Bool(bar.smooth);
    json.Key("label").String(bar.label);
    json.Key("left").Integer(bar.rect.left);
    json.Key("top").Integer(bar.rect.top);
    json.Key("right").Integer(bar.rect.right);
    json.Key("bottom").Integer(bar.rect.bottom);
    json.Key("lower").Integer(bar.lower);
    json.Key("upper").Integer(bar.upper);
    json.Key("pos").Integer(bar.pos);
    json.EndObject();
  }
  json.EndArray();
  json.Key("messages").BeginArray();
  // Sends the kept messages whether seen or not; the reader compares their seq with "acknowledged"
  // below.
  for (const MessageBoxEntry& m : messages_) {
    json.BeginObject().Key("seq").Integer(m.seq).Key("text").String(m.text).EndObject();
  }
  json.EndArray();
  json.Key("acknowledged").Integer(acknowledged_seq_);
  json.Key("folder_dialog");
  // An answered dialog is left out at once, although its id stays set until the waiting thread has
  // taken the answer.
  if (open_dialog_id_ != 0 && !dialog_answered_) {
    json.BeginObject();
    json.Key("id").Integer(open_dialog_id_);
    json.Key("title").String("Current Selection");
    json.Key("start").String(dialog_start_);
    json.Key("status").String(ShortenedSelection(dialog_start_));
    json.EndObject();
  } else {
    json.Null();
  }
  json.EndObject();
  return json.Text();
}

}  // namespace cg::web
