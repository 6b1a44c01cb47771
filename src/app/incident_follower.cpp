/*
 * Carries a saved heat map correction on into the mission's products. FollowCorrections finds the
 * job row that the corrected map belongs to, gathers the group's runs that have an ortho, remakes
 * the merged heat map when a run was corrected, and then remakes the incident package if there is
 * one. PackageRequest translates the settings into the request that the package makers take. The
 * makers' messages are collected in KeptMessages, and a failure puts them into the answer in said.
 */
#include "app/incident_follower.h"

#include "app/process_html_ctrl.h"
#include "app/products.h"
#include "export/output_crs.h"
#include "heat/heat_files.h"
#include "heat/heat_product.h"
#include "platform/message_sink.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {

std::optional<IncidentRequest> PackageRequest(const ProductSettings& settings,
                                              const std::string& group_name,
                                              const std::string& input_dir,
                                              std::vector<std::string> run_titles,
                                              std::string& error) {
  IncidentRequest request;
  request.group_name = group_name;
  request.input_dir = input_dir;
  request.run_titles = std::move(run_titles);
  request.incident = settings.incident;
  request.geometry = settings.geometry;
  // An empty CRS setting leaves crs_wkt as the request has it by default; a CRS that gives no WKT
  // ends the call with the reason in error.
  if (!settings.crs.empty()) {
    const std::optional<std::string> wkt = OutputCrsWkt(settings.crs, error);
    if (!wkt) return std::nullopt;
    request.crs_wkt = *wkt;
  }
  return request;
}

namespace {

// Keeps what the makers say, for the answer to the map.
class KeptMessages final : public MessageSink {
 public:
  void ShowMessage(std::string_view text) override {
    if (!text_.empty()) text_ += '\n';
    text_ += text;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

bool IncidentPackageFollower::FollowCorrections(const std::string& output_dir,
                                                const std::string& name, const HeatMap& corrected,
                                                std::span<const HeatChange> /*changes*/,
                                                std::string& said) {
  // The mission the map belongs to: the group itself, or the group of the run.
  const LogJob* first = nullptr;
  bool is_group = false;
  for (const LogJob& job : ctrl_.Jobs()) {
    if (GroupName(job.FileName) == name || FileTitle(job.FileName) == name) {
      first = &job;
      is_group = GroupName(job.FileName) == name;
      break;
    }
  }
  // A map whose name fits no row, or one saved in another directory, has nothing to follow, so
  // this counts as success with said untouched. The directories are compared as text, so two
  // spellings of one directory differ.
  if (first == nullptr || output_dir != ctrl_.OutputDir()) return true;
  const std::string group = GroupName(first->FileName);
  if (ctrl_.InRun()) {
    said = "products are being made; make the incident package again when they are done";
    return false;
  }
  std::vector<std::string> titles;
  for (const LogJob& job : ctrl_.Jobs()) {
    if (GroupName(job.FileName) == group && job.Has[ProductFile::kOrthoTif]) {
      titles.push_back(FileTitle(job.FileName));
    }
  }
  KeptMessages kept;
  const ProductContext context = ctrl_.MakeContext(kept);
  const ProductSettings& settings = ctrl_.Settings();
  const auto failed = [&](const std::string& what) {
    said = what + (kept.Text().empty() ? "" : ":\n" + kept.Text());
    return false;
  };
  // A run's correction reaches the mission's merged map (which keeps its own corrections).
  const std::string group_gpkg = HeatPathsFor(output_dir, group).gpkg;
  // A mission without a merged map does not get one here. The merge runs before the package,
  // because for a corrected run the package is made from files.
  const bool remerge = !is_group && IsRegularFile(group_gpkg);
  if (remerge && !MakeGroupHeatMap(context, group, titles, settings.geometry)) {
    return failed("the mission's heat map " + FileNamePart(group_gpkg) + " was not made again");
  }
  // The PDF stands for the whole package: without it no package is made.
  const std::string pdf = ProductFilePath(ProductFile::kPackagePdf, first->FileName, output_dir);
  if (!IsRegularFile(pdf)) {
    if (remerge) said = "The mission's heat map " + FileNamePart(group_gpkg) + " was made again.";
    return true;
  }
  std::string error;
  std::optional<IncidentRequest> request =
      PackageRequest(settings, group, ctrl_.InputDir(), titles, error);
  if (!request) return failed(error);
  // For a mission the corrected map is passed on directly; a run's map covers that run alone, so
  // it cannot serve as the mission's.
  const bool made = is_group ? MakeIncidentPackage(context, *request, corrected)
                             : MakeIncidentPackageFromFiles(context, *request);
  if (!made) return failed("the incident package of " + group + " was not made again");
  const std::string package =
      "incident package " +
      FileNamePart(IncidentPathsFor(output_dir, group, request->incident).pdf);
  said = remerge ? "The mission's heat map " + FileNamePart(group_gpkg) + " and the " + package +
                       " were made again."
                 : "The " + package + " was made again.";
  return true;
}

}  // namespace cg
