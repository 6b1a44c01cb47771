/*
 * Gives the operations of a data source a fallback body, so that a derived source overrides just
 * what it supports. The fallbacks come in two kinds: some quietly return a neutral value, the
 * others first pass their own name to ReportNeverExecutes. That helper shows a message and returns
 * without throwing, so control goes back to the caller with the fallback result. The only member
 * changed here is IsOpen, which both OnFileOpen overloads clear.
 */
#include "logdata/data_source.h"

namespace cg {

// Returns normally once the message is shown, so a caller here must still set its own result.
void CDataSource::ReportNeverExecutes(std::string_view name) {
  std::string text = "PROGRAMMING ERROR: CDataSource::";
  text += name;
  text += " should never execute.";
  messages_.ShowMessage(text);
}

bool CDataSource::DoNextFwdCycle(int) {
  ReportNeverExecutes("DoNextFwdCycle");
  return false;
}

void CDataSource::DrawStatusText(TextSurface&, int, int) {}

float CDataSource::GetAltitude() {
  ReportNeverExecutes("GetAltitude");
  return 0;
}

// The outputs are zeroed before the report, so a caller that ignores the false result reads an
// empty area rather than uninitialised values.
bool CDataSource::GetBoundingAreaOfLog(double& west, double& south, double& east, double& north) {
  west = south = east = north = 0;
  ReportNeverExecutes("GetBoundingAreaOfLog");
  return false;
}

void CDataSource::GetWord12Pair(int& word12, int& word16) { word12 = word16 = 0; }

float CDataSource::GetGain() { return 0; }

void CDataSource::GetWord20Pair(int& word20, int& word24) { word20 = word24 = 0; }

int CDataSource::GetLevel() { return 0; }

// Gives the current time, so unlike the constant fallbacks its result changes from call to call.
std::time_t CDataSource::GetLogStartTime() { return std::time(nullptr); }

float CDataSource::GetHeading() {
  ReportNeverExecutes("GetHeading");
  return 0;
}

int CDataSource::GetLineIndex() {
  ReportNeverExecutes("GetLineIndex");
  return 0;
}

void CDataSource::GetScanBStatistics(double& mean, double& deviation) { mean = deviation = 0; }

int CDataSource::GetScanRates(float& line_rate, float& pixel_rate) {
  line_rate = pixel_rate = 0;
  return 0;
}

bool CDataSource::GetNextLine(LogRec&) {
  ReportNeverExecutes("GetNextLine");
  return false;
}

// The -1 lies outside the range of a real count, which keeps it distinct from a step that produced
// 0 lines.
int CDataSource::GetNumNewImageLines() {
  ReportNeverExecutes("GetNumNewImageLines");
  return -1;
}

int CDataSource::GetNumNewLinesUsingVh(unsigned, int) {
  ReportNeverExecutes("GetNumNewLinesUsingVh");
  return -1;
}

std::string CDataSource::GetLogPath() { return {}; }

float CDataSource::GetPitch() {
  ReportNeverExecutes("GetPitch");
  return 0;
}

// Both arguments keep the values the caller gave them; the suffix in the text tells the two
// overloads apart.
void CDataSource::GetPosition(double&, double&) { ReportNeverExecutes("GetPosition (double)"); }

void CDataSource::GetPosition(float&, float&) { ReportNeverExecutes("GetPosition (float)"); }

// Nothing is written to the output span.
int CDataSource::GetPriorImageData(int, int, std::span<std::uint8_t>) {
  ReportNeverExecutes("GetPriorImageData");
  return 0;
}

void CDataSource::GetPriorImageLine(int, LogRec&) { ReportNeverExecutes("GetPriorImageLine"); }

float CDataSource::GetRoll() {
  ReportNeverExecutes("GetRoll");
  return 0;
}

float CDataSource::GetSpeed() {
  ReportNeverExecutes("GetSpeed");
  return 0;
}

float CDataSource::GetTrack() {
  ReportNeverExecutes("GetTrack");
  return 0;
}

// The three references are left unchanged, so they must be initialised before the call.
void CDataSource::GetVOverH(int&, bool&, int&) {
  ReportNeverExecutes("GetVOverH (interval, flag, override)");
}

int CDataSource::GetVOverH(bool) {
  ReportNeverExecutes("GetVOverH (flag)");
  return 0;
}

int CDataSource::GetVOverH() {
  ReportNeverExecutes("GetVOverH");
  return 0;
}

int CDataSource::GetFireThreshold() {
  ReportNeverExecutes("GetFireThreshold");
  return 0;
}

bool CDataSource::Initialize(const std::string&) {
  ReportNeverExecutes("Initialize");
  return false;
}

bool CDataSource::IsEarlyLog() { return false; }

// IsOpen is already false while the message is being shown.
void CDataSource::OnFileOpen(const std::string&) {
  IsOpen = false;
  ReportNeverExecutes("OnFileOpen(CString)");
}

void CDataSource::OnFileOpen() {
  IsOpen = false;
  ReportNeverExecutes("OnFileOpen");
}

bool CDataSource::Rewind() { return false; }

// Drops the threshold without a message, whereas reading it through GetFireThreshold reports.
int CDataSource::SetFireThreshold(int) { return 0; }

void CDataSource::Terminate() { ReportNeverExecutes("Terminate"); }

bool CDataSource::HasCurrentBil() { return false; }

void CDataSource::WriteVrmlDiagData() { ReportNeverExecutes("WriteVrmlDiagData"); }

void CDataSource::GetCorScanA(int) { ReportNeverExecutes("GetCorScanA"); }

void CDataSource::GetCorScanB(int) { ReportNeverExecutes("GetCorScanB"); }

}  // namespace cg
