// The main window's status bar as the processing thread sees it: two text panes and the
// progress bars placed in them. The web host implements it and publishes what it holds; the
// command line draws it on stderr; tests record it.
#pragma once

#include <string>
#include <string_view>

namespace cg {

// Pixel rectangle in status-bar coordinates.
struct PaneRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const PaneRect&, const PaneRect&) = default;
};

// What a progress bar shows, as published to the window.
struct ProgressState {
  int pane = 0;
  bool visible = false;
  bool smooth = true;
  std::string label;
  PaneRect rect;
  int lower = 0;
  int upper = 100;
  int step = 1;
  int pos = 0;
};

// Text shown in pane 0 while nothing runs.
inline constexpr std::string_view kIdleMessage = "Select options for desired products.";

class StatusBar {
 public:
  virtual ~StatusBar() = default;
  virtual std::string PaneText(int pane) const = 0;
  virtual void SetPaneText(int pane, std::string_view text) = 0;
  virtual PaneRect PaneRectangle(int pane) const = 0;
  // Width in pixels of a text in the status bar's font.
  virtual int TextWidth(std::string_view text) const = 0;
  // A progress bar (identified by a number unique while it lives) changed or went away.
  virtual void PublishProgress(int id, const ProgressState& state) = 0;
  virtual void RemoveProgress(int id) = 0;
};

// No window: panes hold nothing and progress is not shown.
class NullStatusBar final : public StatusBar {
 public:
  std::string PaneText(int) const override { return {}; }
  void SetPaneText(int, std::string_view) override {}
  PaneRect PaneRectangle(int) const override { return {}; }
  int TextWidth(std::string_view) const override { return 0; }
  void PublishProgress(int, const ProgressState&) override {}
  void RemoveProgress(int) override {}
};

}  // namespace cg
