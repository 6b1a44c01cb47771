/*
 * Drives a window host and a processing control from the test's own thread, with form posts put
 * into the queue by hand, and checks the pages, messages, progress and files that result. A post
 * goes from the PostQueue through PumpOneMessage to the control, which stores its pages in
 * WindowState; the answer to a post is a page version, which the tests turn back into HTML. A run
 * is over when PumpOneMessage returns, so its effects can be checked without waiting. The last
 * three tests use WindowState or PostQueue alone, without a host.
 */
#include "web/web_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "app/process_html_ctrl.h"
#include "platform/progress_bar.h"
#include "support/memory_settings.h"
#include "support/temp_dir.h"

namespace cg::web {
namespace {

using test::MemorySettings;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The window and a processing control over two logs, driven from the test's thread as the
// program's main thread; the Clean maker steps a progress bar ten times and writes its file
// unless stopped.
class WebHostTest : public ::testing::Test {
 protected:
  // The order matters: the directories are set and scanned before the first options page is made,
  // and the control is attached before that page is shown, so each test starts with the options
  // page for both Sim logs already in the state.
  WebHostTest() {
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "other");
    fs::create_directories(dir / "out");
    dir.WriteSizedFile("in/250815_1420_Sim_1.plf", 8560 * 4);
    dir.WriteSizedFile("in/250815_1420_Sim_2.plf", 8560 * 5);
    dir.WriteSizedFile("other/250101_0101_Other_1.plf", 8560 * 3);
    ProductMakers makers;
    // Runs inside PumpOneMessage on the test's thread, so it may change the fixture's fields
    // without a lock.
    makers.clean = [this](const ProductContext& context, MakerInput& input) {
      ++clean_calls;
      for (const std::string& text : messages_to_show) context.messages.ShowMessage(text);
      CProgressBar bar(&context.status_bar, context.pump);
      bar.Create("Cleaning", 50, 10, true, 0);
      for (int i = 0; i < 10; ++i) {
        bar.StepIt();
        // Sampled here because the bar is gone from the state once the run has ended; the flag
        // keeps what was seen on the way.
        if (!bar_seen && !state.Progress().empty()) bar_seen = true;
        // Leaving before the file is opened means that a missing _clean.tif shows a product that
        // was stopped.
        if (context.StopRequested()) return;
      }
      // The log in/250815_1420_Sim_1.plf gives 250815_1420_Sim_1_clean.tif. The name is appended
      // directly to output_dir, which must therefore end in a separator.
      const std::string name = fs::path(input.log_path).stem().string() + "_clean.tif";
      std::FILE* f = std::fopen((context.output_dir + name).c_str(), "wb");
      if (f) std::fclose(f);
    };
    // The one host plays all the window's roles for the control: pages, folder dialog, pump,
    // messages, caption and status bar. Settings are kept in memory, so a test can see what was
    // stored.
    ctrl = std::make_unique<CProcessHtmlCtrl>(ProcessHost{.settings = settings,
                                                          .pages = host,
                                                          .folders = host,
                                                          .pump = host,
                                                          .messages = host,
                                                          .caption = host,
                                                          .status_bar = host,
                                                          .program_path = ""},
                                              makers);
    ctrl->SetInputDir(dir / "in");
    ctrl->SetOutputDir(dir / "out");
    ctrl->RescanInputs();
    host.Attach(ctrl.get());
    ctrl->ShowNewOptionsPage();
  }

  // A missing answer is recorded as a failure but does not end the test: version 0 is then looked
  // up, which gives the newest page.
  std::string PageOf(std::optional<std::int64_t> version) const {
    EXPECT_TRUE(version.has_value());
    return state.Page(version.value_or(0)).html;
  }

