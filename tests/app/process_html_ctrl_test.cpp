/*
 * Runs the controller behind the options page without a window. Rows are set directly or read from
 * log files in a temporary directory, form posts come in as text, and fake makers note their
 * calls. SetNextProcessStep picks the next wanted product, and CreateProduct makes it and marks
 * its row. Some tests call this pair by hand, because RunQueue ends with the table rebuilt from
 * the disk and the marks gone. Posts can also arrive in the middle of a product, which is how Stop
 * is tested. The outcome is read from the calls, pages, messages, settings and the controller's
 * state.
 */
#include "app/process_html_ctrl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ctrl_harness.h"
#include "app/help_page.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace cg {
namespace {

using ctrl_test::Harness;
using ctrl_test::PostQueuePump;
using ctrl_test::Row;
using test::MemorySettings;
using test::RecordingPageHost;
// The keys of post_at_call are maker calls counted from 0, and the post arrives during that call.
// With {1, stop} the Stop comes during the second Clean: that call is still listed, and the third
// is not made.
struct RunCase {
  const char* name;
  std::vector<LogJob> rows;
  std::map<int, std::string> post_at_call;
  std::vector<std::string> expected_calls;
};

TEST(RunQueue, MakesTheSelectedProductsInOrder) {
  const std::string stop = "Stop=Stop+Processing";
  // Capital letters select Clean, Ortho, VRML and Mosaic; "t" stands for an ortho that is already
  // there and "m" for a mosaic. A mosaic takes the rows that selected it, so in the first case a_2
  // is left out although it has an ortho. It waits until each of those rows has its ortho; in the
  // second case a_2 gets none, so nothing is made.
  const RunCase cases[] = {
      {"only the mosaic wanted, group ready",
       {Row("a_1.plf", "Mt"), Row("a_2.plf", "t")},
       {},
       {"Mosaic a: a_1_ortho.tif"}},
      {"only the mosaic wanted, another row of the group still lacks its ortho",
       {Row("a_1.plf", "Mt"), Row("a_2.plf", "M")},
       {},
       {}},
      {"three logs of a group: one mosaic at the third",
       {Row("a_1.plf", "OMn"), Row("a_2.plf", "OMn"), Row("a_3.plf", "OMn")},
       {},
       {"Ortho a_1.plf", "Ortho a_2.plf", "Ortho a_3.plf",
        "Mosaic a: a_1_ortho.tif a_2_ortho.tif a_3_ortho.tif"}},
      {"an existing mosaic is never remade",
       {Row("a_1.plf", "OMtm"), Row("a_2.plf", "OMtm")},
       {},
       {"Ortho a_1.plf", "Ortho a_2.plf"}},
      {"stop during the second of three Cleans",
       {Row("a_1.plf", "C"), Row("b_1.plf", "C"), Row("c_1.plf", "C")},
       {{1, stop}},
       {"Clean a_1.plf", "Clean b_1.plf"}},
      {"VRML without Ortho makes nothing", {Row("a_1.plf", "V")}, {}, {}},
      {"an earlier log's ortho is not draped for a later log",
       {Row("a_1.plf", "O"), Row("b_1.plf", "V")},
       {},
       {"Ortho a_1.plf"}},
      {"every product: Clean, Ortho, VRML, Mosaic per log, one log after the other",
       {Row("a_1.plf", "COVMn"), Row("a_2.plf", "COVMn"), Row("b_1.plf", "COVn")},
       {},
       {"Clean a_1.plf", "Ortho a_1.plf", "Vrml a_1.plf", "Clean a_2.plf", "Ortho a_2.plf",
        "Vrml a_2.plf", "Mosaic a: a_1_ortho.tif a_2_ortho.tif", "Clean b_1.plf", "Ortho b_1.plf",
        "Vrml b_1.plf"}},
      {"stop during an Ortho ends the run before its VRML",
       {Row("a_1.plf", "OV"), Row("b_1.plf", "C")},
       {{0, stop}},
       {"Ortho a_1.plf"}},
  };
  for (const RunCase& c : cases) {
    // A new harness for each case, so that no calls, pages or flags carry over.
    Harness h;
    h.makers.post_at_call = c.post_at_call;
    h.ctrl->SetJobs(c.rows);
    h.ctrl->RunQueue();
    EXPECT_EQ(h.makers.calls, c.expected_calls) << c.name;
    // The run ends with the table rebuilt from the disk (here: no logs) and an idle page.
    EXPECT_TRUE(h.ctrl->Jobs().empty()) << c.name;
    // A stopped run must leave the same idle state as a finished one. A stop flag left set here
    // would reach into the next run.
    EXPECT_FALSE(h.ctrl->Busy()) << c.name;
    EXPECT_FALSE(h.ctrl->StopRequested()) << c.name;
    EXPECT_FALSE(h.ctrl->Document().AbortRequested()) << c.name;
    EXPECT_EQ(h.ctrl->CurrentJob(), -1) << c.name;
    // Ends the test on an empty list, because back() on the next line needs at least one page.
    ASSERT_FALSE(h.pages.pages.empty()) << c.name;
    EXPECT_NE(h.pages.pages.back().find("Create Selected Products"), std::string::npos) << c.name;
    EXPECT_EQ(h.pages.unprepared_writes, 0) << c.name;
  }
}

TEST(RunQueue, ShowsTheRunningPageBeforeEachProduct) {
  Harness h;
  h.ctrl->SetJobs({Row("a_1.plf", "CO"), Row("b_1.plf", "C")});
  h.ctrl->RunQueue();
  // Three running pages (one per product) and the idle page at the end.
  ASSERT_EQ(h.pages.pages.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(h.pages.pages[i].find("name=\"Stop\""), std::string::npos) << i;
  }
  // The busy picture stands in the Clean cell and is followed at once by row 1's Ortho box, so the
  // page was written for this step and not after it.
  EXPECT_NE(h.pages.pages[0].find("GIF/#138\"></td>\n\t<td><input type=checkbox name=\"O1\""),
            std::string::npos);  // the Clean of row 1 is being made, its Ortho comes next
  EXPECT_EQ(h.ctrl->OptionsPage(), h.pages.pages.back());
  // One message let through before each product, and one inside each product.
  EXPECT_EQ(h.pump.calls, 6);
}

TEST(RunQueue, StopDuringAnOrthoReachesTheKeptResult) {
  Harness h;
  // Call 0 is the Ortho itself, so its maker has to learn of the stop while it works. Its result
  // is then given up, and the VRML has nothing to start from.
  h.makers.post_at_call = {{0, "Stop=Stop+Processing"}};
  h.ctrl->SetJobs({Row("a_1.plf", "OV")});
  h.ctrl->RunQueue();
  EXPECT_TRUE(h.makers.ortho_aborted);
  EXPECT_EQ(h.ctrl->KeptOrtho(), nullptr);
}

// The steps driven one by one, to see the rows between products.
TEST(CreateProduct, StopLeavesTheStoppedProductUnmarked) {
  Harness h;
  // The stop comes in the second of the two rounds below. They run without the clean-up at the end
  // of RunQueue, so the rows and both stop flags can still be looked at.
  h.makers.stop_at_call = 1;
  h.ctrl->SetJobs({Row("a_1.plf", "C"), Row("b_1.plf", "C"), Row("c_1.plf", "C")});
  for (int i = 0; i < 2; ++i) {
    h.ctrl->SetNextProcessStep();
    h.ctrl->CreateProduct();
  }
  EXPECT_TRUE(h.ctrl->Jobs()[0].Has[ProductFile::kCleanTif]);
  EXPECT_FALSE(h.ctrl->Jobs()[1].Has[ProductFile::kCleanTif]);
  EXPECT_TRUE(h.ctrl->StopRequested());
  EXPECT_TRUE(h.ctrl->Document().AbortRequested());
}

TEST(CreateProduct, VrmlWithoutKeptOrthoStillMarksTheRow) {
  Harness h;
  h.ctrl->SetJobs({Row("a_1.plf", "V")});
  h.ctrl->SetNextProcessStep();
  // Step 2 is the VRML step; it is chosen although no ortho was made for it.
  EXPECT_EQ(h.ctrl->Jobs()[0].Step, 2);
  h.ctrl->CreateProduct();
  EXPECT_TRUE(h.makers.calls.empty());
  // The mark is set in the table alone, with no maker called. At the end of a RunQueue the table
  // is read from the disk again, so the mark does not outlast the run.
  EXPECT_TRUE(h.ctrl->Jobs()[0].Has[ProductFile::kOrthoWrl]);
}

TEST(CreateProduct, OrthoKeepsItsResultUntilTheVrmlStep) {
  Harness h;
  h.ctrl->SetJobs({Row("a_1.plf", "OV")});
  h.ctrl->SetNextProcessStep();
  h.ctrl->CreateProduct();
  // The ortho's result is held from its own step until the VRML step has used it, and is then let
  // go. An ASSERT is used because the VRML step below would mean little without it.
  ASSERT_NE(h.ctrl->KeptOrtho(), nullptr);
  EXPECT_TRUE(h.ctrl->Jobs()[0].Has[ProductFile::kOrthoTif]);
  h.ctrl->SetNextProcessStep();
  h.ctrl->CreateProduct();
  EXPECT_EQ(h.ctrl->KeptOrtho(), nullptr);
  EXPECT_TRUE(h.ctrl->Jobs()[0].Has[ProductFile::kOrthoWrl]);
}

TEST(RunQueue, AnOrthoThatMadeNoFileFeedsNothingAfterIt) {
  Harness h;
  // The second log's ortho fails the way a real one does: a result without a product file.
  h.makers.on_call = [&h] {
    // The call is already listed and its result already kept when this hook runs, so back() is the
    // product in work. Other calls pass untouched.
    if (h.makers.calls.back() != "Ortho a_2.plf") return;
    // KeptOrtho gives the result by its base type; the cast relies on the harness's makers
    // producing FakeOrtho. Clearing the path leaves a result in memory that names no file.
    static_cast<ctrl_test::FakeOrtho*>(h.ctrl->KeptOrtho())->product_path.clear();
  };
  // Both rows selected the mosaic, so the failure in a_2 also keeps a_1 from getting one.
  h.ctrl->SetJobs({Row("a_1.plf", "OVMn"), Row("a_2.plf", "OVMn")});
  h.ctrl->RunQueue();
  // No VRML of the missing ortho, and no mosaic opening it.
  EXPECT_EQ(h.makers.calls,
            (std::vector<std::string>{"Ortho a_1.plf", "Vrml a_1.plf", "Ortho a_2.plf"}));
}

TEST(CreateProduct, MosaicMarksTheWholeGroup) {
  Harness h;
  // The first row has an ortho but did not select the mosaic, so the step is found in the second
  // row, index 1. Row b_1 is a group of its own and must stay as it is.
  h.ctrl->SetJobs({Row("a_1.plf", "t"), Row("a_2.plf", "Mt"), Row("b_1.plf", "Mt")});
  h.ctrl->SetNextProcessStep();
  EXPECT_EQ(h.ctrl->CurrentJob(), 1);
  EXPECT_TRUE(h.ctrl->IsMosaicGroupReady());
  h.ctrl->CreateProduct();
  const auto jobs = h.ctrl->Jobs();
  // The ortho was there from the start; the three mosaic files are added to both rows by the one
  // step.
  const FileSet made = {ProductFile::kOrthoTif, ProductFile::kMosaicTif, ProductFile::kMosaicWrl,
                        ProductFile::kMosaicJpg};
  EXPECT_EQ(jobs[0].Has, made);
  EXPECT_EQ(jobs[1].Has, made);
  // The selection moves to the group's first row.
  EXPECT_TRUE(jobs[0].Want[Product::kMosaic]);
  EXPECT_FALSE(jobs[1].Want[Product::kMosaic]);
  EXPECT_FALSE(jobs[2].Has[ProductFile::kMosaicTif]);
  EXPECT_TRUE(jobs[2].Want[Product::kMosaic]);
}

TEST(RunQueue, SelectionsWithoutAMakerAreReportedAtOnceAndLeftOut) {
  Harness none(/*with_makers=*/false);
  none.ctrl->SetJobs({Row("a_1.plf", "n")});
  // Four boxes of one row make the 4 in the message. With no step left over, no run starts, and
  // the one page written is the idle one.
  none.ctrl->OnPost("C1=on&O1=on&V1=on&M1=on&Datum=84&Proj=T\n");
  EXPECT_EQ(none.messages.messages,
            std::vector<std::string>{"This version of Cindral Ground cannot make Clean, Ortho, "
                                     "VRML and Mosaic products yet; the 4 selected are left out "
                                     "of this run."});
  EXPECT_FALSE(none.ctrl->Busy());
  EXPECT_EQ(none.pages.pages.size(), 1u) << "no running page for steps that make nothing";

  // The callback empties two of the makers and leaves Clean and Ortho working.
  Harness some(/*with_makers=*/true, [](ProductMakers& m) {
    m.vrml = nullptr;
    m.mosaic = nullptr;
  });
  some.ctrl->SetJobs({Row("a_1.plf", "n"), Row("b_1.plf", "")});
  // V1 and V2 make the 2 in the message. The mosaic maker is absent too but is not mentioned,
  // because no mosaic was selected. The Clean and Ortho of row 1 are still made.
  some.ctrl->OnPost("C1=on&O1=on&V1=on&V2=on&Datum=84&Proj=T\n");
  EXPECT_EQ(some.messages.messages,
            std::vector<std::string>{"This version of Cindral Ground cannot make VRML products "
                                     "yet; the 2 selected are left out of this run."});
  EXPECT_EQ(some.makers.calls, (std::vector<std::string>{"Clean a_1.plf", "Ortho a_1.plf"}));
}

TEST(RunQueue, CreatesAMissingOutputDirectoryAndSaysSo) {
  Harness h;
  h.AddLog("a_1.plf", 3);
  const std::string out = h.dir / "fresh/products/";
  h.ctrl->SetOutputDir(out);
  h.ctrl->RescanInputs();
  h.ctrl->SelectProducts("a_1.plf", {Product::kClean});
  h.ctrl->RunQueue();
  EXPECT_TRUE(std::filesystem::is_directory(out));
  EXPECT_EQ(h.makers.calls, std::vector<std::string>{"Clean a_1.plf"});
  // A directory made on the way is reported in the status bar; a message is kept for the failure
  // below.
  EXPECT_EQ(h.status_bar.pane_text[1], "Created the output directory " + out);
  EXPECT_TRUE(h.messages.messages.empty());

  // An output directory that cannot be made: one message, no product, the run ends.
  Harness blocked;
  blocked.AddLog("a_1.plf", 3);
  // An ordinary file stands where a directory is needed, so nothing can be created below it.
  blocked.dir.WriteFile("plain-file", "x");
  blocked.ctrl->SetOutputDir(blocked.dir / "plain-file/products");
  blocked.ctrl->RescanInputs();
  blocked.ctrl->SelectProducts("a_1.plf", {Product::kClean});
  blocked.ctrl->RunQueue();
  EXPECT_TRUE(blocked.makers.calls.empty());
  ASSERT_EQ(blocked.messages.messages.size(), 1u);
  // The path is joined first, because the slash operator binds tighter than the plus. It was set
  // without a slash at its end and is reported with one. Only the start of the message is
  // compared; what follows the path is left open.
  EXPECT_TRUE(blocked.messages.messages[0].starts_with("Unable to create the output directory:\n" +
                                                       blocked.dir / "plain-file/products/\n"))
      << blocked.messages.messages[0];
  EXPECT_FALSE(blocked.ctrl->Busy());
}

TEST(RunQueue, TheSecondPaneNamesEachProductAndTheRunPosition) {
  Harness h;
  LogJob big = Row("b_1.plf", "C");
  big.NumRecords = 10;
  h.ctrl->SetJobs({Row("a_1.plf", "CO"), big});
  std::vector<std::string> panes;
  std::vector<std::vector<std::int64_t>> positions;
  // Runs inside each product and captures by reference, so it reads the pane and the position as
  // they are at that moment. After the run both are cleared.
  h.makers.on_call = [&] {
    panes.push_back(h.status_bar.pane_text[1]);
    const CProcessHtmlCtrl::RunPosition p = h.ctrl->Position();
    // a_1 counts 1 for its Clean and 1 for its Ortho, and b_1 counts 10, which makes 12 in total.
    // At the third product 2 are done and 10 are in work. The index counts from 1, as in the
    // pane's text.
    positions.push_back({p.index, p.count, p.done_records, p.current_records, p.total_records});
  };
  h.ctrl->RunQueue();
  EXPECT_EQ(panes, (std::vector<std::string>{"Product 1 of 3: Clean of a_1.plf",
                                             "Product 2 of 3: Ortho of a_1.plf",
                                             "Product 3 of 3: Clean of b_1.plf"}));
  // Rows without records count as one.
  EXPECT_EQ(positions, (std::vector<std::vector<std::int64_t>>{
                           {1, 3, 0, 1, 12}, {2, 3, 1, 1, 12}, {3, 3, 2, 10, 12}}));
  EXPECT_EQ(h.status_bar.pane_text[1], "") << "the pane is empty again after the run";
  EXPECT_EQ(h.ctrl->Position().count, 0);
}

TEST(RefreshFromDisk, ANewPageOnlyWhenTheDiskChangedAndNeverOverTheHelpPage) {
  Harness h;
  h.AddLog("a_1.plf", 3);
  h.ctrl->RescanInputs();
  h.ctrl->ShowNewOptionsPage();
  const std::size_t pages = h.pages.pages.size();
  EXPECT_FALSE(h.ctrl->RefreshFromDisk(false));
  EXPECT_EQ(h.pages.pages.size(), pages) << "nothing changed: the page and its ticks stay";
  EXPECT_TRUE(h.ctrl->RefreshFromDisk(true));
  EXPECT_EQ(h.pages.pages.size(), pages + 1) << "asked for: a new page anyway";

  // A product file that turns up in the output directory is a change, and the new page links it.
  h.dir.WriteFile("out/a_1_clean.tif", "x");
  EXPECT_TRUE(h.ctrl->RefreshFromDisk(false));
  EXPECT_NE(h.pages.pages.back().find("a_1_clean.tif"), std::string::npos);
  // Makes the disk differ from the table once more, for the refresh that comes while the help page
  // is showing.
  std::filesystem::remove(h.dir / "out/a_1_clean.tif");

  h.ctrl->OnPost("Help=Help\n");
  EXPECT_TRUE(h.ctrl->HelpShowing());
  // The change is found and reported, but the page on show is left alone; the new table waits
  // until the user goes back.
  EXPECT_TRUE(h.ctrl->RefreshFromDisk(false));
  EXPECT_EQ(h.pages.pages.back(), h.ctrl->HelpPage()) << "the help page stays";
  h.ctrl->OnPost("ReturnFromHelp=Back\n");
  EXPECT_EQ(h.pages.pages.back().find("a_1_clean.tif"), std::string::npos)
      << "Back shows the table as the disk has it now";
  EXPECT_FALSE(h.ctrl->HelpShowing());
}

TEST(SetNextProcessStep, TakesTheNextWantedProduct) {
  struct Case {
    std::vector<LogJob> rows;
    int current_job;  // after the call
    int step;         // of that row
  };
  // A third argument puts the row at that step already; the other rows have not started. The
  // search goes on from there: with "CM" at step 0 the next is 3, and from step 3 of a_1 it moves
  // to b_1. Rows with nothing selected are passed over.
  const Case cases[] = {
      {{Row("a_1.plf", "COVM")}, 0, 0},
      {{Row("a_1.plf", "COVM", 0)}, 0, 1},
      {{Row("a_1.plf", "CM", 0)}, 0, 3},
      {{Row("a_1.plf", "M")}, 0, 3},
      {{Row("a_1.plf", "COVM", 3), Row("b_1.plf", "V")}, 1, 2},
      {{Row("a_1.plf", ""), Row("b_1.plf", ""), Row("c_1.plf", "O")}, 2, 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Harness h;
    h.ctrl->SetJobs(cases[i].rows);
    h.ctrl->SetNextProcessStep();
    EXPECT_TRUE(h.ctrl->Busy()) << i;
    EXPECT_EQ(h.ctrl->CurrentJob(), cases[i].current_job) << i;
    EXPECT_EQ(h.ctrl->Jobs()[cases[i].current_job].Step, cases[i].step) << i;
  }
}

TEST(SetNextProcessStep, EndsAfterTheLastRow) {
  Harness h;
  h.ctrl->SetJobs({Row("a_1.plf", "C", 0), Row("b_1.plf", "")});
  h.ctrl->SetNextProcessStep();
  EXPECT_FALSE(h.ctrl->Busy());
  // One past the last of the two rows, so it is not a valid index: check Busy before using
  // CurrentJob to look up a row.
  EXPECT_EQ(h.ctrl->CurrentJob(), 2);
  EXPECT_EQ(h.ctrl->Jobs()[0].Step, -1);
}

TEST(ProcessControl, CreationReadsTheSettingsAndShowsWgs84) {
  test::TempDir dir;
  MemorySettings settings;
  // The stored choices differ from the ones the page offers, so that reading them and resetting
  // them can be told apart.
  settings.values["LastUsed/Datum"] = "2";
  settings.values["LastUsed/Projection"] = "1";
  settings.values["LastUsed/OutputDir"] = dir / "products";
  RecordingPageHost pages;
  ScriptedFolderDialog folders;
  NullMessagePump pump;
  RecordingMessageSink messages;
  NullCaptionSink caption;
  CProcessHtmlCtrl ctrl(ProcessHost{.settings = settings,
                                    .pages = pages,
                                    .folders = folders,
                                    .pump = pump,
                                    .messages = messages,
                                    .caption = caption,
                                    .program_path = "/opt/cindral/bin/cindral-ground"},
                        {});
  EXPECT_EQ(ctrl.InputDir(), "/data/");
  EXPECT_EQ(ctrl.OutputDir(), dir / "products/");
  EXPECT_EQ(ctrl.Datum(), 2);
  EXPECT_EQ(ctrl.Projection(), 1);
  EXPECT_EQ(ctrl.HelpPage(), GenerateHelpPage());
  // Creating the controller writes no page; the first comes with ShowNewOptionsPage.
  EXPECT_TRUE(pages.pages.empty());
  ctrl.ShowNewOptionsPage();
  // The page offers only WGS-84 and TM, so showing it sets both choices back to 0, whatever the
  // settings held.
  EXPECT_EQ(ctrl.Datum(), 0);
  EXPECT_EQ(ctrl.Projection(), 0);
  EXPECT_NE(pages.pages.back().find("value=\"84\" checked>WGS-84"), std::string::npos);
}

TEST(FormPosts, SelectionsStartARunForTheirRows) {
  Harness h;
  // Twelve logs give row numbers of two digits. The leading zero keeps the order of the names
  // equal to the numbers.
  for (int i = 1; i <= 12; ++i)
    h.AddLog("m_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".plf", 1);
  h.ctrl->RescanInputs();
  ASSERT_EQ(h.ctrl->JobCount(), 12);
  // C12 has to be read as row 12 and not as row 1. It stands before O1 in the post, but the run
  // follows the table, so the Ortho of row 1 comes first.
  h.ctrl->BeforeNavigate("about:blank", "", "C12=on&O1=on&Datum=84&Proj=T", "");
  EXPECT_EQ(h.makers.calls, (std::vector<std::string>{"Ortho m_01.plf", "Clean m_12.plf"}));
  // The selections are gone after the run.
  for (const LogJob& job : h.ctrl->Jobs()) EXPECT_FALSE(job.Want.Any());
}

TEST(FormPosts, HelpAndBackAndEmptyPosts) {
  Harness h;
  h.ctrl->ShowNewOptionsPage();
  const std::string options = h.ctrl->OptionsPage();
  h.ctrl->BeforeNavigate("about:blank", "", "Help=Help", "");
  EXPECT_EQ(h.pages.pages.back(), h.ctrl->HelpPage());
  h.ctrl->BeforeNavigate("about:blank", "", "ReturnFromHelp=Back", "");
  EXPECT_EQ(h.pages.pages.back(), options);
  const std::size_t written = h.pages.pages.size();
  h.ctrl->BeforeNavigate("about:blank", "", "", "");  // a navigation without a post
  EXPECT_EQ(h.pages.pages.size(), written);
  EXPECT_EQ(h.pages.unprepared_writes, 0);
}

TEST(FormPosts, BrowsingForTheInputDirectory) {
  Harness h;
  h.AddLog("a_1.plf", 2);
  std::filesystem::create_directories(h.dir / "other");
  // A file of this size counts as one record, which the page shows below as "(1)".
  h.dir.WriteSizedFile("other/z_1.plf", 8560);
  h.ctrl->RescanInputs();
  h.ctrl->ShowNewOptionsPage();
  const std::string before = h.ctrl->OptionsPage();

  h.folders.replies = {std::nullopt};  // cancelled
  h.ctrl->BeforeNavigate("about:blank", "", "BrowseSrc=Browse+...", "");
  EXPECT_EQ(h.folders.start_folders.back(), h.dir / "in/");
  EXPECT_EQ(h.ctrl->InputDir(), h.dir / "in/");
  EXPECT_EQ(h.ctrl->Jobs()[0].FileName, "a_1.plf");
  EXPECT_EQ(h.pages.pages.back(), before);

  h.folders.replies = {h.dir / "other"};
  // The folder comes back without a slash at its end and is stored with one. Its logs are in the
  // table at once, with no call of RescanInputs here.
  h.ctrl->BeforeNavigate("about:blank", "", "BrowseSrc=Browse+...", "");
  EXPECT_EQ(h.ctrl->InputDir(), h.dir / "other/");
  ASSERT_EQ(h.ctrl->JobCount(), 1);
  EXPECT_EQ(h.ctrl->Jobs()[0].FileName, "z_1.plf");
  EXPECT_NE(h.pages.pages.back().find("<b>z_1</b> (1)"), std::string::npos);
  // Asked before the line below, because the square brackets would add an empty entry if there
  // were none.
  EXPECT_TRUE(h.settings.values.count("LastUsed/OutputDir"));  // the input path is not stored
  EXPECT_EQ(h.settings.values["LastUsed/OutputDir"], h.dir / "out/");
}

TEST(FormPosts, BrowsingForTheOutputDirectoryStoresItAfterThePage) {
  Harness h;
  h.ctrl->ShowNewOptionsPage();
  std::size_t pages_at_store = 0;
  // Notes how many pages had been written when the setting was stored. If that equals the number
  // at the end, the page came first and the store after it.
  h.settings.on_write = [&] { pages_at_store = h.pages.pages.size(); };

  h.folders.replies = {std::nullopt};
  h.ctrl->BeforeNavigate("about:blank", "", "BrowseDest=Browse+...", "");
  EXPECT_EQ(pages_at_store, 0u);  // cancelled: nothing stored
  EXPECT_EQ(h.ctrl->OutputDir(), h.dir / "out/");

  h.folders.replies = {h.dir / "new"};
  h.ctrl->BeforeNavigate("about:blank", "", "BrowseDest=Browse+...", "");
  EXPECT_EQ(h.ctrl->OutputDir(), h.dir / "new/");
  EXPECT_EQ(h.settings.values["LastUsed/OutputDir"], h.dir / "new/");
  EXPECT_EQ(pages_at_store, h.pages.pages.size());
  EXPECT_NE(h.pages.pages.back().find(h.dir / "new/"), std::string::npos);
  EXPECT_TRUE(h.messages.messages.empty());

  // The new directory cannot be stored this time, and one message has to name it.
  h.settings.fail_writes = true;
  h.folders.replies = {h.dir / "third"};
  h.ctrl->BeforeNavigate("about:blank", "", "BrowseDest=Browse+...", "");
  ASSERT_EQ(h.messages.messages.size(), 1u);
  EXPECT_NE(h.messages.messages[0].find(h.dir / "third/"), std::string::npos);
}

TEST(FormPosts, DuringARunOnlyStopIsHonoured) {
  Harness h;
  // One post for each of the first three products. The folder reply is there so that a dialog
  // opened during the run would show in the input directory.
  h.makers.post_at_call = {{0, "BrowseSrc=Browse+..."}, {1, "C1=on&C2=on"}, {2, "Stop=Stop"}};
  h.folders.replies = {h.dir / "other"};
  h.ctrl->SetJobs(
      {Row("a_1.plf", "C"), Row("b_1.plf", "C"), Row("c_1.plf", "C"), Row("d_1.plf", "C")});
  h.ctrl->RunQueue();
  EXPECT_TRUE(h.folders.start_folders.empty());
  EXPECT_EQ(h.ctrl->InputDir(), h.dir / "in/");
  // c_1 is listed because the Stop came while it was in work; d_1 is left out.
  EXPECT_EQ(h.makers.calls,
            (std::vector<std::string>{"Clean a_1.plf", "Clean b_1.plf", "Clean c_1.plf"}));
}

TEST(FormPosts, AStopFromAStalePageDoesNotCancelTheNextRun) {
  Harness h;
  // No run is going on, so the post must leave no flag behind; otherwise the run below would end
  // without its Clean.
  h.ctrl->BeforeNavigate("about:blank", "", "Stop=Stop+Processing", "");
  EXPECT_FALSE(h.ctrl->StopRequested());
  h.ctrl->SetJobs({Row("a_1.plf", "C")});
  h.ctrl->RunQueue();
  EXPECT_EQ(h.makers.calls, (std::vector<std::string>{"Clean a_1.plf"}));
}

}  // namespace
}  // namespace cg
