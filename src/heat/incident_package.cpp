/*
 * Makes the files that hand a mission's heat map to an incident team, and reports the outcome as
 * messages. MakeIncidentPackageFromFiles loads the stored heat map and passes it to
 * MakeIncidentPackage, which builds the layers, compares them with an earlier package if a folder
 * is set, and composes the log text once for both the text file and the PDF. The writers then run
 * in a fixed order, each starting only if the one before it succeeded. File names come from
 * IncidentPathsFor, so a given group name and incident name lead to the same files each time.
 */
#include "heat/incident_package.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "export/gdal_session.h"
#include "export/gis_raster.h"
#include "export/ortho_export.h"
#include "export/provenance.h"
#include "heat/heat_corrections.h"
#include "heat/heat_files.h"
#include "heat/incident_features.h"
#include "heat/incident_gis.h"
#include "heat/incident_log.h"
#include "heat/incident_map.h"
#include "mosaic/map_overlays.h"
#include "util/atomic_file.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {
namespace {

// Shows nothing once a stop has been requested, so a step that fails after the stop does not raise
// a message box.
void Fail(const ProductContext& context, const std::string& path, const std::string& why) {
  if (context.StopRequested()) return;
  context.messages.ShowMessage("Unable to write incident package file:\n" + path + "\n" + why);
}

// "GDA2020 / MGA zone 55 (EPSG:7855)".
std::string CrsName(const std::string& wkt) {
  OGRSpatialReference crs;
  // The name is only printed, so WKT that cannot be parsed gives "unknown" and does not stop the
  // package.
  if (crs.importFromWkt(wkt.c_str()) != OGRERR_NONE) return "unknown";
  std::string name = crs.GetName() != nullptr ? crs.GetName() : "unnamed";
  const char* authority = crs.GetAuthorityName(nullptr);
  const char* code = crs.GetAuthorityCode(nullptr);
  // A custom CRS may have no authority code; it then keeps its bare name. Both strings belong to
  // crs and are copied into name before it goes out of scope.
  if (authority != nullptr && code != nullptr)
    name += std::string(" (") + authority + ":" + code + ")";
  return name;
}

// The prefix "yymodd_hhmi_" is 12 characters, so "030722_2104_VadavirEzovo" gives "VadavirEzovo".
// A name of 12 characters or fewer is returned whole, which keeps the result from being empty
// unless the group name is.
std::string MissionName(const std::string& group_name) {
  // "yymodd_hhmi_Mission": the name after the minute.
  return group_name.size() > 12 ? group_name.substr(12) : group_name;
}

// Uses the same fallback as IncidentFilePrefix, so titles and file names speak of the same
// incident; here the name keeps its spaces and punctuation.
std::string IncidentTitle(const IncidentRequest& request) {
  return request.incident.name.empty() ? MissionName(request.group_name) : request.incident.name;
}

// The error is the file's own when it could not be opened or committed, and a fixed text when
// fewer bytes were written than asked. Commit comes last, after the full text has gone out.
bool WriteText(const std::string& path, const std::string& text, std::string& error) {
  AtomicFile file(path);
  if (!file.ok() || std::fwrite(text.data(), 1, text.size(), file.Stream()) != text.size()) {
    error = file.ok() ? "cannot write the text" : file.error();
    return false;
  }
  if (!file.Commit()) {
    error = file.error();
    return false;
  }
  return true;
}

// Lists the folders in a fixed order: the mission's own, then the two under the program directory.
// The mission's folder is looked up ignoring letter case and left out when it is not found.
// input_dir must end with its separator, because the folder name is appended directly.
std::vector<std::string> MapLayerPaths(const ProductContext& context,
                                       const std::string& input_dir) {
  std::vector<std::string> folders;
  const std::string disc = FindIgnoringCase(input_dir + std::string(kGeoDataFolder));
  if (!disc.empty()) folders.push_back(disc);
  folders.push_back(context.program_dir + kSep + std::string(kGeoDataFolder));
  folders.push_back(context.program_dir + kSep + "resources" + kSep + std::string(kGeoDataFolder));
  return FindMapLayers(folders);
}

// Builds the text beside the map from the same totals that the log and the closing message use. A
// missing number or interpreter is printed as "not given", so the block keeps the same lines in
// the same order for every package.
TitleBlock MakeTitleBlock(const IncidentRequest& request, const IncidentLayers& layers,
                          const std::string& flight, const std::string& crs_name) {
  const IncidentTotals& t = layers.totals;
  TitleBlock title;
  title.heading = IncidentTitle(request) + " - Infrared Heat Map";
  const IncidentSettings& incident = request.incident;
  title.lines.push_back("Incident number: " +
                        (incident.number.empty() ? std::string("not given") : incident.number));
  title.lines.push_back("Flight: " + flight);
  title.lines.push_back("Interpreter: " + (incident.interpreter.empty() ? std::string("not given")
                                                                        : incident.interpreter));
  title.lines.push_back("Inside the heat perimeter: " + AcresText(t.perimeter_m2));
  title.lines.push_back("Intense heat: " + AcresText(t.intense_m2));
  title.lines.push_back("Scattered heat: " + AcresText(t.scattered_m2));
  // The label is 23 characters and an int needs at most 11 more, so 64 bytes hold the line without
  // truncation.
  char sources[64];
  std::snprintf(sources, sizeof sources, "Isolated heat sources: %d", t.isolated);
  title.lines.emplace_back(sources);
  title.lines.push_back("Map: " + crs_name);
  title.lines.push_back("Mission " + request.group_name + "; map method: Infrared Image");
  title.footer = "Made by " + ProgramText() + ", " + NowText();
  return title;
}

// The lines of the interpreter's logs of the runs and of the group, in that order: every
// correction behind the heat map the package shows.
std::string CorrectionLines(const std::string& output_dir, const IncidentRequest& request) {
  std::vector<std::string> names = request.run_titles;
  names.push_back(request.group_name);
  std::string lines;
  for (const std::string& name : names) {
    std::ifstream in(InterpreterLogPath(output_dir, name), std::ios::binary);
    // A run or group whose log cannot be opened adds nothing and is not an error.
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    lines += text.str();
    // Closes a last line that lacks its newline, so that the first line of the next log does not
    // run into it.
    if (!lines.empty() && lines.back() != '\n') lines += '\n';
  }
  return lines;
}

}  // namespace

