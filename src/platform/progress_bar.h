// CProgressBar: a labelled progress bar in a pane of the status bar. Each StepIt lets one
// pending UI message through, which is how "Stop Processing" reaches a running product.
#pragma once

#include <string>
#include <string_view>

#include "platform/message_pump.h"
#include "platform/status_bar.h"

namespace cg {

class CProgressBar {
 public:
  // status_bar may be null (no window): Create then fails and the other operations only
  // keep the model's numbers.
  CProgressBar(StatusBar* status_bar, MessagePump& pump);
  ~CProgressBar();
  CProgressBar(const CProgressBar&) = delete;
  CProgressBar& operator=(const CProgressBar&) = delete;

  // Shows the bar in `pane` after the label, taking size_percent of the room the label leaves;
  // range 0..maximum, step 1. Saves the pane's text. False when there is no status bar.
  bool Create(std::string_view label, int size_percent, int maximum, bool smooth, int pane);
  void SetLabel(std::string_view label);
  void SetRange(int lower, int upper, int step);
  // Shows the bar; the position is held within the range.
  void SetPos(int position);
  // Lets one pending UI message through (which may re-enter the form-post handling), runs the
  // idle processing once, shows the bar and advances it one step (past the upper bound it
  // starts again at the lower one).
  void StepIt();
  // Hides the bar; pane 0 gets the idle message back, any other pane its text from before.
  void Clear();

  const ProgressState& State() const { return state_; }
  // The number the bar is published under while it lives.
  int Id() const { return id_; }

 private:
  int ClampedPosition(int position) const;
  void Layout();
  void Publish();

  StatusBar* status_bar_;
  MessagePump& pump_;
  int id_;
  int size_percent_ = 50;
  bool created_ = false;
  std::string saved_pane_text_;
  ProgressState state_;
};

}  // namespace cg
