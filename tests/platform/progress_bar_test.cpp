/*
 * Drives a progress bar that shares a status bar pane with a text label, and checks its layout,
 * its position and the pane text it leaves behind. A recording status bar takes the place of the
 * window, so the tests can look at what the bar published. Create places the bar and takes over
 * the pane's text; Clear or destruction hides the bar and puts a text back. Stepping also runs the
 * message pump, with or without a status bar.
 */
#include "platform/progress_bar.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/recording_status_bar.h"

namespace cg {
namespace {

using test::RecordingStatusBar;

// Runs on_message inside the call, so a test can observe the bar in the middle of StepIt.
class CountingPump final : public MessagePump {
 public:
  void PumpOneMessage() override {
    ++calls;
    if (on_message) on_message();
  }
  int calls = 0;
  std::function<void()> on_message;
};

struct LayoutCase {
  const char* name;
  const char* label;
  int size_percent;
  int pane;
  PaneRect expected;
};

// Panes are 400 x 20 pixels, characters 6 pixels wide: the margin is 2 x 6 = 12.
TEST(ProgressBarLayout, PlacesTheBarAfterTheLabel) {
  const std::string long_label(60, 'x');
  // Rectangles are in window coordinates. The second pane spans 400 to 800, and a size of 25
  // percent cuts 300 off its right edge, giving 500.
  const LayoutCase cases[] = {
      {"empty label, half size: left half of the pane", "", 50, 0, {0, 2, 200, 18}},
      // label 12 chars = 72, plus two margins = 96; (400 - 96) * 50 / 100 = 152 cut off the right
      {"label then half the room left", "Initializing", 50, 0, {96, 2, 248, 18}},
      {"full size", "Initializing", 100, 0, {96, 2, 400, 18}},
      {"second pane", "", 25, 1, {400, 2, 500, 18}},
      // 60 chars = 360 + 24 = 384 left of a 400 pane; 16 * 99 / 100 = 15 cut
      {"long label leaves little", long_label.c_str(), 1, 0, {384, 2, 385, 18}},
  };
  for (const auto& c : cases) {
    RecordingStatusBar bar_window;
    NullMessagePump pump;
    CProgressBar bar(&bar_window, pump);
    ASSERT_TRUE(bar.Create(c.label, c.size_percent, 100, true, c.pane)) << c.name;
    EXPECT_EQ(bar.State().rect, c.expected) << c.name;
  }
}

TEST(ProgressBarLayout, LabelWiderThanThePaneGivesAnEmptyBar) {
  RecordingStatusBar bar_window;
  NullMessagePump pump;
  CProgressBar bar(&bar_window, pump);
  ASSERT_TRUE(bar.Create(std::string(80, 'x'), 50, 100, true, 0));
  // The label needs 504 of the 400 pixels, so the room left is negative; the right edge is held at
  // the left one rather than crossing it.
  EXPECT_EQ(bar.State().rect.left, 80 * 6 + 24);
  EXPECT_EQ(bar.State().rect.right, bar.State().rect.left);
}

TEST(ProgressBar, LabelGoesIntoThePaneAndTheIdleMessageComesBack) {
  RecordingStatusBar bar_window;
  bar_window.pane_text[0] = "something else";
  bar_window.pane_text[1] = "pane one text";
  NullMessagePump pump;
  int id0 = 0;
  {
    // The inner block ends the life of both bars, so the checks after it see the work of their
    // destructors.
    CProgressBar bar0(&bar_window, pump);
    CProgressBar bar1(&bar_window, pump);
    id0 = bar0.Id();
    ASSERT_TRUE(bar0.Create("Initializing", 50, 100, true, 0));
    ASSERT_TRUE(bar1.Create("Tiles", 50, 100, true, 1));
    EXPECT_EQ(bar_window.pane_text[0], "Initializing");
    bar0.SetLabel("Pass 2");
    EXPECT_EQ(bar_window.pane_text[0], "Pass 2");
    EXPECT_EQ(bar_window.bars.at(id0).label, "Pass 2");
    EXPECT_EQ(bar_window.pane_text[1], "Tiles");
  }
  // Pane 0 gets the fixed idle message and not its earlier text, unlike pane 1, which gets back
  // what it held.
  EXPECT_EQ(bar_window.pane_text[0], kIdleMessage);
  EXPECT_EQ(bar_window.pane_text[1], "pane one text");
  EXPECT_TRUE(bar_window.bars.empty());
  EXPECT_EQ(bar_window.removed.size(), 2u);
  EXPECT_FALSE(bar_window.published.back().visible);
}

TEST(ProgressBar, ClearHidesAndSetPosShowsAgain) {
  RecordingStatusBar bar_window;
  NullMessagePump pump;
  CProgressBar bar(&bar_window, pump);
  ASSERT_TRUE(bar.Create("Scanning", 50, 10, false, 0));
  EXPECT_FALSE(bar.State().smooth);
  bar.Clear();
  EXPECT_FALSE(bar_window.bars.at(bar.Id()).visible);
  EXPECT_EQ(bar_window.pane_text[0], kIdleMessage);
  // A hidden bar does not take the pane's text on a new label.
  bar.SetLabel("Writing");
  EXPECT_EQ(bar_window.pane_text[0], kIdleMessage);
  bar.SetPos(4);
  EXPECT_TRUE(bar_window.bars.at(bar.Id()).visible);
  EXPECT_EQ(bar_window.bars.at(bar.Id()).pos, 4);
}

TEST(ProgressBar, StepItPumpsOneMessageThenAdvances) {
  RecordingStatusBar bar_window;
  CountingPump pump;
  CProgressBar bar(&bar_window, pump);
  ASSERT_TRUE(bar.Create("", 50, 3, true, 0));
  int pos_seen_by_message = -1;
  pump.on_message = [&] { pos_seen_by_message = bar.State().pos; };
  bar.StepIt();
  EXPECT_EQ(pump.calls, 1);
  EXPECT_EQ(pos_seen_by_message, 0);
  EXPECT_EQ(bar.State().pos, 1);
  bar.SetRange(0, 3, 2);
  // The position is still 1 after SetRange, and 1 + 2 = 3 equals the upper bound, which is
  // allowed. The next step would give 5 and goes to the lower bound, not to a remainder.
  bar.StepIt();
  EXPECT_EQ(bar.State().pos, 3);
  bar.StepIt();  // past the upper bound: starts over
  EXPECT_EQ(bar.State().pos, 0);
  EXPECT_EQ(bar_window.bars.at(bar.Id()).pos, 0);
}

TEST(ProgressBar, WithoutAStatusBarCreateFailsButStepsStillPump) {
  CountingPump pump;
  CProgressBar bar(nullptr, pump);
  EXPECT_FALSE(bar.Create("Initializing", 50, 100, true, 0));
  bar.SetLabel("Next");
  bar.SetPos(5);
  bar.StepIt();
  bar.Clear();
  EXPECT_EQ(pump.calls, 1);
  // The position is tracked without a window: 5 from SetPos and 1 from the step, though Create had
  // failed.
  EXPECT_EQ(bar.State().pos, 6);
}

TEST(ProgressBar, SetPosIsHeldWithinTheRange) {
  RecordingStatusBar bar_window;
  NullMessagePump pump;
  CProgressBar bar(&bar_window, pump);
  ASSERT_TRUE(bar.Create("", 50, 100, true, 0));
  bar.SetPos(150);
  EXPECT_EQ(bar.State().pos, 100);
  // Changing the range pulls the current position in as well, from 100 down to 20.
  bar.SetRange(10, 20, 1);
  EXPECT_EQ(bar.State().pos, 20);
  bar.SetPos(-1);
  EXPECT_EQ(bar.State().pos, 10);
}

}  // namespace
}  // namespace cg
