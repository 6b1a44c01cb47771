// Headless runs over a small simulated mission with makers that record their calls, show
// progress like the real products and write the files the inventory looks for.
#include "app/headless_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/progress_bar.h"
#include "sim/mission.h"
#include "support/recording_message_sink.h"
#include "support/stub_ortho_result.h"
#include "support/temp_dir.h"
#include "util/paths.h"

namespace cg {
namespace {

// The result that the recorder's Ortho step leaves in kept_ortho. Its title lets the VRML step
// record which result it was handed, instead of repeating the log named in its own input.
class Ortho final : public test::StubOrthoResult {
 public:
  explicit Ortho(std::string log_title) : title(std::move(log_title)) {}
  std::string title;
};

// A product file, put in place by renaming as the makers do.
void Touch(const std::string& path) {
  // The products directory and its vrml/ folder come into being here when a product is first
  // written, so makers need no setup.
  std::filesystem::create_directories(DirectoryPart(path));
  // The temporary stream is closed at the end of this statement, before the rename.
  std::ofstream(path + ".new") << "x";
  std::filesystem::rename(path + ".new", path);
}

// Makers that note each call before showing progress, so a product that is stopped halfway still
// appears in calls, but write their file only if the progress ran to its end. The makers capture
// this, so the recorder must outlive each ProductMakers it hands out.
struct Recorder {
  std::vector<std::string> calls;

  // A product's progress: a labelled bar stepped a few times, stopping early when asked.
  static bool Progress(const ProductContext& context, const char* label) {
    CProgressBar bar(&context.status_bar, context.pump);
    // The range of 4 matches the four steps below, so an undisturbed product ends with a full bar.
    bar.Create(label, 50, 4, true, 0);
    for (int i = 0; i < 4; ++i) {
      bar.StepIt();
      // Asked after each step, so a stop request raised during the product ends it before its file
      // is written.
      if (context.StopRequested()) return false;
    }
    return true;
  }

  ProductMakers Makers() {
    ProductMakers makers;
    makers.clean = [this](const ProductContext& context, MakerInput& input) {
      calls.push_back("Clean " + FileTitle(input.log_path));
      if (Progress(context, "Cleaning"))
        Touch(context.output_dir + FileTitle(input.log_path) + "_clean.tif");
    };
    makers.ortho = [this](const ProductContext& context, MakerInput& input) {
      calls.push_back("Ortho " + FileTitle(input.log_path));
      auto ortho = std::make_unique<Ortho>(FileTitle(input.log_path));
      // Moving the pointer into input does not move the object, so this reference stays valid
      // below.
      Ortho& made = *ortho;
      input.kept_ortho = std::move(ortho);
      if (Progress(context, "Rectifying")) {
        // Set only once the progress is complete: a stopped Ortho leaves a result without the path
        // of a file that does not exist.
        made.product_path = context.output_dir + FileTitle(input.log_path) + "_ortho.tif";
        Touch(made.product_path);
      }
    };
    makers.vrml = [this](const ProductContext& context, MakerInput& input) {
      // Relies on an Ortho step of this same recorder having filled kept_ortho; the cast is
      // unchecked, and without that step there is nothing to dereference.
      const std::string title = static_cast<Ortho&>(*input.kept_ortho).title;
      calls.push_back("VRML " + title);
      if (Progress(context, "Tiling")) Touch(context.output_dir + "vrml/" + title + "_ortho.wrl");
    };
    makers.mosaic = [this](const ProductContext& context, MakerInput& input) {
      const GroupRequest& request = input.group;
      // Lists the orthos in the order of the request, for example "Mosaic G: G_1_ortho G_2_ortho",
      // so a test sees a missing, extra or misplaced input.
      std::string call = "Mosaic " + request.group_name + ":";
      for (const std::string& path : request.ortho_paths) call += " " + FileTitle(path);
      calls.push_back(call);
      if (Progress(context, "Mosaic"))
        Touch(context.output_dir + request.group_name + "_mosaic.tif");
    };
    return makers;
  }
};

// One small simulated mission for every test: three runs of a few lines.
class HeadlessRun : public ::testing::Test {
 protected:
  // Runs once for the whole suite, as simulating is the costly part. The tests share these files,
  // so they must not change them; each test gets its own output_ and recorder_.
  static void SetUpTestSuite() {
    mission_ = new test::TempDir;
    sim::MissionOptions options;
    options.runs = 3;
    options.lines = 40;
    options.name = "250815_1420_SimFire";
    sim::MissionSummary summary;
    std::string error;
    ASSERT_TRUE(sim::SimulateMission(mission_->path(), options, {}, summary, error)) << error;
  }
  static void TearDownTestSuite() {
    delete mission_;
    mission_ = nullptr;
  }

