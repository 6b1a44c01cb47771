/*
 * Keeps a progress bar's state and publishes it to the status bar under a unique id. Changes go
 * into state_ first, then Layout recomputes the rectangle where the label matters, and Publish
 * sends the result. Until Create succeeds, Layout and Publish do nothing, so the numbers still
 * work without a status bar.
 */
#include "platform/progress_bar.h"

#include <atomic>

namespace cg {

namespace {

int NextProgressId() {
  static std::atomic<int> next{1};
  return next++;
}

}  // namespace

CProgressBar::CProgressBar(StatusBar* status_bar, MessagePump& pump)
    : status_bar_(status_bar), pump_(pump), id_(NextProgressId()) {}

CProgressBar::~CProgressBar() {
  if (!created_) return;
  Clear();
  status_bar_->RemoveProgress(id_);
}

bool CProgressBar::Create(std::string_view label, int size_percent, int maximum, bool smooth,
                          int pane) {
  state_.label = std::string(label);
  state_.pane = pane;
  state_.smooth = smooth;
  state_.lower = 0;
  state_.upper = maximum;
  state_.step = 1;
  state_.pos = 0;
  size_percent_ = size_percent;
  if (status_bar_ == nullptr) return false;
  created_ = true;
  state_.visible = true;
  state_.rect = status_bar_->PaneRectangle(pane);
  // Must precede Layout, which overwrites the pane's text with the label.
  saved_pane_text_ = status_bar_->PaneText(pane);
  Layout();
  Publish();
  return true;
}

void CProgressBar::SetLabel(std::string_view label) {
  state_.label = std::string(label);
  Layout();
  Publish();
}

void CProgressBar::SetRange(int lower, int upper, int step) {
  state_.lower = lower;
  state_.upper = upper;
  state_.step = step;
  // The new range may exclude the old position: 80 becomes 50 when the upper bound drops to 50.
  state_.pos = ClampedPosition(state_.pos);
  Publish();
}

void CProgressBar::SetPos(int position) {
  state_.visible = true;
  state_.pos = ClampedPosition(position);
  Publish();
}

void CProgressBar::StepIt() {
  // Letting a message through here is what makes "Stop Processing" reach a running product.
  pump_.PumpOneMessage();
  state_.visible = true;
  // A progress control that steps past its upper bound starts again from the lower one.
  const int next = state_.pos + state_.step;
  // With range 0 to 10 and step 3, 9 goes to 12 and so back to 0; landing exactly on 10 stays
  // there.
  state_.pos = next > state_.upper ? state_.lower : ClampedPosition(next);
  Publish();
}

void CProgressBar::Clear() {
  state_.visible = false;
  if (!created_) return;
  status_bar_->SetPaneText(state_.pane,
                           state_.pane == 0 ? std::string(kIdleMessage) : saved_pane_text_);
  Publish();
}

int CProgressBar::ClampedPosition(int position) const {
  if (position < state_.lower) return state_.lower;
  if (position > state_.upper) return state_.upper;
  return position;
}

void CProgressBar::Layout() {
  if (!created_) return;
  if (state_.visible) status_bar_->SetPaneText(state_.pane, state_.label);

  const int label_width = status_bar_->TextWidth(state_.label);
  const int margin = 2 * status_bar_->TextWidth(" ");

  // Starts from the whole pane each time, so repeated calls don't shrink the bar further. With a
  // pane from 0 to 400, a label 60 wide, a space 4 wide and 50 percent, left becomes 76 and right
  // 238.
  PaneRect rect = status_bar_->PaneRectangle(state_.pane);
  if (!state_.label.empty()) rect.left += label_width + 2 * margin;
  rect.right -= (rect.right - rect.left) * (100 - size_percent_) / 100;
  // A label wider than the pane leaves a bar of zero width, not a negative one.
  if (rect.right < rect.left) rect.right = rect.left;
  const int trim = (rect.bottom - rect.top) / 10;
  rect.top += trim;
  rect.bottom -= trim;

  if (!(rect == state_.rect)) state_.rect = rect;
}

void CProgressBar::Publish() {
  if (created_) status_bar_->PublishProgress(id_, state_);
}

}  // namespace cg
