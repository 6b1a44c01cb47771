#include "app/headless_run.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "app/folder_dialog.h"
#include "app/inventory.h"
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

// What a product's main file looks like on the disc, to tell afterwards whether the run made
// it: products are renamed into place, so a new file is a new inode.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size,
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// A message box as one line of the summary.
std::string OneLine(std::string_view text) {
  std::string line(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  return PrintableText(line);
}

// Follows the products of a run without changing how the makers work: which product runs, the
// messages it shows (passed on unchanged), and whether its main file appeared. Makers report
// failures as they do for the window, in message boxes; a requested product whose file did not
// appear is "not made", with those messages as the reason.
class ProductOutcomes final : public MessageSink {
 public:
  ProductOutcomes(MessageSink& inner, const ProductMakers& makers,
                  const std::function<bool()>& stopped)
      : inner_(inner), makers_(makers), stopped_(stopped) {}

  void ShowMessage(std::string_view text) override {
    inner_.ShowMessage(text);
    if (current_) current_->messages.push_back(OneLine(text));
  }

  // The run loop is about to make the current row's product. Returns the note for the
  // product's line ("" when the maker runs).
  std::string Begin(const CProcessHtmlCtrl& ctrl) {
    End();
    const LogJob& job = ctrl.Jobs()[ctrl.CurrentJob()];
    const ProductInfo& info = *ProductAtStep(job.Step);
    Attempt attempt;
    attempt.file_name = job.FileName;
    attempt.product = info.product;
    attempt.output_dir = ctrl.OutputDir();
    attempt.path = ProductFilePath(info.files.front().file, job.FileName, attempt.output_dir);
    std::string note;
    if (!(makers_.*info.maker)) {
      attempt.reason = "not built into this program yet";
      note = " (not built into this program yet: skipped)";
    } else if (info.source == Source::kKeptOrtho && ctrl.KeptOrtho() == nullptr) {
      attempt.reason = "no ortho of this log was made in this run, so there is nothing to drape";
      note = " (no ortho of this log made in this run: nothing to drape)";
    } else if (info.source == Source::kGroupOrthos && !ctrl.IsMosaicGroupReady(info.product)) {
      // Not an attempt: the group's product is made at a later row, or exists already.
      const GroupKey key{info.product, GroupName(job.FileName)};
      if (!waiting_groups_.contains(key)) {
        waiting_groups_[key] = {job.FileName, StampOf(attempt.path), {}};
      }
      waiting_groups_[key].without_ortho = LogsWithoutOrtho(ctrl, info.product, key.second);
      return " (nothing to do now: the group's " + std::string(info.option) +
             " exists or waits for its other orthos)";
    }
    attempt.before = StampOf(attempt.path);
    if (makers_.companions) {
      const std::string name =
          info.source == Source::kGroupOrthos ? GroupName(job.FileName) : FileTitle(job.FileName);
      for (std::string& path : makers_.companions(info.product, name, ctrl.OutputDir())) {
        const FileStamp before = StampOf(path);
        attempt.companions.push_back({std::move(path), before});
      }
    }
    attempt.output_dir = ctrl.OutputDir();
    attempt.left_out = &ctrl.LastLeftOut();
    attempt.stopped_before = stopped_();
    if (info.source == Source::kGroupOrthos) {
      made_groups_.insert({info.product, GroupName(job.FileName)});
    }
    current_ = std::move(attempt);
    return note;
  }

  // The product that ran last has ended.
  void End() {
    if (!current_) return;
    Attempt attempt = std::move(*current_);
    current_.reset();
    if (!attempt.reason.empty()) {
      not_made_.push_back(Line(attempt.file_name, attempt.product, attempt.reason));
      return;
    }
    // Looked up again: a product's file may be named by what it was made with (the package).
    const FileStamp after = StampOf(ProductFilePath(InfoOf(attempt.product).files.front().file,
                                                    attempt.file_name, attempt.output_dir));
    const bool stopped = !attempt.stopped_before && stopped_();
    if (after.exists && !(after == attempt.before)) {
      ++made_;
      if (!stopped) EndMadeProduct(attempt);
      return;
    }
    std::string reason = Reason(attempt.messages, "");
    if (stopped) {
      reason = "stopped";
    } else if (reason.empty()) {
      reason = "no file was written (a log without image data gives none, without a message)";
    }
    not_made_.push_back(Line(attempt.file_name, attempt.product, reason));
  }

  // Groups whose mosaic was wanted but never made in the run: still absent means not made.
  void EndRun() {
    End();
    for (const auto& [key, wait] : waiting_groups_) {
      if (made_groups_.contains(key)) continue;
      if (wait.before.exists) continue;  // a group's product is made once, and it exists
      std::string reason = "the group's " + std::string(InfoOf(key.first).option) +
                           " waits for the Ortho of every log of the group that is to be "
                           "included";
      if (!wait.without_ortho.empty()) reason += ", and " + wait.without_ortho + " has none";
      not_made_.push_back(Line(wait.file_name, key.first, reason));
    }
  }

  const std::vector<std::string>& NotMade() const { return not_made_; }
  int Made() const { return made_; }

 private:
  struct Companion {
    std::string path;
    FileStamp before;
  };
  struct Attempt {
    std::string file_name;
    Product product = Product::kClean;
    std::string path;
    std::string output_dir;
    FileStamp before;
    std::vector<Companion> companions;  // files made with the product, asked for too
    const std::vector<std::string>* left_out = nullptr;  // the run loop's, once the maker ran
    std::vector<std::string> messages;
    std::string reason;  // set when the maker did not run
    bool stopped_before = false;
  };
  struct Wait {
    std::string file_name;
    FileStamp before;
    std::string without_ortho;  // the logs of the group still without their ortho
  };

  // The messages a product showed as one reason; those naming `file`, when any do.
  static std::string Reason(const std::vector<std::string>& messages, std::string_view file) {
    std::string all, naming;
    for (const std::string& message : messages) {
      all += (all.empty() ? "" : "; ") + message;
      if (!file.empty() && message.find(file) != std::string::npos) {
        naming += (naming.empty() ? "" : "; ") + message;
      }
    }
    return naming.empty() ? all : naming;
  }

  // A product whose own file was made is not made whole when a file asked for with it is
  // missing or the maker left something out of it.
  void EndMadeProduct(const Attempt& attempt) {
    for (const Companion& companion : attempt.companions) {
      const FileStamp after = StampOf(companion.path);
      if (after.exists && !(after == companion.before)) continue;
      const std::string name = companion.path.starts_with(attempt.output_dir)
                                   ? companion.path.substr(attempt.output_dir.size())
                                   : companion.path;
      std::string reason = Reason(attempt.messages, FileNamePart(companion.path));
      if (reason.empty()) reason = "no file was written";
      for (const Companion& other : attempt.companions) {
        if (reason.find(FileNamePart(companion.path)) != std::string::npos) break;
        const std::string naming = Reason(attempt.messages, FileNamePart(other.path));
        if (naming.find(FileNamePart(other.path)) != std::string::npos) reason = naming;
      }
      not_made_.push_back(PrintableText(attempt.file_name) + ": " + PrintableText(name) +
                          " not made: " + reason);
    }
    if (attempt.left_out == nullptr) return;
    for (const std::string& what : *attempt.left_out) {
      not_made_.push_back(PrintableText(attempt.file_name) + ": " +
                          std::string(InfoOf(attempt.product).name) +
                          " made without what it was asked to include: " + OneLine(what));
    }
  }

  // "a_2.plf and a_3.plf": the rows of `group` that want `product` and have no ortho TIFF.
  static std::string LogsWithoutOrtho(const CProcessHtmlCtrl& ctrl, Product product,
                                      const std::string& group) {
    std::string logs;
    for (const LogJob& job : ctrl.Jobs()) {
      if (GroupName(job.FileName) != group || !job.Want[product] ||
          job.Has[ProductFile::kOrthoTif]) {
        continue;
      }
      logs += (logs.empty() ? "" : ", ") + PrintableText(job.FileName);
    }
    return logs;
  }

  using GroupKey = std::pair<Product, std::string>;  // a group's product

  static std::string Line(const std::string& file_name, Product product,
                          const std::string& reason) {
    return PrintableText(file_name) + ": " + std::string(InfoOf(product).name) +
           " not made: " + reason;
  }

  MessageSink& inner_;
  const ProductMakers& makers_;
  const std::function<bool()>& stopped_;
  std::optional<Attempt> current_;
  std::map<GroupKey, Wait> waiting_groups_;
  std::set<GroupKey> made_groups_;
  std::vector<std::string> not_made_;
  int made_ = 0;
};

// The run loop shows its page before every product; here that page becomes one line naming
// the product about to be made.
class ProductLinePages final : public PageHost {
 public:
  ProductLinePages(ConsoleProgress& progress, ProductOutcomes& outcomes)
      : progress_(progress), outcomes_(outcomes) {}
  void Attach(const CProcessHtmlCtrl* ctrl) { ctrl_ = ctrl; }

  void PrepareNewPage() override {}
  void WritePage(std::string_view) override {
    if (ctrl_ == nullptr) return;
    outcomes_.End();
    if (!ctrl_->Busy()) return;
    const int row = ctrl_->CurrentJob();
    if (row < 0 || row >= ctrl_->JobCount()) return;
    const LogJob& job = ctrl_->Jobs()[row];
    if (ProductAtStep(job.Step) == nullptr) return;
    progress_.Line(PrintableText(job.FileName) + ": " + std::string(ProductAtStep(job.Step)->name) +
                   outcomes_.Begin(*ctrl_));
  }

 private:
  ConsoleProgress& progress_;
  ProductOutcomes& outcomes_;
  const CProcessHtmlCtrl* ctrl_ = nullptr;
};

// True when both name the same existing directory, whatever links, "." or trailing separators
// lead there.
bool SameDirectory(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  const std::filesystem::path ca = std::filesystem::canonical(a.empty() ? "." : a.c_str(), ea);
  const std::filesystem::path cb = std::filesystem::canonical(b.empty() ? "." : b.c_str(), eb);
  return !ea && !eb && ca == cb;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The row a command-line name means: a file name or file title, matched exactly first and then
// whatever its letter case (mission discs come from Windows), or a path to a log of the input
// directory. A path elsewhere is refused rather than taken for the input directory's log of
// the same name. Null with the reason in `error`.
const LogJob* FindLog(std::span<const LogJob> jobs, const std::string& input_dir,
                      const std::string& name, std::string& error) {
  if (name.find('/') != std::string::npos) {
    const std::string dir = DirectoryPart(name).empty() ? "/" : DirectoryPart(name);
    if (!SameDirectory(dir, input_dir)) {
      error = PrintableText(name) + " is not in the input directory " + PrintableText(input_dir) +
              "; give that log's directory as --input";
      return nullptr;
    }
  }
  const std::string wanted = FileNamePart(name);
  const auto find = [&](auto&& same) -> std::vector<const LogJob*> {
    std::vector<const LogJob*> found;
    for (const LogJob& job : jobs) {
      if (same(job.FileName, wanted) || same(FileTitle(job.FileName), wanted)) {
        found.push_back(&job);
      }
    }
    return found;
  };
  std::vector<const LogJob*> found =
      find([](std::string_view a, std::string_view b) { return a == b; });
  if (found.empty()) found = find(SameIgnoringCase);
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    // Appended piece by piece: GCC 12 at -O3 reports a false overlap (-Wrestrict) when a
    // temporary string is prepended to.
    error = std::string("no log ").append(PrintableText(name)).append(" in ");
    error += PrintableText(input_dir);
  } else {
    error = PrintableText(name) + " names several logs in " + PrintableText(input_dir) + ":";
    for (const LogJob* job : found) error.append(" ").append(PrintableText(job->FileName));
  }
  return nullptr;
}

// Makes the output directory with its missing parents; `created` receives the directories
// made, deepest first, so a run that makes nothing can take them away again.
bool EnsureDirectory(const std::string& dir, std::vector<std::string>& created,
                     std::ostream& errors) {
  if (IsDirectory(dir)) return true;
  std::filesystem::path missing = std::filesystem::path(dir).lexically_normal();
  if (!missing.has_filename()) missing = missing.parent_path();
  for (std::filesystem::path p = missing; !p.empty() && !Exists(p.string()); p = p.parent_path()) {
    created.push_back(p.string());
    if (p == p.parent_path()) break;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !IsDirectory(dir)) {
    errors << "cindral-ground process: cannot create the output directory " << PrintableText(dir)
           << ": " << (ec ? ec.message() : "not a directory") << '\n';
    return false;
  }
  return true;
}

// Directories made for the run, removed again when they are still empty (rmdir leaves any
// directory that holds something).
void RemoveIfEmpty(const std::vector<std::string>& created, const std::string& output_dir) {
  if (created.empty()) return;
  for (const char* sub : {"jpeg", "vrml", "gis"}) {
    ::rmdir((output_dir + (output_dir.ends_with('/') ? "" : "/") + sub).c_str());
  }
  for (const std::string& dir : created) ::rmdir(dir.c_str());
}

}  // namespace

