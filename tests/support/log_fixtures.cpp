#include "support/log_fixtures.h"

#include "logdata/log_codec.h"
#include "logdata/log_writer.h"

namespace cg::test {

LogRec MakeLine(std::uint32_t line_index) {
  LogRec rec{};
  rec.LineIndex = line_index;
  rec.Gain = 1.0f;
  rec.Level = 100;
  rec.VhInterval = 1;
  rec.FireThreshold = 700;
  rec.Latitude = 39 * 3600 * 1000;
  rec.Longitude = -120 * 3600 * 1000;
  rec.Altitude = 300000;
  rec.Heading = 9000;
  rec.Track = 9100;
  rec.Speed = 6000;
  rec.ScanTiming = 4000;
  for (int i = 0; i < kSamplesPerLine; ++i) rec.Samples[i] = (i % 200) - 100;
  for (int p = 0; p < kPixelsPerScan; ++p) rec.ImageLine[p] = static_cast<std::uint8_t>(p % 255);
  return rec;
}

std::string WriteLog(const std::string& path, std::span<const LogRec> records, int version) {
  LogFileWriter writer;
  if (!writer.Open(path, version)) return {};
  for (const LogRec& rec : records) {
    if (!writer.Append(rec)) return {};
  }
  return writer.Close() ? path : std::string{};
}

std::string EncodeRecords(std::span<const LogRec> records, int version) {
  std::string bytes;
  for (const LogRec& rec : records) {
    const std::vector<std::uint8_t> one = EncodeLogRec(rec, version);
    bytes.append(one.begin(), one.end());
  }
  return bytes;
}

std::vector<PassLine> ReplayPass(CindralDspLog& log) {
  std::vector<PassLine> lines;
  LogRec line{};
  for (;;) {
    for (int age = log.GetNumNewImageLines() - 1; age >= 0; --age) {
      log.GetPriorImageLine(age, line);
      lines.push_back({line.LineIndex, (line.StatusFlags & kStatusMissingData) != 0});
    }
    if (log.DoNextFwdCycle(0)) break;
  }
  return lines;
}

}  // namespace cg::test