  // The mission's logs into output_/products, made by the recorder's makers, unless the request
  // or the caller says otherwise.
  int Run(HeadlessRequest request, std::function<bool()> stop_wanted = {},
          const ProductMakers* makers = nullptr) {
    if (request.input_dir.empty()) request.input_dir = mission_->path();
    // Names a directory that does not exist yet, which lets tests check that a run with nothing to
    // make does not create it.
    if (request.output_dir.empty()) request.output_dir = output_.path() + "/products";
    // Line mode leaves out the redrawing sequences, so tests can search progress_text_ for plain
    // text.
    ConsoleProgress progress(progress_text_, /*live=*/false);
    const HeadlessIo io{.out = out_,
                        .errors = errors_,
                        .progress = progress,
                        .messages = messages_,
                        .stop_wanted = std::move(stop_wanted)};
    // Passing makers replaces the recorder's altogether; a test that wants to change one of them
    // starts from a copy of recorder_.Makers().
    return RunHeadless(request, io, makers != nullptr ? *makers : recorder_.Makers(),
                       "/opt/cindral/bin/cindral-ground");
  }

  static test::TempDir* mission_;
  test::TempDir output_;
  Recorder recorder_;
  // These collect the output of every Run in a test. After a second Run, either clear them or
  // search for a part instead of comparing the whole text.
  std::ostringstream out_, errors_, progress_text_;
  RecordingMessageSink messages_;
};

test::TempDir* HeadlessRun::mission_ = nullptr;

// Each log goes through its own products before the next log begins, and the group's single Mosaic
// comes last, when all three orthos are there.
TEST_F(HeadlessRun, AllProductsInOrderPerLog) {
  HeadlessRequest request;
  request.products = {Product::kClean, Product::kOrtho, Product::kVrml, Product::kMosaic};
  ASSERT_EQ(Run(request), 0) << errors_.str();
  const std::string m = "250815_1420_SimFire";
  EXPECT_EQ(recorder_.calls,
            (std::vector<std::string>{
                "Clean " + m + "_1", "Ortho " + m + "_1", "VRML " + m + "_1", "Clean " + m + "_2",
                "Ortho " + m + "_2", "VRML " + m + "_2", "Clean " + m + "_3", "Ortho " + m + "_3",
                "VRML " + m + "_3",
                "Mosaic " + m + ": " + m + "_1_ortho " + m + "_2_ortho " + m + "_3_ortho"}));
  // The table printed at the end is the disk's: every product found, no selections left.
  const std::string table = out_.str();
  EXPECT_NE(table.find(m + "_1.plf"), std::string::npos) << table;
  EXPECT_NE(table.find(m + "_3.plf"), std::string::npos) << table;
  EXPECT_EQ(table.find("Selected"), std::string::npos) << table;
  EXPECT_NE(table.find(m + " (3 logs)"), std::string::npos) << table;
  // One line per product, then one per phase of its progress.
  const std::string progress = progress_text_.str();
  // The bar moves four times but "Cleaning" stands there once, directly between the lines of the
  // two products.
  EXPECT_NE(progress.find(m + "_1.plf: Clean\n    Cleaning\n" + m + "_1.plf: Ortho\n"),
            std::string::npos)
      << progress;
  // The first log's Mosaic step is announced but makes nothing, since the group's mosaic is made
  // after the last log.
  EXPECT_NE(progress.find(m + "_1.plf: Mosaic (nothing to do now"), std::string::npos) << progress;
  EXPECT_TRUE(messages_.messages.empty());
  EXPECT_TRUE(errors_.str().empty());
}

TEST_F(HeadlessRun, OnlyTheNamedLogs) {
  HeadlessRequest request;
  request.products = {Product::kClean};
  // Covers both ways to name a log: a bare title without extension, and a full path. Log 1 is not
  // named and must not be touched.
  request.logs = {"250815_1420_SimFire_2", mission_->path() + "/250815_1420_SimFire_3.plf"};
  ASSERT_EQ(Run(request), 0) << errors_.str();
  EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"Clean 250815_1420_SimFire_2",
                                                       "Clean 250815_1420_SimFire_3"}));
}

// Choosing no product ends with status 2, while a log or directory that cannot be found gives 1.
TEST_F(HeadlessRun, RefusesToStartWithoutWhatItNeeds) {
  HeadlessRequest request;
  EXPECT_EQ(Run(request), 2);
  EXPECT_EQ(errors_.str(),
            "cindral-ground process: choose the products to make: --clean, --ortho, --vrml, "
            "--mosaic, --package or --all\n");

  request.products = {Product::kClean};
  request.logs = {"250815_1420_SimFire_9.plf"};
  EXPECT_EQ(Run(request), 1);
  // Searches instead of comparing, because errors_ still holds the message of the first refusal.
  EXPECT_NE(errors_.str().find("no log 250815_1420_SimFire_9.plf in " + mission_->path() + "/"),
            std::string::npos)
      << errors_.str();
  // Both refusals so far must come before the first maker call and before a table is printed.
  EXPECT_TRUE(recorder_.calls.empty());
  EXPECT_TRUE(out_.str().empty());

  HeadlessRequest missing;
  missing.products = {Product::kClean};
  missing.input_dir = output_.path() + "/no-such-dir";
  EXPECT_EQ(Run(missing), 1);
  EXPECT_NE(errors_.str().find(output_.path() + "/no-such-dir"), std::string::npos);
}

