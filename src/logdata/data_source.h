// CDataSource: the source of image lines that every product reads. A source is opened on a
// log, advanced one step at a time, and after each step hands out the lines that step produced,
// oldest first. Operations a source does not provide keep the defaults here; those that should
// never be reached report "PROGRAMMING ERROR: CDataSource::<name> should never execute.".
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "logdata/log_rec.h"
#include "platform/message_sink.h"
#include "platform/text_surface.h"

namespace cg {

class CDataSource {
 public:
  explicit CDataSource(MessageSink& messages) : messages_(messages) {}
  virtual ~CDataSource() = default;
  CDataSource(const CDataSource&) = delete;
  CDataSource& operator=(const CDataSource&) = delete;

  bool IsOpen = false;  // true once a log has been opened successfully

  // Advances one step (the argument is ignored; callers pass 0); true when no data is left.
  virtual bool DoNextFwdCycle(int ignored);
  // Status lines of the current line, centred under each other from top_y downward.
  virtual void DrawStatusText(TextSurface& surface, int centre_x, int top_y);
  virtual float GetAltitude();  // metres
  // West, south, east, north of the log's area; false when unknown.
  virtual bool GetBoundingAreaOfLog(double& west, double& south, double& east, double& north);
  virtual void GetWord12Pair(int& word12, int& word16);
  virtual float GetGain();
  virtual void GetWord20Pair(int& word20, int& word24);
  virtual int GetLevel();
  // The instant of the minute the log's name gives (yymodd_hhmi, log_times.h).
  virtual std::time_t GetLogStartTime();
  virtual float GetHeading();  // degrees
  virtual int GetLineIndex();
  virtual void GetScanBStatistics(double& mean, double& deviation);
  virtual int GetScanRates(float& line_rate, float& pixel_rate);
  virtual bool GetNextLine(LogRec& line);
  virtual int GetNumNewImageLines();
  virtual int GetNumNewLinesUsingVh(unsigned start_index, int n);
  virtual std::string GetLogPath();
  virtual float GetPitch();                                       // degrees
  virtual void GetPosition(double& latitude, double& longitude);  // degrees
  virtual void GetPosition(float& latitude, float& longitude);    // degrees, single precision
  virtual int GetPriorImageData(int age, int scan, std::span<std::uint8_t> out);
  // Copies the line `age` steps before the current one (age 0 = current) into `line`.
  virtual void GetPriorImageLine(int age, LogRec& line);
  virtual float GetRoll();   // degrees
  virtual float GetSpeed();  // navigation system's unit
  virtual float GetTrack();  // degrees
  virtual void GetVOverH(int& interval, bool& override_on, int& override_step);
  virtual int GetVOverH(bool override_on);
  virtual int GetVOverH();
  virtual int GetFireThreshold();
  virtual bool Initialize(const std::string& setup);
  virtual bool IsEarlyLog();
  virtual void OnFileOpen(const std::string& path);
  virtual void OnFileOpen();
  // Back to the first line; false when nothing was rewound.
  virtual bool Rewind();
  virtual int SetFireThreshold(int threshold);
  virtual void Terminate();
  // True when the mission's elevation raster is at least as new as the log.
  virtual bool HasCurrentBil();
  virtual void WriteVrmlDiagData();
  virtual void GetCorScanA(int scan_line);
  virtual void GetCorScanB(int scan_line);

 protected:
  MessageSink& messages() { return messages_; }

 private:
  void ReportNeverExecutes(std::string_view name);

  MessageSink& messages_;
};

}  // namespace cg
