// The interpreter's corrections of a heat map, made on the window's map: isolated heat sources
// rejected (they leave the heat layers and are kept in the layer "rejected" with the time of the
// change) or added, and outlines of the heat perimeter, intense and scattered heat reshaped.
//
// Saving a round of changes rewrites the map's GeoPackage and KMZ with the changes applied, each
// file replaced whole, and keeps every change in two files beside them in the "gis" folder:
//   <name>_heat_corrections.json  the changes in order, for the program: a later processing run
//                                 that makes the heat map anew applies them again, so they are
//                                 never silently lost (and the incident package can follow them);
//   <name>_interpreter_log.txt    one line per change for people: its time (UTC), the map and
//                                 what changed where.
// Changes name places, not feature numbers: a source by its position, an outline by its new
// shape (the feature of its class it overlaps most), so they apply to a map made anew from the
// same run. Applying a change twice leaves the map as applying it once.
#pragma once

#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "heat/heat_map.h"

namespace cg {

enum class HeatChangeKind { kReject, kAdd, kReshape };

struct HeatChange {
  HeatChangeKind kind = HeatChangeKind::kReject;
  HeatClass heat_class = HeatClass::kIsolated;  // the outline's class for kReshape
  // GeoJSON geometry in WGS 84 longitude, latitude (degrees): the source's point (kReject,
  // kAdd), the outline's new (multi)polygon (kReshape).
  std::string geometry_json;
  std::time_t at = 0;  // when the interpreter made the change (UTC)
};

// The journal and the log of a run title or mission group in an output directory.
std::string HeatCorrectionsPath(const std::string& output_dir, const std::string& name);
std::string InterpreterLogPath(const std::string& output_dir, const std::string& name);

// Changes from their JSON text: an array of {"kind": "reject"|"add"|"reshape", "layer":
// "heat_perimeter"|"intense_heat"|"scattered_heat"|"isolated_heat", "geometry": GeoJSON,
// "at": "2025-08-15T21:40:12Z"}. A change without a readable time takes `now`. None, with
// `error` saying which change is wrong and why, when any is.
std::optional<std::vector<HeatChange>> ParseHeatChanges(std::string_view json, std::time_t now,
                                                        std::string& error);
// The changes as that JSON text.
std::string HeatChangesJson(std::span<const HeatChange> changes);

// The journal's changes; none at all (an empty list) when it does not exist. None, with
// `error`, when it exists but cannot be read.
std::optional<std::vector<HeatChange>> ReadHeatCorrections(const std::string& path,
                                                           std::string& error);

struct AppliedChanges {
  std::vector<std::string> done;     // what each applied change did, for the log
  std::vector<std::string> missing;  // why the others did not apply
};
// Applies the changes in order to the map (areas and lengths of reshaped outlines computed
// anew). A source rejected or added already, or an outline already so, counts as done.
AppliedChanges ApplyHeatChanges(HeatMap& map, std::span<const HeatChange> changes);

// What else follows a saved correction: the mission's incident package, once it is made, is
// made again from the corrected map. Called on the processing thread after the heat map's
// files were written.
class HeatCorrectionFollower {
 public:
  virtual ~HeatCorrectionFollower() = default;
  // `said` is what the window shows besides the saved changes: what followed them ("" when
  // nothing did), or why it could not follow when it returns false (the heat map's files stay
  // corrected).
  virtual bool FollowCorrections(const std::string& output_dir, const std::string& name,
                                 const HeatMap& corrected, std::span<const HeatChange> changes,
                                 std::string& said) = 0;
};

// Applies the changes to the heat map "<name>_heat.gpkg" of the output directory, rewrites it and
// its KMZ, appends the changes to the journal and the log, and tells the follower (when there
// is one). Returns what the window shows: how many changes were saved, and those that no
// longer applied. None, with `error` naming the file and the problem, when nothing could be
// saved.
std::optional<std::string> SaveHeatCorrections(const std::string& output_dir,
                                               const std::string& name,
                                               std::span<const HeatChange> changes,
                                               HeatCorrectionFollower* follower,
                                               std::string& error);

// A heat map made anew keeps the saved corrections of `name`: they are applied to it before it
// is written. Returns the message to show ("" when there are none): how many were kept, and
// which no longer apply (those stay in the journal).
std::string KeepHeatCorrections(const std::string& output_dir, const std::string& name,
                                HeatMap& map);

}  // namespace cg
