// A status bar for tests: fixed pane rectangles, a fixed-advance font, and a record of what
// the progress bars published.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status_bar.h"

namespace cg::test {

class RecordingStatusBar final : public StatusBar {
 public:
  // Two panes side by side, each `pane_width` pixels wide and `height` high.
  explicit RecordingStatusBar(int pane_width = 400, int height = 20, int char_width = 6)
      : pane_width_(pane_width), height_(height), char_width_(char_width) {}

  std::string PaneText(int pane) const override {
    const auto it = pane_text.find(pane);
    return it == pane_text.end() ? std::string() : it->second;
  }
  void SetPaneText(int pane, std::string_view text) override {
    pane_text[pane] = std::string(text);
  }
  PaneRect PaneRectangle(int pane) const override {
    return {pane * pane_width_, 0, (pane + 1) * pane_width_, height_};
  }
  int TextWidth(std::string_view text) const override {
    return static_cast<int>(text.size()) * char_width_;
  }
  void PublishProgress(int id, const ProgressState& state) override {
    bars[id] = state;
    published.push_back(state);
  }
  void RemoveProgress(int id) override {
    bars.erase(id);
    removed.push_back(id);
  }

  std::map<int, std::string> pane_text;
  std::map<int, ProgressState> bars;  // the bars alive now, by id
  std::vector<ProgressState> published;
  std::vector<int> removed;

 private:
  int pane_width_;
  int height_;
  int char_width_;
};

}  // namespace cg::test
