#include "stripchart/strip_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "stripchart/contrast.h"
#include "util/format.h"

namespace cg {
namespace {

// The labels are cut at 127 characters, as the margins have always drawn them.
constexpr std::size_t kLabelChars = 127;

std::string DegreesText(double value, double limit, char positive, char negative) {
  value = std::clamp(value, -limit, limit);
  const double a = std::fabs(value);
  const int d = static_cast<int>(a);
  const double minutes = (a - d) * 60.0;
  const int m = static_cast<int>(minutes);
  // Seconds are not carried into the minutes: 59.6 seconds prints as 60.
  const int sec = static_cast<int>((minutes - m) * 60.0 + 0.5);
  return FormatCut(kLabelChars, "%c %d\xB0 %02d' %02d\"", value >= 0.0 ? positive : negative, d, m,
                   sec);
}

constexpr double kTan60 = 1.7320508075688772;  // tan(60 degrees)
constexpr double kFeetPerMetre = 3.2808;

}  // namespace

void LayLine(std::span<std::uint8_t> grid, int row, std::span<const std::uint8_t> image_line,
             bool neighbour_marking) {
  if (grid.size() < static_cast<std::size_t>(kGridSize) * kGridSize || row < 0 ||
      row >= kGridSize) {
    return;
  }
  // A working copy: the resampling marks the byte after a group's last one, which for the
  // last group lies one past the line.
  std::uint8_t src[kLinePixels + 1];
  std::copy_n(image_line.begin(), kLinePixels, src);
  src[kLinePixels] = 0;

  std::uint8_t* const cells = grid.data();
  const std::size_t base = static_cast<std::size_t>(row) * kGridSize;
  const bool row_inside = row >= 1 && row < kGridSize - 1;
  float a = 0.0f;
  int j = 0;
  int c = 0;
  const float step = 1.05f;
  for (int x = 0; x < kGridSize; ++x) {
    const float f = a - static_cast<float>(j);
    const std::uint8_t v = (f > 0.5f && j < kLinePixels - 1) ? src[j + 1] : src[j];
    std::uint8_t& cell = cells[base + x];
    if (cell != kNoData) cell = v;
    if (v == kNoData && neighbour_marking && row_inside && x >= 1 && x < kGridSize - 1) {
      cells[base + x - 1] = kNoData;
      cells[base + x + 1] = kNoData;
      cells[base - kGridSize + x] = kNoData;
      cells[base + kGridSize + x] = kNoData;
    }
    a += step;
    ++j;
    ++c;
    if (c == 20) {
      if (src[j] == kNoData) src[j + 1] = kNoData;
      ++j;
      c = 0;
    }
  }
}

int MissingQuarters(std::span<const std::uint8_t> row) {
  int quarters = 0;
  for (int q = 0; q < 4; ++q) {
    const auto part = row.subspan(static_cast<std::size_t>(q) * 400, 400);
    if (std::find(part.begin(), part.end(), kNoData) != part.end()) quarters |= 8 >> q;
  }
  return quarters;
}

void FormOutputLine(std::span<const std::uint8_t> grid_row, std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), 0);
  std::copy_n(grid_row.begin(), kGridSize, out.begin() + kImageColumn);
  const int quarters = MissingQuarters(grid_row);
  static constexpr int kBarStart[4] = {0, 13, 1640, 1653};
  for (int q = 0; q < 4; ++q) {
    if (quarters & (8 >> q)) std::fill_n(out.begin() + kBarStart[q], 13, kInk);
  }
}

std::string LatitudeText(double latitude) { return DegreesText(latitude, 90.0, 'N', 'S'); }

std::string LongitudeText(double longitude) { return DegreesText(longitude, 180.0, 'E', 'W'); }

std::string HeadingText(float track) {
  return FormatCut(kLabelChars, "Hdg %d", static_cast<int>(track + 0.5));
}

std::string AltitudeText(float altitude) {
  return FormatCut(kLabelChars, "Alt %d (MSL)", static_cast<int>(altitude * kFeetPerMetre + 0.5));
}

std::string ScaleText(float altitude) {
  return FormatCut(kLabelChars, "Scale %.1f ft/pix",
                   (2.0 * altitude * kTan60 / 1600.0) * kFeetPerMetre);
}

std::string BannerDateText(std::time_t t, const TimeZone& zone) {
  // The zone's wall-clock fields, weekday included (timegm fills it in), in the C locale's
  // names.
  const CivilTime civil = zone.ToLocal(t);
  std::tm local{};
  local.tm_year = civil.year - 1900;
  local.tm_mon = civil.month - 1;
  local.tm_mday = civil.day;
  local.tm_hour = civil.hour;
  local.tm_min = civil.minute;
  local.tm_sec = civil.second;
  timegm(&local);
  char buffer[160];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%d-%b-%y %a %H:%M:%S", &local);
  std::string text = std::string(buffer, n) + " (" + zone.AbbreviationAt(t) + ")";
  const std::size_t p = text.find('(');
  if (p != std::string::npos) {
    const std::size_t s1 = text.find(' ', p);
    const std::size_t s2 = s1 == std::string::npos ? s1 : text.find(' ', s1 + 1);
    // Only a zone name of three or more words is reduced; a shorter one (PST, UTC) is shown
    // as it is.
    if (s2 != std::string::npos && s2 + 1 < text.size()) {
      text = text.substr(0, p + 2) + text[s1 + 1] + text[s2 + 1] + ")";
    }
  }
  std::erase_if(text, [](char ch) { return ch == '(' || ch == ')'; });
  return text;
}

}  // namespace cg