int RunHeadless(const HeadlessRequest& request, const HeadlessIo& io, const ProductMakers& makers,
                const std::string& program_path) {
  if (!request.products.Any()) {
    std::string options;
    for (const ProductInfo& info : Products()) options += "--" + std::string(info.option) + ", ";
    io.errors << "cindral-ground process: choose the products to make: "
              << options.substr(0, options.size() - 2) << " or --all\n";
    return 2;
  }
  if (!IsDirectory(request.input_dir)) {
    io.errors << "cindral-ground process: the input directory " << PrintableText(request.input_dir)
              << " does not exist or is not a directory\n";
    return 1;
  }
  std::vector<std::string> created;
  if (!EnsureDirectory(request.output_dir, created, io.errors)) return 1;
  const auto abandon = [&](int code) {
    RemoveIfEmpty(created, request.output_dir);
    return code;
  };

  NoSettings settings;
  ScriptedFolderDialog no_folders;
  StopPollingPump pump(io.stop_wanted, io.progress);
  const std::function<bool()> stopped = [&pump] { return pump.Stopped(); };
  ProductOutcomes outcomes(io.messages, makers, stopped);
  ProductLinePages pages(io.progress, outcomes);
  NullCaptionSink caption;
  CProcessHtmlCtrl ctrl(ProcessHost{.settings = settings,
                                    .pages = pages,
                                    .folders = no_folders,
                                    .pump = pump,
                                    .messages = outcomes,
                                    .caption = caption,
                                    .status_bar = io.progress,
                                    .program_path = program_path},
                        makers);
  ctrl.SetInputDir(request.input_dir);
  ctrl.SetOutputDir(request.output_dir);
  std::string zone_error;
  if (!ctrl.SetMissionTimeZone(request.time_zone, zone_error)) {
    io.errors << "cindral-ground process: --time-zone: " << zone_error << '\n';
    return abandon(1);
  }
  ctrl.RescanInputs();

  std::vector<std::string> chosen;
  for (const std::string& name : request.logs) {
    std::string problem;
    const LogJob* job = FindLog(ctrl.Jobs(), ctrl.InputDir(), name, problem);
    if (job == nullptr) {
      io.errors << "cindral-ground process: " << problem << '\n';
      return abandon(1);
    }
    chosen.push_back(job->FileName);
  }
  if (request.logs.empty()) {
    for (const LogJob& job : ctrl.Jobs()) chosen.push_back(job.FileName);
  }
  for (const std::string& file_name : chosen) {
    ctrl.SelectProducts(file_name, request.products);
  }

  pages.Attach(&ctrl);
  pump.Attach(&ctrl);
  ctrl.RunQueue();
  outcomes.EndRun();

  io.out << JobTableText(ctrl.Jobs());
  io.out.flush();
  for (const std::string& line : outcomes.NotMade()) {
    io.errors << "cindral-ground process: " << line << '\n';
  }
  if (outcomes.Made() == 0) RemoveIfEmpty(created, request.output_dir);
  if (pump.Stopped()) return kExitStopped;
  return outcomes.NotMade().empty() ? 0 : kExitNotMade;
}

}  // namespace cg
