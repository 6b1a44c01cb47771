// The incident package follows the interpreter's corrections: when a run's or a mission's heat
// map is corrected on the window's map, the mission's merged heat map is made again from its
// runs (so the mission's map agrees at once) and, when the mission has a package, the package
// is made again from the corrected map, on the processing thread, each file replaced whole.
// What they say is answered to the map that saved the corrections, not shown as message boxes
// in the main window.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/settings.h"
#include "heat/heat_corrections.h"
#include "heat/incident_package.h"

namespace cg {

class CProcessHtmlCtrl;

// The request for a group's package as the settings say (incident, geometry, output CRS); none,
// with `error`, when the settings' CRS is not one the files can be in.
std::optional<IncidentRequest> PackageRequest(const ProductSettings& settings,
                                              const std::string& group_name,
                                              const std::string& input_dir,
                                              std::vector<std::string> run_titles,
                                              std::string& error);

class IncidentPackageFollower final : public HeatCorrectionFollower {
 public:
  // The control must outlive the follower; its job table, directories and settings say which
  // mission a corrected map belongs to and how its package is made.
  explicit IncidentPackageFollower(CProcessHtmlCtrl& ctrl) : ctrl_(ctrl) {}
  bool FollowCorrections(const std::string& output_dir, const std::string& name,
                         const HeatMap& corrected, std::span<const HeatChange> changes,
                         std::string& said) override;

 private:
  CProcessHtmlCtrl& ctrl_;
};

}  // namespace cg
