/*
 * Replays a log record by record and answers queries about the place reached. OnFileOpen opens the
 * file, finds its version and runs the first DoNextFwdCycle; each further cycle reads up to the
 * next image line, stores it in the ring and moves the mark to the head. Getters such as GetPitch
 * read the working record, while line index, track and scan rates come from the ring's current
 * line, so the two can differ after a repeated line, which is read but not stored.
 */
#include "logdata/cindral_dsp_log.h"

#include <sys/mman.h>

#include <filesystem>
#include <new>
#include <optional>
#include <string_view>

#include "util/files.h"
#include "util/paths.h"

namespace cg {

namespace {

// Records with SkipMarker set are not image lines, except the long-timed ones, which are.
constexpr std::int32_t kSkipStoredAboveScanTiming = 5000;

std::optional<std::filesystem::file_time_type> ModificationTime(const std::string& path) {
  std::error_code error;
  const auto time = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  return time;
}

}  // namespace

// ---- CImageLineHistory ----

namespace {
constexpr std::size_t kHistoryBytes = CImageLineHistory::kSlots * sizeof(LogRec);
}

void CImageLineHistory::Unmapper::operator()(LogRec* p) const { ::munmap(p, kHistoryBytes); }

CImageLineHistory::CImageLineHistory() {
  void* memory =
      ::mmap(nullptr, kHistoryBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();  // as any other allocation of the program
  // Large pages where the system offers them: far fewer faults while the ring fills.
  ::madvise(memory, kHistoryBytes, MADV_HUGEPAGE);
  // The mapping's zero bytes are all-zero LogRec objects (an implicit-lifetime type).
  slots_.reset(static_cast<LogRec*>(memory));
}

// The remainder of a negative number is negative or zero in C++, so kSlots is added back: -1
// becomes 4095, and 4096 becomes 0.
int CImageLineHistory::Wrap(long long slot) {
  const long long wrapped = slot % kSlots;
  return static_cast<int>(wrapped < 0 ? wrapped + kSlots : wrapped);
}

void CImageLineHistory::Store(const LogRec& rec) {
  if (rec.LineIndex == last_index_) return;  // a repeated line
  last_index_ = rec.LineIndex;
  const LogRec& previous = slots_[head_];
  // The step comes from the previous line: index 100 with VhInterval 40 and no override expects
  // 140. The first line ever stored is compared with an all-zero slot and so gets flagged.
  const std::int32_t step = previous.VhOverrideOn != 0 ? previous.VhOverride : previous.VhInterval;
  const std::uint32_t expected = previous.LineIndex + static_cast<std::uint32_t>(step);
  head_ = Wrap(head_ + 1);
  LogRec& stored = slots_[head_];
  stored = rec;
  // The flag goes on the ring's copy only; the caller's record stays as it was read.
  if (rec.LineIndex != expected) stored.StatusFlags |= kStatusMissingData;
}

int CImageLineHistory::CountNewLines() {
  // Wrapping keeps the count right once the head has passed the end of the ring: mark 4094 and
  // head 3 give 5. A full lap of 4096 lines gives 0.
  const int count = Wrap(head_ - mark_);
  mark_ = head_;
  return count;
}

// The reference points into the ring, so its contents change when a later Store reaches that slot.
const LogRec& CImageLineHistory::PriorLine(int age) const {
  return slots_[Wrap(static_cast<long long>(mark_) - age)];
}

int CImageLineHistory::CountUsingVh(std::uint32_t start_index, int n) const {
  // Any n wraps to a valid slot; for 1..4096 this is the mark - n + 1 of the recorder.
  int slot = Wrap(static_cast<long long>(mark_) - n + 1);
  const LogRec& oldest = slots_[slot];
  if (oldest.VhOverrideOn <= 0 || oldest.VhInterval <= oldest.VhOverride) return -1;
  int result = 0;
  for (int i = 0; i < n; ++i, slot = Wrap(slot + 1)) {
    const LogRec& line = slots_[slot];
    if (line.VhOverrideOn > 0 && line.VhInterval < 50 && line.VhOverride < line.VhInterval &&
        line.LineIndex >= start_index) {
      ++result;
      start_index = line.LineIndex + static_cast<std::uint32_t>(line.VhInterval);
    }
  }
  return result;
}

// ---- CindralDspLog ----

CindralDspLog::CindralDspLog(MessageSink& messages, CaptionSink& caption)
    : CDataSource(messages), caption_(caption) {}

void CindralDspLog::OnFileOpen(const std::string& path) {
  path_ = path;
  caption_.SetCaption(path);
  if (!file_.Open(path)) {
    messages().ShowMessage(kErrorOpeningLogMessage);
    path_.clear();
    return;
  }
  IsOpen = true;
  // The version must be known before the first cycle, because ReadLogRec is given it with each
  // record.
  version_ = TestLogVersion(path, messages());
  DoNextFwdCycle(0);
  // Taken once, after the first cycle has moved the mark; later cycles leave it alone, so a value
  // from SetFireThreshold lasts until another file is opened.
  fire_threshold_ = history_.CurrentLine().FireThreshold;
}

// Returns true when there is nothing more to read, which includes having no open file.
bool CindralDspLog::DoNextFwdCycle(int) {
  if (!file_.IsOpen()) return true;
  bool read = ReadLogRec(working_, file_, version_.FileVersion);
  while (read && working_.SkipMarker >= 1) {
    // Storing a long-timed record does not end the loop, so one cycle can add several lines to the
    // ring.
    if (working_.ScanTiming > kSkipStoredAboveScanTiming) history_.Store(working_);
    read = ReadLogRec(working_, file_, version_.FileVersion);
  }
  if (read) history_.Store(working_);
  // Counted even when the read failed, since long-timed lines may have been stored before the end.
  new_lines_ = history_.CountNewLines();
  return !read;
}

bool CindralDspLog::Rewind() {
  if (!file_.IsOpen()) return false;
  if (!file_.SeekToStart()) return false;
  // The ring is not cleared, so lines from before the rewind can still be reached by age.
  DoNextFwdCycle(0);
  return true;
}

int CindralDspLog::GetNumNewImageLines() { return new_lines_; }

void CindralDspLog::GetPriorImageLine(int age, LogRec& line) { line = history_.PriorLine(age); }

int CindralDspLog::GetNumNewLinesUsingVh(unsigned start_index, int n) {
  const int count = history_.CountUsingVh(start_index, n);
  // Both -1 (no override step in force) and 0 fall back to the plain count of the last cycle.
  return count > 0 ? count : new_lines_;
}

float CindralDspLog::GetAltitude() { return static_cast<float>(working_.AltitudeMetres()); }

bool CindralDspLog::GetBoundingAreaOfLog(double& west, double& south, double& east, double& north) {
  west = south = east = north = 0;
  return false;
}

void CindralDspLog::GetWord12Pair(int& word12, int& word16) {
  word12 = working_.Word12;
  word16 = working_.Word16;
}

float CindralDspLog::GetGain() { return working_.Gain; }

void CindralDspLog::GetWord20Pair(int& word20, int& word24) {
  word20 = working_.Word20;
  word24 = working_.Word24;
}

int CindralDspLog::GetLevel() {
  // Values outside -8192..8191 read as 0: 8191 is kept, 8192 is not.
  return working_.Level >= -8192 && working_.Level < 8192 ? working_.Level : 0;
}

std::time_t CindralDspLog::GetLogStartTime() { return LogStartTimeFromName(path_, time_zone_); }

float CindralDspLog::GetHeading() { return static_cast<float>(working_.HeadingDegrees()); }

int CindralDspLog::GetLineIndex() { return static_cast<int>(history_.CurrentLine().LineIndex); }

void CindralDspLog::GetScanBStatistics(double& mean, double& deviation) { mean = deviation = 0; }

int CindralDspLog::GetScanRates(float& line_rate, float& pixel_rate) {
  const int n = history_.CurrentLine().ScanTiming;
  if (n == 0) {  // no timing recorded: no rate rather than a division by zero
    line_rate = pixel_rate = 0;
    return 0;
  }
  // Both rates are inversely proportional to n: 1008 gives a line_rate of about 20000 and a
  // pixel_rate of about 1000.
  line_rate = 1.008f / static_cast<float>(n) * 20000000.0f;
  pixel_rate = 1.008f / static_cast<float>(n) * 1000000.0f;
  return n;
}

std::string CindralDspLog::GetLogPath() { return path_; }

float CindralDspLog::GetPitch() { return static_cast<float>(working_.PitchDegrees()); }

void CindralDspLog::GetPosition(double& latitude, double& longitude) {
  latitude = working_.LatitudeDegrees();
  longitude = working_.LongitudeDegrees();
}

void CindralDspLog::GetPosition(float& latitude, float& longitude) {
  // The stored integer is in thousandths of an arc second, so 162000000 gives 45 degrees. Single
  // precision throughout can make this differ slightly from the double overload.
  latitude = static_cast<float>(working_.Latitude) * 0.001f / 3600.0f;
  longitude = static_cast<float>(working_.Longitude) * 0.001f / 3600.0f;
}

float CindralDspLog::GetRoll() { return static_cast<float>(working_.RollDegrees()); }

float CindralDspLog::GetSpeed() { return static_cast<float>(working_.SpeedValue()); }

float CindralDspLog::GetTrack() {
  return static_cast<float>(history_.CurrentLine().TrackDegrees());
}

void CindralDspLog::GetVOverH(int& interval, bool& override_on, int& override_step) {
  interval = working_.VhInterval;
  override_on = working_.VhOverrideOn != 0;
  override_step = working_.VhOverride;
}

int CindralDspLog::GetFireThreshold() { return fire_threshold_; }

int CindralDspLog::SetFireThreshold(int threshold) {
  fire_threshold_ = threshold;
  return fire_threshold_;
}

bool CindralDspLog::IsEarlyLog() { return version_.EarlyLogFlag; }

bool CindralDspLog::HasCurrentBil() {
  const auto bil_time = ModificationTime(ElevationPathForLog(path_));
  if (!bil_time) return false;
  const auto log_time = ModificationTime(path_);
  if (!log_time) return true;  // an unreadable log status counts as the earliest time
  // Equal times count as current; only a raster older than its log is rejected.
  return *bil_time >= *log_time;
}

std::string ElevationPathForLog(const std::string& log_path) {
  // Only the file name is searched, so an underscore in a directory name cannot cut the path.
  const std::size_t name_start =
      log_path.rfind(kSep) == std::string::npos ? 0 : log_path.rfind(kSep) + 1;
  const std::size_t underscore = log_path.rfind('_');
  // An underscore before name_start belongs to a directory and is ignored. With '/' as separator,
  // "/a_b/run_7.log" gives "/a_b/run.bil".
  const std::size_t cut =
      underscore != std::string::npos && underscore >= name_start ? underscore : name_start;
  return log_path.substr(0, cut) + ".bil";
}

}  // namespace cg