// The stop condition turns true when the second call is recorded. Ortho records itself before its
// first step, so Clean finishes undisturbed and Ortho ends inside its progress loop; logs 2 and 3
// are not begun.
TEST_F(HeadlessRun, StopEndsTheRunInsideTheRunningProduct) {
  HeadlessRequest request;
  request.products = {Product::kClean, Product::kOrtho};
  // The interrupt arrives while the first log's Ortho runs.
  EXPECT_EQ(Run(request, [this] { return recorder_.calls.size() >= 2; }), kExitStopped);
  EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"Clean 250815_1420_SimFire_1",
                                                       "Ortho 250815_1420_SimFire_1"}));
  // The stopped Ortho left nothing; the Clean before it is in the final table.
  EXPECT_FALSE(
      std::filesystem::exists(output_.path() + "/products/250815_1420_SimFire_1_ortho.tif"));
  // The table is printed after a stop as well, so the user sees what was finished.
  EXPECT_NE(out_.str().find("250815_1420_SimFire_1.plf"), std::string::npos);
  EXPECT_NE(progress_text_.str().find("Stopping"), std::string::npos);
}

TEST_F(HeadlessRun, StepsWithoutAMakerAreReportedAndSkipped) {
  HeadlessRequest request;
  request.products = {Product::kVrml};
  request.logs = {"250815_1420_SimFire_1"};
  // A default ProductMakers holds empty functions, which stand for products that this build cannot
  // make. The run must notice this rather than call them.
  const ProductMakers none;
  EXPECT_EQ(Run(request, {}, &none), kExitNotMade);
  // The missing step is told twice: in the progress when its turn comes, and among the errors at
  // the end with its reason.
  EXPECT_NE(progress_text_.str().find("250815_1420_SimFire_1.plf: VRML (not built"),
            std::string::npos)
      << progress_text_.str();
  EXPECT_NE(errors_.str().find("250815_1420_SimFire_1.plf: VRML not made: not built"),
            std::string::npos)
      << errors_.str();
}

TEST_F(HeadlessRun, LogNamesMatchInAnyCaseButOnlyInTheInputDirectory) {
  // The same name in another directory is not the input directory's log.
  HeadlessRequest request;
  request.products = {Product::kClean};
  const std::string elsewhere = output_.path() + "/other/250815_1420_SimFire_2.plf";
  std::filesystem::create_directories(output_.path() + "/other");
  // The copy makes the file really exist, so the refusal can only come from where it lies, not
  // from a failed lookup.
  std::filesystem::copy_file(mission_->path() + "/250815_1420_SimFire_2.plf", elsewhere);
  request.logs = {elsewhere};
  EXPECT_EQ(Run(request), 1);
  EXPECT_NE(errors_.str().find(elsewhere + " is not in the input directory " + mission_->path()),
            std::string::npos)
      << errors_.str();
  EXPECT_TRUE(recorder_.calls.empty());
  EXPECT_FALSE(std::filesystem::exists(output_.path() + "/products")) << "made for nothing";

  // The first name differs from the file in its case and extension, the second is a relative path
  // in lower case without extension.
  request.logs = {"250815_1420_SIMFIRE_2.PLF", "./250815_1420_simfire_3"};
  // A relative path counts from the working directory, like any path on a command line.
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process. It is put back before the ASSERT below,
  // which leaves the test on failure and would otherwise strand later tests in the mission's
  // directory.
  std::filesystem::current_path(mission_->path());
  const int code = Run(request);
  std::filesystem::current_path(cwd);
  ASSERT_EQ(code, 0) << errors_.str();
  // The calls carry the names as they are on disk, not as they were typed.
  EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"Clean 250815_1420_SimFire_2",
                                                       "Clean 250815_1420_SimFire_3"}));
}

