// CindralDspLog: the log replay source. Reads a log record by record, drops records that are
// not image lines, keeps the last 4096 image lines in a history ring, flags the lines that
// follow a gap in the line counter, and answers navigation questions from the last record read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "logdata/data_source.h"
#include "logdata/log_file.h"
#include "logdata/log_rec.h"
#include "logdata/log_times.h"
#include "platform/caption_sink.h"
#include "platform/message_sink.h"
#include "platform/time_zone.h"

namespace cg {

inline constexpr char kErrorOpeningLogMessage[] = "Error opening selected log file.";

// Ring of the most recent image lines. The mark is the head at the last count of new lines;
// the current line is the slot at the mark.
class CImageLineHistory {
 public:
  static constexpr int kSlots = 4096;

  CImageLineHistory();  // all slots zero

  // Stores a copy as the newest line, unless its LineIndex repeats the last one stored. A line
  // whose LineIndex is not the previous line's plus its step is flagged kStatusMissingData.
  void Store(const LogRec& rec);
  // Lines stored since the last count (modulo kSlots); the mark then catches up with the head.
  int CountNewLines();
  // The line `age` steps before the current line (age 0 = current), wrapping around the ring.
  const LogRec& PriorLine(int age) const;
  const LogRec& CurrentLine() const { return slots_[mark_]; }
  // Lines among the n up to the current one recorded at the fine line step, walking from
  // LineIndex `start_index`; -1 when the oldest of them has no override step in force.
  int CountUsingVh(std::uint32_t start_index, int n) const;

  int head() const { return head_; }
  int mark() const { return mark_; }
  std::uint32_t last_index() const { return last_index_; }

 private:
  static int Wrap(long long slot);

  struct Unmapper {
    void operator()(LogRec* p) const;
  };
  // 62.5 MB of zeros as an anonymous mapping: the system hands out zero pages as lines are
  // stored, so a source costs nothing up front (calloc may write every byte instead).
  std::unique_ptr<LogRec[], Unmapper> slots_;
  int head_ = 0;
  int mark_ = 0;
  std::uint32_t last_index_ = 0;
};

class CindralDspLog final : public CDataSource {
 public:
  // The sinks receive the message boxes and the main window's caption; both must outlive the
  // source.
  CindralDspLog(MessageSink& messages, CaptionSink& caption);

  using CDataSource::GetVOverH;
  using CDataSource::OnFileOpen;

  bool DoNextFwdCycle(int ignored) override;
  float GetAltitude() override;
  bool GetBoundingAreaOfLog(double& west, double& south, double& east, double& north) override;
  void GetWord12Pair(int& word12, int& word16) override;
  float GetGain() override;
  void GetWord20Pair(int& word20, int& word24) override;
  int GetLevel() override;
  std::time_t GetLogStartTime() override;
  float GetHeading() override;
  int GetLineIndex() override;
  void GetScanBStatistics(double& mean, double& deviation) override;
  int GetScanRates(float& line_rate, float& pixel_rate) override;
  int GetNumNewImageLines() override;
  int GetNumNewLinesUsingVh(unsigned start_index, int n) override;
  std::string GetLogPath() override;
  float GetPitch() override;
  void GetPosition(double& latitude, double& longitude) override;
  void GetPosition(float& latitude, float& longitude) override;
  void GetPriorImageLine(int age, LogRec& line) override;
  float GetRoll() override;
  float GetSpeed() override;
  float GetTrack() override;
  void GetVOverH(int& interval, bool& override_on, int& override_step) override;
  int GetFireThreshold() override;
  bool IsEarlyLog() override;
  void OnFileOpen(const std::string& path) override;
  bool Rewind() override;
  int SetFireThreshold(int threshold) override;
  bool HasCurrentBil() override;

  // The zone whose clocks the log's name reads (the machine's until set).
  void SetTimeZone(const TimeZone& zone) { time_zone_ = zone; }
  const TimeZone& GetTimeZone() const { return time_zone_; }

  int FileVersion() const { return version_.FileVersion; }
  // The record ReadLogRec filled last.
  const LogRec& WorkingRecord() const { return working_; }
  const CImageLineHistory& History() const { return history_; }

 private:
  CaptionSink& caption_;
  LogFile file_;
  std::string path_;
  LogRec working_{};
  CImageLineHistory history_;
  int new_lines_ = 0;
  std::int32_t fire_threshold_ = 0;
  LogVersion version_;
  TimeZone time_zone_ = TimeZone::Machine();
};

// The mission's elevation raster beside a log: the log path cut before the last underscore of
// its file name, + ".bil".
std::string ElevationPathForLog(const std::string& log_path);

}  // namespace cg