// The whole text must match: "A4" is accepted, while "a4 " with a trailing space gives nullopt.
std::optional<Paper> ParsePaper(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char above 127 can have.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "auto") return Paper::kAuto;
  if (lower == "letter") return Paper::kLetter;
  if (lower == "a4") return Paper::kA4;
  return std::nullopt;
}

// Dropping a trailing separator first gives the same folder for "out" and "out/".
std::string IncidentFolder(const std::string& output_dir) {
  return WithoutTrailingSeparator(output_dir) + kSep + "incident";
}

// Example: "Black Range #2" becomes "Black_Range_2". The space before "#" adds one '_', and "#"
// adds none because the result already ends in one. Characters to be replaced at the start add
// nothing, since the result is still empty.
std::string IncidentFileName(std::string_view name) {
  std::string safe;
  for (const char c : name) {
    const bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    if (keep) {
      safe += c;
    } else if (!safe.empty() && safe.back() != '_') {
      safe += '_';
    }
    // Each pass adds at most one character, so the length reaches 40 exactly and never passes it.
    // The cut can fall just after a '_', which the loop below removes along with one left by
    // trailing punctuation.
    if (safe.size() >= 40) break;
  }
  while (!safe.empty() && safe.back() == '_') safe.pop_back();
  // A name with nothing to keep, such as "###", still needs a usable file name.
  return safe.empty() ? "Incident" : safe;
}

// The first 11 characters are the date and minute without the '_' that follows, which is added
// back below. Group "030722_2104_VadavirEzovo" with incident "Black Range" gives
// "030722_2104_Black_Range"; without an incident name it gives "030722_2104_VadavirEzovo".
std::string IncidentFilePrefix(const std::string& group_name, const IncidentSettings& incident) {
  const std::string minute = group_name.substr(0, std::min<std::size_t>(11, group_name.size()));
  const std::string name = incident.name.empty() ? MissionName(group_name) : incident.name;
  return minute + "_" + IncidentFileName(name);
}

