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

  bool Create(std::string_view label, int size_percent, int maximum, bool smooth, int pane);
  void SetLabel(std::string_view label);
  void SetRange(int lower, int upper, int step);
  void SetPos(int position);
  void StepIt();
  void Clear();

  const ProgressState& State() const { return state_; }

 private:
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