  test::TempDir dir;
  MemorySettings settings;
  WindowState state;
  PostQueue queue;
  // Built from state and queue, so it has to be declared after them; ctrl comes later still and is
  // destroyed before the host it works with.
  WebHost host{state, queue};
  std::unique_ptr<CProcessHtmlCtrl> ctrl;
  int clean_calls = 0;
  bool bar_seen = false;
  // Shown again by each call of the Clean maker, so a run over two logs would queue the list
  // twice.
  std::vector<std::string> messages_to_show;
};

TEST_F(WebHostTest, PumpHandlesExactlyOnePostAndAnswersWithItsPage) {
  const std::string options = ctrl->OptionsPage();
  EXPECT_EQ(state.CurrentPage().html, options);
  const std::int64_t help = queue.PushPost("/_cg/page?v=2", "Help=Help");
  const std::int64_t back = queue.PushPost("/_cg/page?v=3", "ReturnFromHelp=Back");

  host.PumpOneMessage();
  EXPECT_EQ(queue.Pending(), 1u);
  // A wait of 0 s is enough, since the answer was given on this same thread before PumpOneMessage
  // returned.
  EXPECT_EQ(PageOf(queue.WaitForAnswer(help, 0s)), ctrl->HelpPage());

  host.PumpOneMessage();
  EXPECT_EQ(queue.Pending(), 0u);
  EXPECT_EQ(PageOf(queue.WaitForAnswer(back, 0s)), options);  // exactly the stored page

  host.PumpOneMessage();  // nothing queued: nothing happens
  EXPECT_EQ(state.CurrentPage().html, options);
}

TEST_F(WebHostTest, RunPostAnsweredWithRunningPageThenLaterPagesByVersion) {
  const std::int64_t run = queue.PushPost("/_cg/page", "C1=on&C2=on&Datum=84&Proj=T");
  const std::int64_t before = state.PageVersion();
  host.PumpOneMessage();

  // The post is answered with the first running page, not the last page of the run; its version
  // still finds that page although two newer ones have been written.
  const std::string first = PageOf(queue.WaitForAnswer(run, 0s));
  EXPECT_NE(first.find("Stop Processing"), std::string::npos) << "the running page";
  // C1 and C2 tick the Clean product of the two logs, one call for each.
  EXPECT_EQ(clean_calls, 2);
  EXPECT_TRUE(bar_seen) << "the progress bar was published while it ran";
  EXPECT_TRUE(state.Progress().empty()) << "and removed afterwards";
  EXPECT_EQ(state.PaneText(0), "Select options for desired products.");
  // One running page per product and the idle page at the end, each a new version.
  EXPECT_EQ(state.PageVersion(), before + 3);
  EXPECT_NE(state.CurrentPage().html.find("Create Selected Products"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "out/250815_1420_Sim_2_clean.tif"));
  EXPECT_NE(state.StateJson("v2.9").find("\"busy\":false"), std::string::npos);
}

TEST_F(WebHostTest, StopPostHandledInsideTheRunningProduct) {
  const std::int64_t run = queue.PushPost("/_cg/page", "C1=on&C2=on");
  const std::int64_t stop = queue.PushPost("/_cg/page", "Stop=Stop+Processing");
  // Both posts are queued beforehand, and this single call handles the run and, from within it,
  // the stop.
  host.PumpOneMessage();

  // The run loop lets the stop through before the first product; nothing is made.
  EXPECT_EQ(queue.Pending(), 0u);
  const std::string running = PageOf(queue.WaitForAnswer(run, 0s));
  EXPECT_EQ(PageOf(queue.WaitForAnswer(stop, 0s)), running) << "the stored page, unchanged";
  EXPECT_FALSE(fs::exists(dir / "out/250815_1420_Sim_1_clean.tif"));
  EXPECT_FALSE(fs::exists(dir / "out/250815_1420_Sim_2_clean.tif"));
  EXPECT_FALSE(ctrl->Busy());
  EXPECT_NE(state.CurrentPage().html.find("Create Selected Products"), std::string::npos);
}

TEST_F(WebHostTest, MessageBoxesQueuedInOrderWithoutStoppingTheRun) {
  messages_to_show = {"first <b>warning</b>", "second"};
  // One box means one call of the maker, hence exactly two messages. Nobody acknowledges them
  // during the run, so showing a message must not wait for the user.
  queue.PushPost("/_cg/page", "C1=on");
  host.PumpOneMessage();
  EXPECT_TRUE(fs::exists(dir / "out/250815_1420_Sim_1_clean.tif"));
  const auto pending = state.PendingMessages();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].text, "first <b>warning</b>");
  EXPECT_EQ(pending[1].text, "second");
  // Acknowledging the first number leaves the second message pending; a number that belongs to no
  // message, such as 99 below, is refused.
  EXPECT_TRUE(state.AcknowledgeMessages(pending[0].seq));
  ASSERT_EQ(state.PendingMessages().size(), 1u);
  EXPECT_EQ(state.PendingMessages()[0].text, "second");
  EXPECT_FALSE(state.AcknowledgeMessages(99));
  // The state keeps every message for the window's list, escaped for JSON.
  EXPECT_NE(state.StateJson("v2.9").find("\"text\":\"first \\u003cb>warning\\u003c/b>\""),
            std::string::npos);
}

TEST_F(WebHostTest, FolderDialogAnsweredFromAnotherThread) {
  const std::string other = dir / "other";
  // Plays the window: PumpOneMessage blocks in the folder dialog until someone answers, so the
  // answer has to come from a second thread. A dialog id of 0 means that none is open.
  std::thread window([&] {
    while (state.OpenFolderDialogId() == 0) std::this_thread::sleep_for(1ms);
    const std::string json = state.StateJson("v2.9");
    EXPECT_NE(json.find("\"title\":\"Current Selection\""), std::string::npos);
    EXPECT_NE(json.find("\"start\":\"" + dir.path() + "/in\""), std::string::npos)
        << "the start folder without its trailing separator";
    // An answer with the wrong id is refused and leaves the dialog open, so the right one still
    // gets through afterwards.
    EXPECT_FALSE(state.AnswerFolderDialog(state.OpenFolderDialogId() + 1, other));
    EXPECT_TRUE(state.AnswerFolderDialog(state.OpenFolderDialogId(), other));
  });
  const std::int64_t browse = queue.PushPost("/_cg/page", "BrowseSrc=Browse+...");
  host.PumpOneMessage();
  window.join();

  // The answer came without a trailing separator; the control and the state both hold the path
  // with one.
  EXPECT_EQ(ctrl->InputDir(), other + "/");
  EXPECT_EQ(state.InputDir(), other + "/");
  const std::string page = PageOf(queue.WaitForAnswer(browse, 0s));
  EXPECT_NE(page.find("250101_0101_Other_1"), std::string::npos);
  EXPECT_EQ(page.find("250815_1420_Sim_1"), std::string::npos);
  EXPECT_EQ(state.OpenFolderDialogId(), 0);
  EXPECT_NE(state.StateJson("v2.9").find("\"folder_dialog\":null"), std::string::npos);
}

