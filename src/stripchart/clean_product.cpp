#include "stripchart/clean_product.h"

#include <memory>

#include "bil/elevation.h"
#include "geo/projection.h"
#include "logdata/cindral_dsp_log.h"
#include "logdata/log_rec.h"
#include "platform/progress_bar.h"
#include "stripchart/contrast.h"
#include "stripchart/strip_chart.h"
#include "util/paths.h"

namespace cg {
namespace {

// Hands every image line of the remaining steps to `use`, oldest first. Before each step the
// stop request is read; false when the pass was stopped.
template <typename UseLine>
bool ReadAllLines(const ProductContext& context, CDataSource& source, LogRec& line, UseLine&& use) {
  do {
    if (context.StopRequested()) return false;
    const int n = source.GetNumNewImageLines();
    use.Step(n);
    for (int age = n - 1; age >= 0; --age) {
      source.GetPriorImageLine(age, line);
      use.Line(line);
    }
  } while (!source.DoNextFwdCycle(0));
  return true;
}

// Lines of the statistics pass between two pending UI messages let through. The pass shows no
// progress, but a "Stop" must still reach it: a long log takes seconds to read.
constexpr int kLinesPerMessage = 256;

struct StatisticsPass {
  ScanBStatistics& stats;
  MessagePump& pump;
  int lines = 0;
  void Step(int n) { stats.line_count += n; }
  void Line(const LogRec& line) {
    stats.AddLine(line.Samples, line.ImageLine, line.Longitude);
    if (++lines % kLinesPerMessage == 0) pump.PumpOneMessage();
  }
};

struct LinePass {
  const ContrastMap& map;
  CStripChart& chart;
  CProgressBar& bar;
  void Step(int) {}
  void Line(LogRec& line) {
    ApplyLineContrast(map, line.Samples, line.ImageLine);
    chart.ProcessLine(line);
    bar.StepIt();
  }
};

// The mean height of the mission's elevation raster beside the log (metres above sea level):
// the ground the chart's georeference measures the aircraft's height from. 0 without one, as
// the labels take it. The raster is mapped for this alone and unmapped at once.
double MissionGroundElevation(const std::string& log_path, MessageSink& messages) {
  const std::string base = PathWithoutExtension(ElevationPathForLog(log_path));
  ElevationFindings findings;
  const std::unique_ptr<MappedElevation> raster = ReadElevation(base, findings, &findings);
  if (raster == nullptr) {
    // The Clean product is made without elevation data as often as with: only a raster that is
    // there and cannot be used is worth a word.
    if (ElevationFilesPresent(base)) {
      messages.ShowMessage(
          "The elevation data beside the log cannot be used for the Clean "
          "strip chart:\n" +
          base + findings.Text() +
          "\nThe chart's georeference measures the aircraft's height from sea "
          "level instead.");
    }
    return 0.0;
  }
  NullMessageSink quiet;
  std::int16_t lowest = 0, highest = 0;
  return AverageElevation(raster->Header(), raster->Data(), lowest, highest, quiet);
}

}  // namespace

void MakeCleanProduct(const ProductContext& context, const std::string& log_path) {
  context.doc.SetLogPath(log_path);
  context.doc.SetOutputDir(context.output_dir);

  auto source = std::make_unique<CindralDspLog>(context.messages, context.caption);
  source->SetTimeZone(context.time_zone);
  source->OnFileOpen(log_path);
  if (!source->IsOpen) return;

  CProgressBar bar(&context.status_bar, context.pump);
  bar.Create("Initializing", 50, 100, true, 0);

  auto line = std::make_unique<LogRec>();
  ScanBStatistics stats;
  if (!ReadAllLines(context, *source, *line, StatisticsPass{stats, context.pump})) return;
  if (context.StopRequested() || !stats.HasData()) return;

  // The chart's grid: WGS 84 about the run's own meridian.
  const Georeference georef =
      Georeference::AboutMeridian(RoundMeridian(stats.MeanLongitude()), kDatumWgs84);
  source->Rewind();
  bar.SetRange(0, stats.line_count, 1);
  bar.SetLabel("Reading");
  const ContrastMap map = MakeContrastMap(stats.Mean(), stats.Deviation());

  auto chart =
      std::make_unique<CStripChart>(&context.doc, *source, context.messages, context.program_dir);
  chart->SetGeoreference(georef);
  chart->SetNeighbourMarking(true);
  chart->SetCleanNaming(true);
  chart->SetFirstLine(true);
  chart->SetTimeZone(context.time_zone);
  chart->SetPlacementGround(MissionGroundElevation(log_path, context.messages));

  const bool completed = ReadAllLines(context, *source, *line, LinePass{map, *chart, bar});
  if (!completed || context.StopRequested()) {
    chart->Cancel();
    return;  // the chart's destruction deletes its temporary file
  }

  bar.SetPos(0);
  bar.SetLabel("Finishing");
  bar.SetRange(1, 4, 1);
  chart->FinishRun();
  bar.StepIt();
  chart->Finish();
  chart.reset();
  bar.StepIt();
  source.reset();
  bar.StepIt();
}

}  // namespace cg
