#include "app/process_html_ctrl.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/form_post.h"
#include "app/help_page.h"
#include "app/inventory.h"
#include "app/left_temporaries.h"
#include "app/options_page.h"
#include "app/settings.h"
#include "export/output_crs.h"
#include "platform/large_buffer.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {

namespace {

// "A", "A and B", "A, B and C".
std::string JoinedNames(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

CProcessHtmlCtrl::CProcessHtmlCtrl(ProcessHost host, ProductMakers makers)
    : host_(std::move(host)), makers_(std::move(makers)) {
  // The page caches and the job table start empty; then the settings, the directories, the
  // first scan and the help page, in that order.
  const StoredSettings stored = ReadStoredSettings(host_.settings);
  datum_ = stored.Datum;
  projection_ = stored.Projection;
  input_dir_ =
      host_.program_path.empty() ? DefaultInputDir() : InputDirForProgram(host_.program_path);
  output_dir_ = stored.OutputDir;
  time_zone_ = ReadMissionTimeZone(host_.settings);
  settings_ = ReadProductSettings(host_.settings);
  RescanInputs();
  help_page_ = GenerateHelpPage();
}

bool CProcessHtmlCtrl::SetMissionTimeZone(std::string_view name, std::string& error) {
  if (!TimeZone::ForMission(name, error)) return false;
  const std::size_t first = name.find_first_not_of(" \t");
  time_zone_ = first == std::string_view::npos
                   ? ""
                   : std::string(name.substr(first, name.find_last_not_of(" \t") - first + 1));
  return true;
}

bool CProcessHtmlCtrl::TakePostedTimeZone(std::string_view decoded, std::string& rest) {
  PostedText posted = TakePostedText(decoded, "TimeZone");
  rest = std::move(posted.rest);
  if (!posted.value || in_run_) return true;
  const std::string before = time_zone_;
  std::string error;
  if (!SetMissionTimeZone(*posted.value, error)) {
    host_.messages.ShowMessage("The time zone was not changed: " + error + ".");
    return false;
  }
  if (time_zone_ != before && !StoreMissionTimeZone(host_.settings, time_zone_)) {
    host_.messages.ShowMessage("Unable to remember the time zone " + time_zone_ +
                               " in the settings.");
  }
  return true;
}

bool CProcessHtmlCtrl::TakePostedSettings(std::string_view decoded, std::string& rest) {
  rest = std::string(decoded);
  ProductSettings posted = settings_;
  // Text first, so that nothing typed can be taken for a button or a box.
  const auto take = [&rest](std::string_view name) {
    PostedText field = TakePostedText(rest, name);
    rest = std::move(field.rest);
    return field.value;
  };
  const auto trimmed = [](const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
  };
  if (auto v = take("IncidentName")) posted.incident.name = trimmed(*v);
  if (auto v = take("IncidentNumber")) posted.incident.number = trimmed(*v);
  if (auto v = take("Interpreter")) posted.incident.interpreter = trimmed(*v);
  if (auto v = take("Crs")) posted.crs = trimmed(*v);
  if (auto v = take("Paper"))
    posted.incident.paper = ParsePaper(*v).value_or(posted.incident.paper);
  if (auto v = take("Geometry")) posted.geometry = ParseGeometryMode(*v).value_or(posted.geometry);
  const bool on_page = take("Settings").has_value();
  // An unticked box is not posted: the boxes count only from a page that held them.
  const bool gis = take("Gis").has_value();
  const bool heat = take("Heat").has_value();
  if (!on_page || in_run_) return true;
  posted.gis = gis;
  posted.heat = heat;
  // A CRS the files cannot be in is refused; the other settings are taken.
  bool crs_known = true;
  if (std::string error; !posted.crs.empty() && !OutputCrsWkt(posted.crs, error)) {
    host_.messages.ShowMessage("The output CRS was not changed: " + error + ".");
    posted.crs = settings_.crs;
    crs_known = false;
  }
  const bool changed = posted.gis != settings_.gis || posted.heat != settings_.heat ||
                       posted.geometry != settings_.geometry || posted.crs != settings_.crs ||
                       posted.incident.name != settings_.incident.name ||
                       posted.incident.number != settings_.incident.number ||
                       posted.incident.interpreter != settings_.incident.interpreter ||
                       posted.incident.paper != settings_.incident.paper;
  if (!changed) return crs_known;
  settings_ = std::move(posted);
  if (makers_factory_) makers_ = makers_factory_(settings_);
  if (!StoreProductSettings(host_.settings, settings_)) {
    host_.messages.ShowMessage("Unable to remember the product settings in the settings.");
  }
  return crs_known;
}

void CProcessHtmlCtrl::SetInputDir(std::string_view dir) {
  input_dir_ = WithTrailingSeparator(dir);
}

void CProcessHtmlCtrl::SetOutputDir(std::string_view dir) {
  output_dir_ = WithTrailingSeparator(dir);
}

void CProcessHtmlCtrl::SetJobs(std::vector<LogJob> jobs) {
  jobs_ = std::move(jobs);
  busy_ = false;
  current_job_ = -1;
}

bool CProcessHtmlCtrl::SelectProducts(std::string_view file_name, const ProductSet& products) {
  const auto it = std::find_if(jobs_.begin(), jobs_.end(),
                               [&](const LogJob& job) { return job.FileName == file_name; });
  if (it == jobs_.end()) return false;
  for (const ProductInfo& info : Products()) {
    if (products[info.product]) it->Want[info.product] = true;
  }
  return true;
}

void CProcessHtmlCtrl::SetNextProcessStep() {
  const int count = JobCount();
  int i = std::max(current_job_, 0);
  while (i < count) {
    LogJob& row = jobs_[i];
    int next = std::max(row.Step + 1, 0);
    while (next < kProductCount && !row.Want[static_cast<Product>(next)]) ++next;
    if (next < kProductCount) {
      row.Step = next;
      break;
    }
    if (row.Step >= 0) row.Step = -1;
    ++i;
  }
  current_job_ = i;
  busy_ = i < count;
}

void CProcessHtmlCtrl::CreateProduct() {
  if (current_job_ < 0 || current_job_ >= JobCount()) return;
  const ProductInfo* info = ProductAtStep(jobs_[current_job_].Step);
  // A product whose maker is not part of this program makes nothing and changes nothing.
  if (info == nullptr || !MakerOf(*info)) return;
  const ProductMaker& make = MakerOf(*info);
  const std::string file_name = jobs_[current_job_].FileName;
  GroupRequest group;
  if (info->source == Source::kGroupOrthos) {
    if (!IsMosaicGroupReady(info->product)) return;
    group = GroupRequestForCurrentRow(info->product);
  }
  if (RefusedForNameClash(*info, file_name)) return;
  MakerInput input{.log_path = input_dir_ + file_name,
                   .kept_ortho = kept_ortho_,
                   .group = std::move(group),
                   .left_out = {}};
  if (info->keeps_ortho) {
    kept_ortho_.reset();
    kept_ortho_log_ = input.log_path;
  }
  // Without a kept ortho of this log (Ortho not selected for it) there is nothing to make it
  // from; an ortho kept from an earlier log is not this log's terrain image. Either way the
  // kept result has served, and the row is marked: the product cannot be made in this run.
  const bool from_kept = info->source == Source::kKeptOrtho;
  last_left_out_.clear();
  if (!from_kept || (kept_ortho_ && kept_ortho_log_ == input.log_path)) make(MakeContext(), input);
  last_left_out_ = std::move(input.left_out);
  if (from_kept || (info->keeps_ortho && stop_requested_)) kept_ortho_.reset();
  ReturnFreedMemory();
  if (stop_requested_ && !from_kept) return;
  // An ortho that failed leaves a result without a file: nothing to drape or to mosaic, and the
  // row keeps saying its ortho is missing.
  if (info->keeps_ortho && (kept_ortho_ == nullptr || kept_ortho_->ProductPath().empty())) {
    kept_ortho_.reset();
    return;
  }
  if (info->source == Source::kGroupOrthos) {
    MarkMosaicDone(file_name, info->product);
  } else {
    jobs_[current_job_].Has[info->files.front().file] = true;
  }
}

bool CProcessHtmlCtrl::RefusedForNameClash(const ProductInfo& info, const std::string& file_name) {
  const std::optional<NameClash> clash =
      FindNameClash(jobs_, file_name, info.product, makers_.extra_files);
  if (!clash) return false;
  // Made, it would overwrite the other log's file (or be overwritten by it).
  host_.messages.ShowMessage("The " + std::string(info.name) + " of " + file_name +
                             " is not made: its file " + clash->file +
                             " would have the name of a file of " + clash->other_log +
                             " (letter case aside). Rename one of the two logs.");
  return true;
}

bool CProcessHtmlCtrl::IsMosaicGroupReady(Product product) const {
  if (current_job_ < 0 || current_job_ >= JobCount()) return false;
  const LogJob& current = jobs_[current_job_];
  const std::string group = GroupName(current.FileName);
  // A group's files are found for each of its rows alike. An incomplete product is made again.
  const ProductInfo& info = InfoOf(product);
  const bool complete = current.Has[info.files.front().file] &&
                        MissingFiles(info, current.Has, makers_.extra_files).empty();
  return !complete && std::none_of(jobs_.begin(), jobs_.end(), [&](const LogJob& job) {
    return GroupName(job.FileName) == group && job.Want[product] &&
           !job.Has[ProductFile::kOrthoTif];
  });
}

void CProcessHtmlCtrl::MarkMosaicDone(std::string_view file_name, Product product) {
  const std::string group = GroupName(file_name);
  bool first = true;
  for (LogJob& job : jobs_) {
    if (GroupName(job.FileName) != group) continue;
    // The exports are found on the disk when the run ends.
    for (const ProductFileInfo& file : InfoOf(product).files) {
      if (file.folder != "gis/") job.Has[file.file] = true;
    }
    // The group's product is shown as one cell on its first row.
    job.Want[product] = first;
    first = false;
  }
}

GroupRequest CProcessHtmlCtrl::GroupRequestForCurrentRow(Product product) const {
  GroupRequest request;
  request.group_name = GroupName(jobs_[current_job_].FileName);
  request.input_dir = input_dir_;
  // A product made again (it was incomplete) is made of every ortho of the group: which ones
  // the first one joined is not known, and a mission's mosaic normally holds all of them.
  const bool again = jobs_[current_job_].Has[InfoOf(product).files.front().file];
  for (const LogJob& job : jobs_) {
    if (GroupName(job.FileName) == request.group_name && (job.Want[product] || again) &&
        job.Has[ProductFile::kOrthoTif]) {
      request.ortho_paths.push_back(
          ProductFilePath(ProductFile::kOrthoTif, job.FileName, output_dir_));
    }
  }
  return request;
}

void CProcessHtmlCtrl::RunQueue() {
  // A run is entered only from an idle page; a post that would start a second one inside a
  // running product is refused by OnPost, and this guard keeps the loop single anyway.
  if (in_run_) return;
  in_run_ = true;
  run_notice_.clear();
  run_index_ = 0;
  run_count_ = 0;
  PrepareSelectedRows();
  for (const LogJob& row : jobs_) {
    for (const ProductInfo& info : Products()) run_count_ += row.Want[info.product] ? 1 : 0;
  }
  SetNextProcessStep();
  // Products are written straight into the output directory; a first run on a fresh machine
  // finds none there yet.
  if (busy_ && !PrepareOutputDirectory()) busy_ = false;
  if (busy_) ClearLeftTemporaries();
  while (busy_) {
    if (stop_requested_) break;
    ++run_index_;
    const LogJob& row = jobs_[current_job_];
    SetRunPane("Product " + std::to_string(run_index_) + " of " + std::to_string(run_count_) +
               ": " + std::string(ProductAtStep(row.Step)->name) + " of " + row.FileName);
    ShowNewOptionsPage();
    PumpOneMessage();
    CreateProduct();
    SetNextProcessStep();
  }
  stop_requested_ = false;
  doc_.ClearAbort();
  RescanInputs();
  in_run_ = false;
  run_index_ = 0;
  run_count_ = 0;
  SetRunPane(run_notice_);
  ShowNewOptionsPage();
}

void CProcessHtmlCtrl::PrepareSelectedRows() {
  const auto ortho = std::find_if(Products().begin(), Products().end(),
                                  [](const ProductInfo& info) { return info.keeps_ortho; });
  for (LogJob& row : jobs_) {
    for (const ProductInfo& info : Products()) {
      // A product made from the log's ortho of this run brings the ortho with it, when the
      // ortho can be made: an ortho made in an earlier run is no longer at hand.
      if (row.Want[info.product] && info.source == Source::kKeptOrtho && row.HasNed &&
          ortho != Products().end() && MakerOf(*ortho)) {
        row.Want[ortho->product] = true;
      }
    }
    // A log's product selected is made anew: until it is, the row shows it as not made.
    for (const ProductInfo& info : Products()) {
      if (!row.Want[info.product] || info.source == Source::kGroupOrthos) continue;
      for (const ProductFileInfo& file : info.files) row.Has[file.file] = false;
    }
  }
}

void CProcessHtmlCtrl::ClearLeftTemporaries() { RemoveLeftTemporaries(output_dir_); }

CProcessHtmlCtrl::RunPosition CProcessHtmlCtrl::Position() const {
  RunPosition position{.index = run_index_, .count = run_count_};
  if (!in_run_) return position;
  for (int i = 0; i < JobCount(); ++i) {
    const LogJob& row = jobs_[i];
    const std::int64_t records = std::max(row.NumRecords, 1);
    for (int step = 0; step < kProductCount; ++step) {
      if (!row.Want[static_cast<Product>(step)]) continue;
      position.total_records += records;
      if (i < current_job_ || (i == current_job_ && step < row.Step)) {
        position.done_records += records;
      } else if (i == current_job_ && step == row.Step && busy_) {
        position.current_records = records;
      }
    }
  }
  return position;
}

void CProcessHtmlCtrl::DropSelectionsWithoutMaker() {
  std::vector<std::string_view> names;
  int total = 0;
  for (const ProductInfo& info : Products()) {
    if (MakerOf(info)) continue;
    int dropped = 0;
    for (LogJob& row : jobs_) {
      dropped += row.Want[info.product] ? 1 : 0;
      row.Want[info.product] = false;
    }
    if (dropped > 0) names.push_back(info.name);
    total += dropped;
  }
  if (names.empty()) return;
  host_.messages.ShowMessage("This version of Cindral Ground cannot make " + JoinedNames(names) +
                             " products yet; " +
                             (total == 1 ? std::string("the one selected is")
                                         : "the " + std::to_string(total) + " selected are") +
                             " left out of this run.");
}

bool CProcessHtmlCtrl::PrepareOutputDirectory() {
  if (IsDirectory(output_dir_)) return true;
  std::error_code ec;
  std::filesystem::create_directories(output_dir_, ec);
  if (ec || !IsDirectory(output_dir_)) {
    host_.messages.ShowMessage("Unable to create the output directory:\n" + output_dir_ + "\n" +
                               (ec ? ec.message() : std::string("it is not a directory")));
    return false;
  }
  run_notice_ = "Created the output directory " + output_dir_;
  SetRunPane(run_notice_);
  return true;
}

void CProcessHtmlCtrl::SetRunPane(std::string_view text) { host_.status_bar.SetPaneText(1, text); }

void CProcessHtmlCtrl::StopProcessing() {
  stop_requested_ = true;
  doc_.Abort();
  if (kept_ortho_) kept_ortho_->RequestAbort();
}

void CProcessHtmlCtrl::PumpOneMessage() { host_.pump.PumpOneMessage(); }

void CProcessHtmlCtrl::RescanInputs() {
  busy_ = false;
  current_job_ = -1;
  jobs_ = ScanJobTable(input_dir_, output_dir_);
}

bool CProcessHtmlCtrl::RefreshFromDisk(bool force) {
  if (in_run_) return false;
  std::vector<LogJob> fresh = ScanJobTable(input_dir_, output_dir_);
  if (!force && fresh == jobs_) return false;
  jobs_ = std::move(fresh);
  busy_ = false;
  current_job_ = -1;
  MakeOptionsPage();
  if (!help_showing_) WritePage(options_page_);
  return true;
}

void CProcessHtmlCtrl::ShowNewOptionsPage() {
  MakeOptionsPage();
  WritePage(options_page_);
}

void CProcessHtmlCtrl::MakeOptionsPage() {
  // The page always offers WGS-84 and TM; the other choices are not available.
  datum_ = 0;
  projection_ = 0;
  options_page_ = GenerateOptionsPage({.input_dir = input_dir_,
                                       .output_dir = output_dir_,
                                       .busy = busy_,
                                       .jobs = jobs_,
                                       .version = CCindralBaseDoc::VersionText(),
                                       .time_zone = time_zone_,
                                       .machine_time_zone = TimeZone::Machine().Name(),
                                       .extra_files = makers_.extra_files,
                                       .settings = &settings_});
}

void CProcessHtmlCtrl::ShowStoredOptionsPage() { WritePage(options_page_); }

void CProcessHtmlCtrl::WritePage(std::string_view html) {
  help_showing_ = html == help_page_;
  host_.pages.PrepareNewPage();
  host_.pages.WritePage(html);
}

void CProcessHtmlCtrl::BeforeNavigate(std::string_view /*url*/, std::string_view /*target_frame*/,
                                      std::string_view post_data, std::string_view /*headers*/) {
  if (post_data.empty()) return;
  OnPost(DecodePostData(post_data));
}

void CProcessHtmlCtrl::OnPost(std::string_view posted) {
  std::string after_zone;
  const bool zone_known = TakePostedTimeZone(posted, after_zone);
  std::string rest;
  const bool settings_known = TakePostedSettings(after_zone, rest);
  const std::string_view decoded = rest;
  const PostAction action = ClassifyPost(decoded);
  // Products are not made with a zone or CRS the user did not mean: the page is shown again.
  if ((!zone_known || !settings_known) && action == PostAction::kApplySelections) {
    MakeOptionsPage();
    return ShowStoredOptionsPage();
  }
  switch (action) {
    case PostAction::kBrowseInput:
      // Changing the table under a running product would pull its row away; during a run
      // only "Stop" (and the help page) are offered, so a stray post just keeps the page.
      if (in_run_) return ShowStoredOptionsPage();
      return BrowseFor(input_dir_);
    case PostAction::kBrowseOutput:
      if (in_run_) return ShowStoredOptionsPage();
      return BrowseFor(output_dir_);
    case PostAction::kReturnFromHelp:
      return ShowStoredOptionsPage();
    case PostAction::kHelp:
      return WritePage(help_page_);
    case PostAction::kStop:
      // A stop outside a run (from a stale page) would otherwise end the next run before its
      // first product.
      if (in_run_) StopProcessing();
      return ShowStoredOptionsPage();
    case PostAction::kApplySelections:
      if (in_run_) return ShowStoredOptionsPage();
      return ApplySelections(decoded);
  }
}

void CProcessHtmlCtrl::ApplySelections(std::string_view decoded) {
  for (int n = 1; n <= JobCount(); ++n) {
    for (const ProductInfo& info : Products()) {
      if (PostSelects(decoded, info.letter, n)) jobs_[n - 1].Want[info.product] = true;
    }
  }
  SelectWholeGroupsForPackage();
  // Said at once, and those steps are not run at all (each would only show a page).
  DropSelectionsWithoutMaker();
  RunQueue();
}

void CProcessHtmlCtrl::SelectWholeGroupsForPackage() {
  const ProductInfo& info = InfoOf(Product::kPackage);
  std::vector<std::string> groups;
  for (const LogJob& job : jobs_) {
    if (job.Want[Product::kPackage]) groups.push_back(GroupName(job.FileName));
  }
  for (LogJob& job : jobs_) {
    if (std::find(groups.begin(), groups.end(), GroupName(job.FileName)) == groups.end()) {
      continue;
    }
    if (job.Has[ProductFile::kOrthoTif]) job.Want[Product::kPackage] = true;
    for (const ProductFileInfo& file : info.files) job.Has[file.file] = false;
  }
}

void CProcessHtmlCtrl::BrowseFor(std::string& dir) {
  const std::optional<std::string> chosen = host_.folders.ChooseFolder(dir);
  if (!chosen) return ShowStoredOptionsPage();
  dir = WithTrailingSeparator(*chosen);
  if (&dir == &output_dir_) ClearLeftTemporaries();
  jobs_.clear();
  RescanInputs();
  ShowNewOptionsPage();
  // The output directory is remembered (after its page is shown); the input one is not.
  if (&dir == &output_dir_ && !StoreOutputDir(host_.settings, output_dir_)) {
    host_.messages.ShowMessage("Unable to remember the output directory " + output_dir_ +
                               " in the settings.");
  }
}

TimeZone CProcessHtmlCtrl::MissionZone() const {
  std::string error;  // the zone was checked when it was set; a zone gone since is the machine's
  const std::optional<TimeZone> zone = TimeZone::ForMission(time_zone_, error);
  return zone ? *zone : TimeZone::Machine();
}

ProductContext CProcessHtmlCtrl::MakeContext() { return MakeContext(host_.messages); }

ProductContext CProcessHtmlCtrl::MakeContext(MessageSink& messages) {
  const std::string program_dir = ProgramDataDirectory(
      host_.program_path.empty() ? ProgramDirectory() : DirectoryPart(host_.program_path));
  return ProductContext{.output_dir = output_dir_,
                        .program_dir = program_dir,
                        .stop_requested = stop_requested_,
                        .doc = doc_,
                        .messages = messages,
                        .status_bar = host_.status_bar,
                        .pump = host_.pump,
                        .caption = host_.caption,
                        .time_zone = MissionZone()};
}

}  // namespace cg