TEST_F(WebHostTest, UnansweredFolderDialogCountsAsCancelled) {
  // Nobody answers in this test, so the wait has to run out; the short limit keeps it quick.
  host.SetFolderDialogTimeout(20ms);
  const std::string before = ctrl->OptionsPage();
  const std::int64_t browse = queue.PushPost("/_cg/page", "BrowseDest=Browse+...");
  host.PumpOneMessage();
  EXPECT_EQ(ctrl->OutputDir(), dir.path() + "/out/");
  EXPECT_EQ(PageOf(queue.WaitForAnswer(browse, 0s)), before);
  // This also relies on SetInputDir and SetOutputDir in the fixture storing nothing.
  EXPECT_TRUE(settings.values.empty()) << "nothing stored after a cancel";
  EXPECT_FALSE(state.AnswerFolderDialog(1, std::nullopt)) << "the dialog is closed";
}

TEST_F(WebHostTest, QuitStopsARunAndEndsTheLoop) {
  queue.PushPost("/_cg/page", "C1=on&C2=on");
  // Quit overtakes the post queued before it, so the run never starts and the Clean maker is not
  // called.
  queue.PushQuit();  // taken first: the loop ends at once
  host.RunMessageLoop();
  EXPECT_TRUE(host.QuitRequested());
  EXPECT_EQ(clean_calls, 0);
}

TEST(WebWindowState, TimeLeftFromTheTimeTakenAndTheRunningBar) {
  WindowState state;
  // One fixed time is passed to every estimate, so the results do not depend on how fast the test
  // runs.
  const auto now = std::chrono::steady_clock::now();
  EXPECT_FALSE(state.SecondsLeft(now).has_value()) << "no run";
  // One of four equal products made in 10 s, the second's bar at 0 %, then at 50 %.
  state.SetRun(RunProgress{.started = now - 10s,
                           .index = 2,
                           .count = 4,
                           .done_records = 100,
                           .current_records = 100,
                           .total_records = 400});
  ProgressState bar;
  bar.visible = true;
  state.PublishProgress(1, bar);
  // 100 of 400 records took 10 s, so the remaining 300 take 30 s.
  EXPECT_EQ(state.SecondsLeft(now), 30);
  bar.pos = 50;
  state.PublishProgress(1, bar);
  // Half of the current 100 records now count as done: 150 in 10 s leaves 250, or 16.7 s, given as
  // 17.
  EXPECT_EQ(state.SecondsLeft(now), 17);
  // The text stops before the number, because StateJson is given no time and the seconds may
  // differ.
  EXPECT_NE(state.StateJson("v2.9").find("\"run\":{\"index\":2,\"count\":4,\"seconds_left\":"),
            std::string::npos);
  // Too early to tell.
  EXPECT_FALSE(state.SecondsLeft(now - 8s).has_value());
  state.SetRun(std::nullopt);
  EXPECT_NE(state.StateJson("v2.9").find("\"run\":null"), std::string::npos);
}

TEST(WebWindowState, KeepsRecentPageVersionsAndFallsBackToTheNewest) {
  WindowState state;
  const std::int64_t first = state.WritePage("page 1");
  for (int i = 2; i <= 40; ++i) state.WritePage("page " + std::to_string(i));
  EXPECT_EQ(state.Page(state.PageVersion() - 1).html, "page 39");
  EXPECT_EQ(state.Page(first).html, "page 40") << "a version no longer kept gives the newest";
  // Version 0 is treated like one no longer kept.
  EXPECT_EQ(state.Page(0).html, "page 40");
}

TEST(WebPostQueue, AnswersReachTheWaitingThread) {
  PostQueue queue;
  const std::int64_t id = queue.PushPost("/_cg/page", "Help=Help");
  std::optional<std::int64_t> answer;
  // Waits on its own thread, as a request does, while the test's thread takes the post and answers
  // it by id.
  std::thread http([&] { answer = queue.WaitForAnswer(id, 10s); });
  const std::optional<UiMessage> taken = queue.WaitTake(1s);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->body, "Help=Help");
  queue.Answer(id, 7);
  http.join();
  EXPECT_EQ(answer, 7);
  // A waiter that gave up leaves nothing behind when the answer comes late.
  const std::int64_t late = queue.PushPost("/_cg/page", "x");
  EXPECT_FALSE(queue.WaitForAnswer(late, 1ms).has_value());
  queue.Answer(late, 8);
  EXPECT_FALSE(queue.WaitForAnswer(late, 1ms).has_value());
}

}  // namespace
}  // namespace cg::web
