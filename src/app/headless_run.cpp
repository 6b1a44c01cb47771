#include "app/headless_run.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/folder_dialog.h"
#include "app/job_table_text.h"
#include "app/page_host.h"
#include "app/process_html_ctrl.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {

namespace {

// A headless run neither reads nor changes the user's profile: its directories are given.
class NoSettings final : public SettingsStore {
 public:
  std::string ReadText(std::string_view, std::string_view,
                       std::string_view default_value) const override {
    return std::string(default_value);
  }
  int ReadInt(std::string_view, std::string_view, int default_value) const override {
    return default_value;
  }
  bool WriteText(std::string_view, std::string_view, std::string_view) override { return false; }
};

// No window messages arrive; a stop comes from outside (a signal) and is delivered the way the
// "Stop Processing" button would be, inside the product's progress step.
class StopPollingPump final : public MessagePump {
 public:
  StopPollingPump(const std::function<bool()>& stop_wanted, ConsoleProgress& progress)
      : stop_wanted_(stop_wanted), progress_(progress) {}
  void Attach(CProcessHtmlCtrl* ctrl) { ctrl_ = ctrl; }
  bool Stopped() const { return stopped_; }

  void PumpOneMessage() override {
    if (stopped_ || ctrl_ == nullptr || !stop_wanted_ || !stop_wanted_()) return;
    stopped_ = true;
    progress_.Line("Stopping: the running product ends at its next checkpoint.");
    ctrl_->StopProcessing();
  }

 private:
  const std::function<bool()>& stop_wanted_;
  ConsoleProgress& progress_;
  CProcessHtmlCtrl* ctrl_ = nullptr;
  bool stopped_ = false;
};

constexpr const char* kStepNames[] = {"Clean", "Ortho", "VRML", "Mosaic"};

bool HasMaker(const ProductMakers& makers, int step) {
  switch (step) {
    case 0:
      return static_cast<bool>(makers.clean);
    case 1:
      return static_cast<bool>(makers.ortho);
    case 2:
      return static_cast<bool>(makers.vrml);
    case 3:
      return static_cast<bool>(makers.mosaic);
    default:
      return false;
  }
}

// The run loop shows its page before every product; here that page becomes one line naming
// the product about to be made.
class ProductLinePages final : public PageHost {
 public:
  ProductLinePages(ConsoleProgress& progress, const ProductMakers& makers)
      : progress_(progress), makers_(makers) {}
  void Attach(const CProcessHtmlCtrl* ctrl) { ctrl_ = ctrl; }

  void PrepareNewPage() override {}
  void WritePage(std::string_view) override {
    if (ctrl_ == nullptr || !ctrl_->Busy()) return;
    const int row = ctrl_->CurrentJob();
    if (row < 0 || row >= ctrl_->JobCount()) return;
    const LogJob& job = ctrl_->Jobs()[row];
    if (job.Step < 0 || job.Step > 3) return;
    std::string line = PrintableText(job.FileName) + ": " + kStepNames[job.Step];
    if (!HasMaker(makers_, job.Step)) {
      line += " (not built into this program yet: skipped)";
    } else if (job.Step == 2 && ctrl_->KeptOrtho() == nullptr) {
      line += " (no ortho of this log made in this run: nothing to drape)";
    } else if (job.Step == 3 && !ctrl_->IsMosaicGroupReady()) {
      line += " (nothing to do now: the group's mosaic exists or waits for its other orthos)";
    }
    progress_.Line(line);
  }

 private:
  ConsoleProgress& progress_;
  const ProductMakers& makers_;
  const CProcessHtmlCtrl* ctrl_ = nullptr;
};

// The row a command-line name means: a file name, a path to the log, or a file title.
const LogJob* FindLog(std::span<const LogJob> jobs, const std::string& name) {
  const std::string file_name = FileNamePart(name);
  const auto by_name = std::find_if(jobs.begin(), jobs.end(),
                                    [&](const LogJob& job) { return job.FileName == file_name; });
  if (by_name != jobs.end()) return &*by_name;
  const auto by_title = std::find_if(jobs.begin(), jobs.end(), [&](const LogJob& job) {
    return FileTitle(job.FileName) == file_name;
  });
  return by_title != jobs.end() ? &*by_title : nullptr;
}

bool EnsureDirectory(const std::string& dir, std::ostream& errors) {
  if (IsDirectory(dir)) return true;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !IsDirectory(dir)) {
    errors << "cindral-ground process: cannot create the output directory " << PrintableText(dir)
           << ": " << (ec ? ec.message() : "not a directory") << '\n';
    return false;
  }
  return true;
}

}  // namespace

int RunHeadless(const HeadlessRequest& request, const HeadlessIo& io, const ProductMakers& makers,
                const std::string& program_path) {
  if (!request.clean && !request.ortho && !request.vrml && !request.mosaic) {
    io.errors << "cindral-ground process: choose the products to make: --clean, --ortho, "
                 "--vrml, --mosaic or --all\n";
    return 2;
  }
  if (!IsDirectory(request.input_dir)) {
    io.errors << "cindral-ground process: the input directory " << PrintableText(request.input_dir)
              << " does not exist or is not a directory\n";
    return 1;
  }
  if (!EnsureDirectory(request.output_dir, io.errors)) return 1;

  NoSettings settings;
  ProductLinePages pages(io.progress, makers);
  ScriptedFolderDialog no_folders;
  StopPollingPump pump(io.stop_wanted, io.progress);
  NullCaptionSink caption;
  CProcessHtmlCtrl ctrl(ProcessHost{.settings = settings,
                                    .pages = pages,
                                    .folders = no_folders,
                                    .pump = pump,
                                    .messages = io.messages,
                                    .caption = caption,
                                    .status_bar = &io.progress,
                                    .program_path = program_path},
                        makers);
  ctrl.SetInputDir(request.input_dir);
  ctrl.SetOutputDir(request.output_dir);
  ctrl.RescanInputs();

  std::vector<std::string> chosen;
  for (const std::string& name : request.logs) {
    const LogJob* job = FindLog(ctrl.Jobs(), name);
    if (job == nullptr) {
      io.errors << "cindral-ground process: no log " << PrintableText(name) << " in "
                << PrintableText(ctrl.InputDir()) << '\n';
      return 1;
    }
    chosen.push_back(job->FileName);
  }
  if (request.logs.empty()) {
    for (const LogJob& job : ctrl.Jobs()) chosen.push_back(job.FileName);
  }
  for (const std::string& file_name : chosen) {
    ctrl.SelectProducts(file_name, request.clean, request.ortho, request.vrml, request.mosaic);
  }

  pages.Attach(&ctrl);
  pump.Attach(&ctrl);
  ctrl.RunQueue();

  io.out << JobTableText(ctrl.Jobs());
  io.out.flush();
  return pump.Stopped() ? kExitStopped : 0;
}

}  // namespace cg