IncidentPaths IncidentPathsFor(const std::string& output_dir, const std::string& group_name,
                               const IncidentSettings& incident) {
  const std::string stem =
      IncidentFolder(output_dir) + kSep + IncidentFilePrefix(group_name, incident);
  // The values are positional and must follow the member order of IncidentPaths: pdf, gpkg,
  // shp_zip, kmz, log.
  return {stem + "_map.pdf", stem + "_heat.gpkg", stem + "_heat_shp.zip", stem + "_heat.kmz",
          stem + "_log.txt"};
}

// A stop or a failure ends the work with false, and files already finished by then are not removed
// here. The layers, flight facts and texts are all prepared before the first file is written, so
// every file describes the same state.
bool MakeIncidentPackage(const ProductContext& context, const IncidentRequest& request,
                         const HeatMap& heat) {
  const IncidentPaths paths =
      IncidentPathsFor(context.output_dir, request.group_name, request.incident);
  // Six stages: one for the preparation, begun just below, and one for each of the five files,
  // begun in step. Adding a file means raising this number.
  ExportProgress progress(context, "Making the incident package", 6);
  progress.NextStage();
  // The folder has to exist before the first writer runs, as all the package's paths lie in it.
  if (!MakeDirectory(IncidentFolder(context.output_dir))) {
    Fail(context, IncidentFolder(context.output_dir), "cannot make the folder");
    return false;
  }
  // Shared by everything below: the writers fill it through their lambdas and step shows it when
  // one returns false.
  std::string error;
  // From here on layers->crs_wkt is the CRS to use, not request.crs_wkt, which may be empty.
  std::optional<IncidentLayers> layers = BuildIncidentLayers(heat, request.crs_wkt, error);
  if (!layers) {
    Fail(context, paths.gpkg, error);
    return false;
  }
  // The comparison comes before the log text and the files because both are made from layers. An
  // earlier package that is missing or unreadable only brings a message; the package is still
  // made.
  if (!request.incident.previous_dir.empty()) {
    const std::string previous = FindPreviousPackage(
        request.incident.previous_dir, IncidentFilePrefix(request.group_name, request.incident));
    if (previous.empty()) {
      context.messages.ShowMessage("No earlier incident package in " +
                                   request.incident.previous_dir + ": the log reports no growth.");
    } else if (!CompareWithPrevious(*layers, previous, error)) {
      context.messages.ShowMessage("The previous package " + previous +
                                   " could not be read: " + error);
    }
  }
  const FlightFacts flight =
      ReadFlightFacts(request.input_dir, request.run_titles, context.time_zone, context.messages);
  const std::string crs_name = CrsName(layers->crs_wkt);
  const std::string flight_text = FlightTimeText(flight, context.time_zone);
  // The first three members are the incident's name, number and interpreter; the pairs after them
  // are named tags. The GeoPackage, shapefile and KMZ writers all receive this one object, so the
  // three formats carry the same facts.
  IncidentAttributes attributes{IncidentTitle(request),
                                request.incident.number,
                                request.incident.interpreter,
                                {{"CINDRAL_SOURCE", request.group_name},
                                 {"CINDRAL_FLIGHT", flight_text},
                                 {"CINDRAL_MADE", NowText()},
                                 {"CINDRAL_PROGRAM", ProgramText()},
                                 {"CINDRAL_CRS", crs_name},
                                 {"CINDRAL_GEOMETRY", GeometryName(request.geometry)},
                                 {"CINDRAL_HORIZONTAL_ERROR", AccuracyText(request.geometry)}}};
  // The flight, the layers and the time zone are passed as pointers, so they must outlive the
  // input. It is used up by IncidentLogText just below, while all three are still alive.
  IncidentLogInput log_input{attributes.incident_name,
                             attributes.incident_number,
                             attributes.interpreter,
                             request.group_name,
                             crs_name,
                             ProgramText(),
                             NowText(),
                             AccuracyText(request.geometry),
                             &flight,
                             &*layers,
                             &context.time_zone,
                             CorrectionLines(context.output_dir, request)};
  const std::string log = IncidentLogText(log_input);
  // The path ends in "_heat.gpkg", so the title is long enough to lose five characters. The result
  // is the base name handed to the shapefile writer.
  const std::string stem = FileTitle(paths.gpkg).substr(0, FileTitle(paths.gpkg).size() - 5);
  const std::string summary =
      attributes.incident_name + ": " + flight_text + "\n" +
      "Inside the heat perimeter: " + AcresText(layers->totals.perimeter_m2);

  // Runs one writer. The stop request is looked at before each file, not during one, and makes the
  // step return false without a message. Pumping a message between files lets the program respond,
  // and gives a stop the chance to arrive. The path serves only to name the file in a failure
  // message.
  const auto step = [&](const std::string& path, auto&& write) {
    if (context.StopRequested()) return false;
    progress.NextStage();
    context.pump.PumpOneMessage();
    if (write()) return true;
    Fail(context, path, error);
    return false;
  };
  bool ok =
      step(paths.gpkg, [&] { return WriteIncidentGpkg(paths.gpkg, *layers, attributes, error); });
  // Because && stops at the first false, a failed file keeps the later lambdas from running, and
  // only that one failure is shown.
  ok = ok && step(paths.shp_zip, [&] {
         return WriteIncidentShapefileZip(paths.shp_zip, stem, *layers, attributes, error);
       });
  ok = ok && step(paths.kmz, [&] {
         return WriteIncidentKmz(paths.kmz, attributes.incident_name + " heat", summary, *layers,
                                 attributes, error);
       });
  ok = ok && step(paths.log, [&] { return WriteText(paths.log, log, error); });
  // The map input is put together inside the lambda, so the search for map layers and the title
  // block cost nothing when an earlier file failed or the user stopped.
  ok = ok && step(paths.pdf, [&] {
         IncidentMapInput map;
         map.layers = &*layers;
         map.crs_wkt = layers->crs_wkt;
         map.crs_name = crs_name;
         map.paper = request.incident.paper;
         // One orthoimage per run, in the order of run_titles; the paths are derived from the
         // titles and not checked here.
         for (const std::string& title : request.run_titles) {
           map.imagery.push_back(OrthoGisPathsFor(context.output_dir, title).ortho_tif);
         }
         map.map_layers = MapLayerPaths(context, request.input_dir);
         map.title = MakeTitleBlock(request, *layers, flight_text, crs_name);
         // The same string that went into the text file, so the PDF's log pages and that file
         // agree.
         map.log_text = log;
         map.metadata = {map.title.heading, request.incident.interpreter,
                         "Infrared heat map of " + request.group_name, ProgramText()};
         IncidentMapResult result;
         return WriteIncidentMap(paths.pdf, map, result, error);
       });
  if (ok) {
    context.messages.ShowMessage(request.group_name + ": incident package " +
                                 FileNamePart(paths.pdf) +
                                 " and its GIS files: " + AcresText(layers->totals.perimeter_m2) +
                                 " inside the heat perimeter");
  }
  return ok;
}

// Failures here are shown against the package's PDF path, the file the user was waiting for, with
// the heat map's own path in the reason.
bool MakeIncidentPackageFromFiles(const ProductContext& context, const IncidentRequest& request) {
  const std::string heat_path = HeatPathsFor(context.output_dir, request.group_name).gpkg;
  const IncidentPaths paths =
      IncidentPathsFor(context.output_dir, request.group_name, request.incident);
  // Checked before reading so that a mission without a heat map gets a message saying what to make
  // first, not a read error.
  if (!IsRegularFile(heat_path)) {
    Fail(context, paths.pdf,
         "the mission has no heat map " + heat_path +
             ": make its orthos with their heat maps and its mosaic first");
    return false;
  }
  std::string error;
  const std::optional<HeatMap> heat = ReadHeatGpkg(heat_path, error);
  if (!heat) {
    Fail(context, paths.pdf, "cannot read the heat map " + heat_path + ": " + error);
    return false;
  }
  return MakeIncidentPackage(context, request, *heat);
}

}  // namespace cg
