// cindral-ground info: what the log replay makes of each log, the first thing to run on a
// strange log.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/job_table_text.h"
#include "cli/commands.h"
#include "logdata/log_summary.h"
#include "platform/message_sink.h"
#include "platform/time_zone.h"

namespace cg::cli {
namespace {

// The replay's message boxes, printed with the name of the log they concern.
class NamedFileMessageSink final : public MessageSink {
 public:
  explicit NamedFileMessageSink(std::string printable_path) : path_(std::move(printable_path)) {}
  void ShowMessage(std::string_view text) override {
    std::cerr << "cindral-ground info: " << path_ << ": " << OneLineMessage(text) << "\n";
  }

 private:
  std::string path_;
};

int RunInfo(const std::vector<std::string>& logs, const std::string& time_zone) {
  std::string zone_error;
  const std::optional<TimeZone> zone = TimeZone::ForMission(time_zone, zone_error);
  if (!zone) {
    std::cerr << "cindral-ground info: --time-zone: " << zone_error << "\n";
    return 1;
  }
  int exit_code = 0;
  bool printed_any = false;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const std::string name = PrintableText(logs[i]);
    NamedFileMessageSink messages(name);
    const LogSummary summary = SummarizeLog(logs[i], messages, *zone);
    // A file that is no log gets its error alone: a report of zeros would read as a log.
    if (!summary.Readable()) {
      exit_code = 1;
      continue;
    }
    if (printed_any) std::cout << "\n";
    printed_any = true;
    std::cout << name << "\n" << LogSummaryText(summary) << std::flush;
  }
  return exit_code;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int& exit_code) {
  auto logs = std::make_shared<std::vector<std::string>>();
  auto time_zone = std::make_shared<std::string>();
  CLI::App* info = app.add_subcommand(
      "info",
      "Replay logs and print, per log, its file version, records, image lines, line indices, "
      "missing data, start time, scan times and flight ranges");
  info->add_option("LOG", *logs, "Log files (*.plf)")->required();
  info->add_option("--time-zone", *time_zone,
                   "IANA time zone whose clocks the logs' names (yymodd_hhmi) were read on; "
                   "default: this machine's");
  info->callback([logs, time_zone, &exit_code] { exit_code = RunInfo(*logs, *time_zone); });
}

}  // namespace cg::cli
