// The status bar of a run without a window: the progress bars drawn on a terminal stream.
// On a terminal a live bar is redrawn in place; otherwise (a log file, a pipe) one line is
// written per phase of each product.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/message_sink.h"
#include "platform/status_bar.h"

namespace cg {

class ConsoleProgress final : public StatusBar {
 public:
  // live: redraw one line in place (the stream is a terminal).
  ConsoleProgress(std::ostream& out, bool live) : out_(out), live_(live) {}

  std::string PaneText(int pane) const override;
  void SetPaneText(int pane, std::string_view text) override;
  // Two panes of 400 x 20 pixels side by side.
  PaneRect PaneRectangle(int pane) const override;
  // A fixed advance of 7 pixels per character: there is no font to measure with.
  int TextWidth(std::string_view text) const override;
  void PublishProgress(int id, const ProgressState& state) override;
  void RemoveProgress(int id) override;

  // Writes a whole line of text, moving a live bar out of its way.
  void Line(std::string_view text);

 private:
  void EraseLiveBar();

  std::ostream& out_;
  bool live_;
  std::map<int, std::string> pane_text_;
  std::map<int, std::string> last_phase_;  // per bar, the label last written (line mode)
  std::string live_text_;                  // what the live bar shows now; empty: nothing
};

// Message boxes as lines of the terminal, written where a live bar would otherwise run into them.
class ConsoleMessageSink final : public MessageSink {
 public:
  explicit ConsoleMessageSink(ConsoleProgress& progress) : progress_(progress) {}
  void ShowMessage(std::string_view text) override;

 private:
  ConsoleProgress& progress_;
};

}  // namespace cg
