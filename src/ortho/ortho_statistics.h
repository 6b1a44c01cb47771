// The signal statistics of an ortho's log and the contrast tables made from them. The scan of
// the log counts every scan A and scan B sample of the pixels that carry data; each channel's
// table then maps a sample (index sample + 8192) into the grey values 0..254 over a window of
// three standard deviations either side of the mean. Scan B's sums also go into the product
// file, where the mosaic reads them back.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "logdata/log_rec.h"

namespace cg {

inline constexpr int kHistogramSize = 16384;
inline constexpr int kHistogramOffset = 8192;  // index of sample 0

// Index of a sample in a histogram or contrast table: sample + 8192, held to 0..16383.
int SampleIndex(std::int64_t sample);

class OrthoStatistics {
 public:
  // Counts the samples of every pixel of the line that carries data.
  void AddLine(const LogRec& line);

  // Turns both histograms into contrast tables, in place.
  void BuildContrastTables();

  // Grey value 0..254 of a scan A / scan B sample, once the tables are built.
  std::uint8_t MapA(std::int64_t sample) const;
  std::uint8_t MapB(std::int64_t sample) const;

  // Scan B sums stored in the product file.
  double SumB() const { return sum_b_stored_; }
  double SumSqB() const { return sum_sq_b_; }
  // Pixels with data, as the file's signed 32-bit field holds it (held at its largest value
  // for logs of more than 2^31 pixels).
  std::int32_t NumPts() const;
  std::int64_t DataPixels() const { return num_pts_; }

  struct Channel {
    std::array<std::int64_t, kHistogramSize> table{};  // histogram, then contrast table
    std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
    std::int32_t highest = std::numeric_limits<std::int32_t>::min();
    double sum = 0.0;
  };
  const Channel& A() const { return a_; }
  const Channel& B() const { return b_; }

 private:
  Channel a_;
  Channel b_;
  double sum_b_stored_ = 0.0;
  double sum_sq_b_ = 0.0;
  std::int64_t num_pts_ = 0;
};

}  // namespace cg
