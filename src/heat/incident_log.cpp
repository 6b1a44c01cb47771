/*
 * Produces the interpreter's log as plain text, together with the flight facts and the text
 * formats it uses. ReadFlightFacts must come first: it summarises each run's log into FlightFacts,
 * which IncidentLogText then combines with the heat layers, calling one Append function per
 * section in the order of the page. Times are stored as UTC instants and turned into the zone's
 * clock only when printed.
 */
#include "heat/incident_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "logdata/log_summary.h"
#include "util/files.h"

namespace cg {
namespace {

// Text beyond 511 bytes is cut, not overrun. The arguments go through C varargs, so strings must
// be passed as c_str().
std::string Format(const char* format, auto... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// "21:04" on the zone's clocks.
std::string ClockText(std::time_t instant, const TimeZone& zone) {
  const CivilTime t = zone.ToLocal(instant);
  return Format("%02d:%02d:%02d", t.hour, t.minute, t.second);
}

std::string UtcClockText(std::time_t instant) {
  const CivilTime t = UtcCivil(instant);
  return Format("%02d:%02d:%02dZ", t.hour, t.minute, t.second);
}

std::string LinesText(std::uint64_t lines) {
  return Format(lines == 1 ? "%llu line" : "%llu lines", static_cast<unsigned long long>(lines));
}

// Goes through the runs once, writing each one's line and collecting its gaps in a separate
// string, which is printed afterwards under its own heading.
void AppendRuns(std::string& log, const FlightFacts& flight, const TimeZone& zone) {
  log += "RUNS\n";
  int number = 0;
  std::string gaps;
  for (const RunFacts& run : flight.runs) {
    ++number;
    // An unreadable run keeps its number and its line, so the list still matches the runs that
    // were asked for; it contributes no gaps.
    if (!run.read) {
      log += Format("  %d. %s: the log could not be read\n", number, run.title.c_str());
      continue;
    }
    log += Format("  %d. %s: %s to %s, %s\n", number, run.title.c_str(),
                  ClockText(run.start, zone).c_str(), ClockText(run.end, zone).c_str(),
                  LinesText(run.lines).c_str());
    if (run.missing > 0) {
      gaps +=
          Format("  %s: %s with missing data\n", run.title.c_str(), LinesText(run.missing).c_str());
    }
    if (run.no_nav > 0) {
      gaps += Format("  %s: %s without navigation (not mapped)\n", run.title.c_str(),
                     LinesText(run.no_nav).c_str());
    }
  }
  log += "\nGAPS IN COVERAGE\n" + (gaps.empty() ? std::string("  none within the runs\n") : gaps);
}

// Areas come in both units from AcresText; the perimeter is given in statute miles of 1609.344 m,
// so 16093.44 m reads "10.00 mi (16.09 km)".
void AppendHeat(std::string& log, const IncidentTotals& totals) {
  log += "\nHEAT\n";
  log += "  Inside the heat perimeter: " + AcresText(totals.perimeter_m2);
  log += Format("; perimeter %.2f mi (%.2f km)\n", totals.perimeter_length_m / 1609.344,
                totals.perimeter_length_m / 1000.0);
  log += "  Intense heat: " + AcresText(totals.intense_m2) + "\n";
  log += "  Scattered heat: " + AcresText(totals.scattered_m2) + "\n";
  log += Format("  Isolated heat sources: %d\n", totals.isolated);
}

void AppendSources(std::string& log, const IncidentLayers& layers, const TimeZone& zone) {
  if (layers.totals.isolated == 0) return;
  log += "\nISOLATED HEAT SOURCES (to verify on the ground)\n";
  log += "  No.  Latitude      Longitude      Seen (UTC)  Seen (local)  Comment\n";
  // Pointers into `layers`, valid only while it lives, let the sources be sorted by number without
  // copying features or disturbing their order.
  std::vector<const IncidentFeature*> sources;
  for (const IncidentFeature& f : layers.features) {
    if (f.heat_class == HeatClass::kIsolated) sources.push_back(&f);
  }
  std::sort(sources.begin(), sources.end(),
            [](const auto* a, const auto* b) { return a->number < b->number; });
  for (const IncidentFeature* f : sources) {
    const std::string utc = f->observed ? UtcClockText(*f->observed) : "unknown";
    const std::string local = f->observed ? ClockText(*f->observed, zone) : "unknown";
    // Padding counts bytes: the degree sign takes two, so the columns are padded by hand.
    std::string line =
        Format("  %-4d %s  %s  ", f->number, DegreesMinutesText(f->latitude, true).c_str(),
               DegreesMinutesText(f->longitude, false).c_str());
    // A missing time prints as "unknown" in both columns. An empty comment would leave the line
    // ending in spaces, which the loop below trims.
    line += utc + "   " + local + "      " + f->comment;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    log += line + "\n";
  }
}

void AppendGrowth(std::string& log, const IncidentLayers& layers) {
  if (!layers.growth) return;
  const IncidentGrowth& g = *layers.growth;
  log += "\nGROWTH SINCE THE PREVIOUS NIGHT\n";
  log += "  Previous package: " + g.previous_file + "\n";
  log += "  Heat perimeter then: " + AcresText(g.previous_perimeter_m2) + "\n";
  log += "  Heat perimeter now: " + AcresText(layers.totals.perimeter_m2) + "\n";
  // A perimeter read back from the previous file differs from the same one here in the last
  // digits: what the text rounds to nothing is no growth, never "-0.0 acres" or "-0 %".
  const double growth = layers.totals.perimeter_m2 - g.previous_perimeter_m2;
  // 0.05 acres is the smallest loss that one decimal still shows. Anything less counts as no
  // change and is raised to 0 below, and a real loss is negated so that its minus sign is written
  // by hand.
  const bool shrank = growth / kSquareMetresPerAcre <= -0.05;
  const double percent =
      g.previous_perimeter_m2 > 0.0 ? 100.0 * growth / g.previous_perimeter_m2 : 0.0;
  // From 100 to 150 acres gives "50.0 acres", its hectares and ", +50 %". Under half a percent
  // either way reads "0 %", and with no previous perimeter the percentage is left out, as there is
  // nothing to divide by.
  log += "  Growth: " + std::string(shrank ? "-" : "") +
         AcresText(shrank ? -growth : std::max(growth, 0.0)) +
         (g.previous_perimeter_m2 > 0.0
              ? (std::fabs(percent) < 0.5 ? std::string(", 0 %") : Format(", %+.0f %%", percent))
              : std::string()) +
         "\n";
  log += Format("  Isolated heat sources then: %d; now: %d; new: %d\n", g.previous_isolated,
                layers.totals.isolated, g.new_isolated);
  log += "  Heat outside the previous perimeter: " + AcresText(g.outside_previous_m2) +
         Format("; isolated heat sources outside it: %d\n", g.isolated_outside_previous);
}

}  // namespace

// Summarises the log of each title, in the order given. `input_dir` must end with its separator,
// since title and extension are simply appended. A log that is missing, unreadable or without
// image lines still yields a run, with `read` left false.
FlightFacts ReadFlightFacts(const std::string& input_dir, const std::vector<std::string>& titles,
                            const TimeZone& zone, MessageSink& messages) {
  FlightFacts flight;
  for (const std::string& title : titles) {
    RunFacts run;
    run.title = title;
    const std::string path = FindIgnoringCase(input_dir + title + ".plf");
    const LogSummary s = path.empty() ? LogSummary{} : SummarizeLog(path, messages, zone);
    if (s.Readable() && s.image_lines > 0) {
      run.read = true;
      run.lines_per_second = s.lines_per_second;
      // Line indexes become seconds by the line rate, with 1 standing in for a missing rate to
      // avoid dividing by zero. At 10 lines a second a first line index of 25 starts the run 2
      // seconds after the log's start time.
      const double rate = s.lines_per_second > 0.0 ? s.lines_per_second : 1.0;
      run.start = s.start_time + static_cast<std::time_t>(std::floor(s.first_line_index / rate));
      run.end = s.start_time + static_cast<std::time_t>(std::floor(s.last_line_index / rate));
      run.lines = s.image_lines;
      run.missing = s.missing_data_lines;
      run.no_nav = s.no_nav_lines;
      // The first readable run sets both ends and later ones only widen them, so the runs need not
      // be in time order. `known` has to be set after both comparisons, or the first run would be
      // compared with unset times.
      if (!flight.known || run.start < flight.start) flight.start = run.start;
      if (!flight.known || run.end > flight.end) flight.end = run.end;
      flight.known = true;
    }
    flight.runs.push_back(run);
  }
  return flight;
}

// The date is repeated only when the local day changes: "2024-07-03 21:04-23:10", but "2024-07-03
// 21:04 to 2024-07-04 01:10". The zone's abbreviation and offset are those at the start of the
// flight.
std::string FlightTimeText(const FlightFacts& flight, const TimeZone& zone) {
  if (!flight.known) return "time unknown";
  const CivilTime a = zone.ToLocal(flight.start);
  const CivilTime b = zone.ToLocal(flight.end);
  std::string text = Format("%04d-%02d-%02d %02d:%02d", a.year, a.month, a.day, a.hour, a.minute);
  if (b.day != a.day) text += Format(" to %04d-%02d-%02d", b.year, b.month, b.day);
  text += Format("%s%02d:%02d ", b.day != a.day ? " " : "-", b.hour, b.minute);
  return text + zone.AbbreviationAt(flight.start) + " (UTC" +
         OffsetText(zone.OffsetAt(flight.start)) + ")";
}

std::string DegreesMinutesText(double degrees, bool latitude) {
  const char hemisphere = latitude ? (degrees < 0.0 ? 'S' : 'N') : (degrees < 0.0 ? 'W' : 'E');
  // Rounds to thousandths of a minute before splitting, so the minutes can never print as 60.000:
  // 34.999999 degrees becomes 2100000 thousandths and reads 35 degrees 00.000. Likewise -118.25
  // gives 7095000, so 118 degrees 15.000 W, the sign showing only in the letter.
  const long thousandths = std::lround(std::fabs(degrees) * 60000.0);
  const long whole = thousandths / 60000;
  const double minutes = static_cast<double>(thousandths % 60000) / 1000.0;
  return Format(latitude ? "%02ld\u00B0%06.3f'%c" : "%03ld\u00B0%06.3f'%c", whole, minutes,
                hemisphere);
}

std::string AcresText(double area_m2) {
  return Format("%.1f acres (%.1f ha)", area_m2 / kSquareMetresPerAcre, area_m2 / 10000.0);
}

// Joins header, sections, corrections and notes in their printed order. `flight`, `zone` and
// `layers` are dereferenced without a test, so all three must be set.
std::string IncidentLogText(const IncidentLogInput& in) {
  std::string log = "INTERPRETER'S LOG\n";
  log += "Incident: " + in.incident_name +
         (in.incident_number.empty() ? "" : " (" + in.incident_number + ")") + "\n";
  log +=
      "Interpreter: " + (in.interpreter.empty() ? std::string("not given") : in.interpreter) + "\n";
  log += "Flight: " + FlightTimeText(*in.flight, *in.zone) + ", mission " + in.mission + "\n";
  log += "Zone of the flight: " + in.zone->Description() + "\n";
  log += "Map CRS: " + in.crs + "\n";
  log += "Made: " + in.made + " by " + in.program + "\n\n";
  AppendRuns(log, *in.flight, *in.zone);
  AppendHeat(log, in.layers->totals);
  AppendSources(log, *in.layers, *in.zone);
  AppendGrowth(log, *in.layers);
  if (!in.corrections.empty()) {
    log += "\nCORRECTIONS BY THE INTERPRETER\n";
    std::size_t from = 0;
    // Indents each line of the corrections. The last one needs no newline, and if it has one no
    // blank line follows, because `from` then equals the size and the loop ends.
    while (from < in.corrections.size()) {
      std::size_t end = in.corrections.find('\n', from);
      if (end == std::string::npos) end = in.corrections.size();
      log += "  " + in.corrections.substr(from, end - from) + "\n";
      from = end + 1;
    }
  }
  log +=
      "\nNOTES\n  Map method: Infrared Image. Heat is mapped from the scanner's counts; positions "
      "are\n  " +
      in.accuracy + ".\n";
  return log;
}

}  // namespace cg