TEST_F(HeadlessRun, ProductsNotMadeGiveTheirOwnLineAndTheExitStatus) {
  ProductMakers makers = recorder_.Makers();
  // Copied out first because makers.clean is replaced below; the wrapper calls this copy for the
  // other logs instead of itself.
  const auto clean = makers.clean;
  // The second log's Clean fails the way a maker does: a message box, no file.
  makers.clean = [clean](const ProductContext& context, MakerInput& input) {
    // Only log 2 fails. Returning after the message, with no file written, is all that tells the
    // run about it.
    if (FileTitle(input.log_path).ends_with("_2")) {
      context.messages.ShowMessage("Unable to open TIFF file for strip chart output:\n/x/y.tmp");
      return;
    }
    clean(context, input);
  };
  HeadlessRequest request;
  request.products = {Product::kClean};
  EXPECT_EQ(Run(request, {}, &makers), kExitNotMade);
  // The message box itself is shown as for the window; the summary names the product.
  EXPECT_EQ(messages_.messages,
            std::vector<std::string>{"Unable to open TIFF file for strip chart output:\n/x/y.tmp"});
  // The comparison is exact, so logs 1 and 3 must add no line. The line break inside the message
  // becomes a space, which keeps the summary at one line per product.
  EXPECT_EQ(errors_.str(),
            "cindral-ground process: 250815_1420_SimFire_2.plf: Clean not made: Unable to open "
            "TIFF file for strip chart output: /x/y.tmp\n");

  // Made again over the old files: every product counts as made.
  errors_.str("");
  // Logs 1 and 3 still have their files from the first run, so success must not depend on a file
  // being absent beforehand.
  EXPECT_EQ(Run(request), 0) << errors_.str();
}

// The stop is wanted from the first time it is asked, so the products directory must not be
// created ahead of the first product. The products left undone are still reported, with "stopped"
// as the reason.
TEST_F(HeadlessRun, AStopBeforeAnythingIsMadeLeavesNoOutputDirectory) {
  HeadlessRequest request;
  request.products = {Product::kClean};
  EXPECT_EQ(Run(request, [] { return true; }), kExitStopped);
  EXPECT_FALSE(std::filesystem::exists(output_.path() + "/products"));
  EXPECT_NE(errors_.str().find("250815_1420_SimFire_1.plf: Clean not made: stopped"),
            std::string::npos)
      << errors_.str();
}

// Checks the exact bytes, because in-place drawing depends on them: a carriage return goes back to
// the line's start and "\x1b[K" erases what a longer text left behind.
TEST(ConsoleProgress, LiveBarRedrawsInPlace) {
  std::ostringstream text;
  ConsoleProgress progress(text, /*live=*/true);
  NullMessagePump pump;
  {
    CProgressBar bar(&progress, pump);
    bar.Create("Pass 1", 50, 10, true, 0);
    bar.SetPos(5);
    bar.SetPos(5);  // unchanged: not drawn again
    // Ordinary text first wipes the bar and then takes its line. The bar is not drawn again until
    // its position changes.
    progress.Line("a line");
    bar.SetPos(10);
    // The sink writes through the same ConsoleProgress, which knows that a bar is on the line and
    // clears it first.
    ConsoleMessageSink messages(progress);
    messages.ShowMessage("run_1: heat map: 3 isolated heat sources");  // not glued to the bar
  }
  // Position 5 of 10 fills 15 of the 30 cells. The text is read after the bar is gone, so its
  // destruction must add nothing here.
  EXPECT_EQ(text.str(),
            "\r    Pass 1 [..............................] 0%\x1b[K"
            "\r    Pass 1 [###############...............] 50%\x1b[K"
            "\r\x1b[K"
            "a line\n"
            "\r    Pass 1 [##############################] 100%\x1b[K"
            "\r\x1b[K"
            "run_1: heat map: 3 isolated heat sources\n");
}

// Steps alone write nothing in this mode; a line comes from a label that opens a new phase.
TEST(ConsoleProgress, LineModeWritesEachPhaseOnce) {
  // One line per phase of a product, however often the numbers in its label change.
  std::ostringstream out;
  ConsoleProgress console(out, /*live=*/false);
  NullMessagePump pump;
  CProgressBar bar(&console, pump);
  bar.Create("Initializing (1/2)", 50, 100, true, 0);
  bar.StepIt();
  bar.SetLabel("Initializing (2/2)");
  bar.SetLabel("Rectifying 3 (mm:ss)");
  // A countdown as a product shows it: these labels differ from "Rectifying 3 (mm:ss)" only in
  // their count and time, and none of them may add a line.
  for (const char* label :
       {"Rectifying 2 (00:00)", "Rectifying 1 (00:04)", "Rectifying 0 (00:00)"}) {
    bar.StepIt();
    bar.SetLabel(label);
  }
  bar.SetLabel("Updating");
  // Both "Initializing" labels get a line of their own, unlike the countdown, so a change to how
  // labels are compared has to keep the two cases apart.
  EXPECT_EQ(out.str(),
            "    Initializing (1/2)\n    Initializing (2/2)\n    Rectifying 3 (mm:ss)\n"
            "    Updating\n");
}

}  // namespace
}  // namespace cg
