// The ortho picture's bands, banners and margins.
#include "ortho/ortho_annotations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "ortho/scanner_geometry.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

// \xB0 is the degree sign as a single byte, so the label texts are not UTF-8.
TEST(OrthoTexts, BannersScaleAndLabels) {
  EXPECT_EQ(OrthoBannerText("START", "030722_2104_VadavirEzovo_1", 87.0f),
            "START ORTHORECTIFICATION  --  030722_2104_VadavirEzovo_1  --  HEADING: 87");
  EXPECT_EQ(OrthoBannerText("END", "A_1", 360.0f),
            "END ORTHORECTIFICATION  --  A_1  --  HEADING: 360");
  // The first argument is the cell size in metres: 1.5 m is 4.9213 ft, and 43560 / 4.9213² gives
  // 1799 pixels per acre. 1600 such cells span 2400 m, printed as 1.5 miles.
  EXPECT_EQ(OrthoScaleText(1.5f, 0),
            "Image Scale = 4.9 ft/pixel (1799 pix/acre)  --  Width = 1.5 miles  --  Length = 0.0 "
            "miles");
  // The second argument counts lines: 2640 lines of 2 m are 5280 m, or 3.3 miles.
  EXPECT_EQ(OrthoScaleText(2.0f, 2640),
            "Image Scale = 6.6 ft/pixel (1012 pix/acre)  --  Width = 2.0 miles  --  Length = 3.3 "
            "miles");
  // The seconds are rounded without a carry: 45.999999 leaves 59.9964 seconds after 45 degrees 59
  // minutes, printed as 60.
  EXPECT_EQ(OrthoLatitudeText(45.999999), "N 45\xB0 59' 60\"");
  EXPECT_EQ(OrthoLongitudeText(-120.5), "W 120\xB0 30' 00\"");
  EXPECT_EQ(OrthoLatitudeText(-33.25), "S 33\xB0 15' 00\"");
}

// The first n lines of a temporary file.
std::vector<std::string> Lines(const std::string& path, int n) {
  const std::string bytes = test::ReadFileBytes(path);
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) {
    // Line i starts at byte 8 + i * kOrthoLineWidth, just after the 8-byte TIFF header.
    lines.push_back(
        bytes.substr(8 + static_cast<std::size_t>(i) * kOrthoLineWidth, kOrthoLineWidth));
  }
  return lines;
}

bool Ink(const std::string& line, int column) {
  // The cast matters where char is signed: byte 0xFD would read as -3 and never equal the ink
  // value 253.
  return static_cast<std::uint8_t>(line[static_cast<std::size_t>(column)]) == kOrthoInk;
}

class OrthoBands : public ::testing::Test {
 protected:
  // Writes one band alone into a file and returns its lines; the bytes are read back only once
  // FinishTiff has run.
  std::vector<std::string> Written(const std::string& program_dir, bool start) {
    COrthoTiffFile file;
    EXPECT_TRUE(file.OpenTiff(tmp_ / "x.tmp"));
    OrthoAnnotations annotations(messages_, program_dir);
    if (start) {
      annotations.WriteStartBand(file, "A_1", 87.0f);
    } else {
      annotations.WriteEndBand(file, "A_1", 87.0f, 2.0f, 1000, "v2.9");
    }
    const int n = file.TotalLines();
    file.FinishTiff(Georeference{}, 0, messages_);
    return Lines(tmp_ / "x.tmp", n);
  }
  test::TempDir tmp_;
  RecordingMessageSink messages_;
};

// The indexes follow from the layout: 60 banner lines and 14 blank ones put the solid line at 74,
// 30 lines of ticks start at 75, and the closing 14 blank lines start at 105, 119 lines in all.
TEST_F(OrthoBands, StartBandIsTheBannerAndTheFrameWithItsSolidLineAwayFromTheImagery) {
  const std::vector<std::string> lines = Written(CG_BINARY_DIR, true);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kStartBandLines));
  // The banner's ink lies in its 60 lines, centred.
  int ink_lines = 0;
  for (int i = 0; i < 60; ++i)
    ink_lines += std::count(lines[i].begin(), lines[i].end(), '\xFD') > 0;
  EXPECT_GT(ink_lines, 10);
  EXPECT_FALSE(Ink(lines[30], 100));
  // Written before the imagery: 14 blank lines, the solid line, ticks with the quarter marks,
  // plain ticks next to the imagery, 14 blank lines.
  EXPECT_EQ(std::count(lines[73].begin(), lines[73].end(), '\0'), 1728);
  EXPECT_EQ(lines[74], std::string(1728, '\xFD'));
  for (const int c : {0, 13, 26, 33, 433, 833, 1233, 1633, 1640, 1653, 1666, 1673, 1727}) {
    EXPECT_TRUE(Ink(lines[75], c)) << c;
  }
  EXPECT_FALSE(Ink(lines[75], 14));
  EXPECT_TRUE(Ink(lines[90], 26));
  EXPECT_FALSE(Ink(lines[90], 13));
  EXPECT_EQ(std::count(lines[105].begin(), lines[105].end(), '\0'), 1728);
}

TEST_F(OrthoBands, EndBandHeightFollowsTheLogos) {
  // The program's logos are 374 rows tall at most: the band the mosaic expects.
  const std::vector<std::string> with_logos = Written(CG_BINARY_DIR, false);
  // These are the 179 lines of a band without logos plus 430: 374 logo rows and 56 lines for the
  // version text and blanks.
  EXPECT_EQ(with_logos.size(), 609u);
  // Written after the imagery: plain ticks first, the solid line last.
  EXPECT_TRUE(Ink(with_logos[14], 26));
  EXPECT_FALSE(Ink(with_logos[14], 13));
  EXPECT_TRUE(Ink(with_logos[29], 13));
  EXPECT_EQ(with_logos[44], std::string(1728, '\xFD'));
  // Logo rows are stored inverted: the background is 0, no byte is the no-data 255.
  for (int i = 59 + 28; i < 59 + 28 + 374; ++i) {
    EXPECT_EQ(std::count(with_logos[i].begin(), with_logos[i].end(), '\xFF'), 0) << i;
  }
  // Without the logo files: no version text, logos or blank lines.
  EXPECT_EQ(Written(tmp_ / "nowhere", false).size(), 179u);
}

TEST(OrthoMargins, MarkerBarsShowTheQuartersWithoutData) {
  test::TempDir tmp;
  RecordingMessageSink messages;
  OrthoAnnotations annotations(messages, tmp.path());
  BilHeader frame;
  PlaceFrame(2.0, 500000.0, 5000000.0, 0.0, frame);
  const Georeference georef = Georeference::AboutMeridian(-120, kDatumGrs80);
  std::array<std::uint8_t, kNodeGridSize> row{};
  // Cell 400 is the first of the second quarter (400 to 799); this single 255 is enough to ink
  // that quarter's bar, columns 13 to 25.
  row[400] = 255;
  std::array<std::uint8_t, kOrthoLineWidth> line{};
  annotations.MarkMargins(row, line, frame, 100.0, georef);
  for (int c = 0; c < 33; ++c) EXPECT_EQ(line[c], c >= 13 && c <= 25 ? kOrthoInk : 0) << c;
  for (int c = 1640; c < 1666; ++c) EXPECT_EQ(line[c], 0) << c;
}

TEST(OrthoMargins, ALabelEvery801RowsEachOccupying159) {
  test::TempDir tmp;
  RecordingMessageSink messages;
  OrthoAnnotations annotations(messages, tmp.path());
  BilHeader frame;
  PlaceFrame(2.0, 500000.0, 5000000.0, 0.0, frame);
  const Georeference georef = Georeference::AboutMeridian(-120, kDatumGrs80);
  const std::array<std::uint8_t, kNodeGridSize> row{};
  std::vector<int> starts;
  int label_rows = 0;
  for (int i = 0; i < 1700; ++i) {
    std::array<std::uint8_t, kOrthoLineWidth> line{};
    const int before = annotations.LabelRowsLeft();
    annotations.MarkMargins(row, line, frame, 1000.0 - i, georef);
    // A label starts on the row where the counter jumps to 157; ruling out a previous 158 keeps a
    // plain countdown from counting as a start.
    if (annotations.LabelRowsLeft() == 157 && before != 158) starts.push_back(i);
    if (before >= 0 || annotations.LabelRowsLeft() == 157) ++label_rows;
    annotations.LineWritten();
  }
  EXPECT_EQ(starts, (std::vector<int>{0, 801, 1602}));
  // The third label starts at 1602, so only 98 of its 159 rows fall before row 1700 and 61 are
  // taken off: 477 - 61 = 416.
  EXPECT_EQ(label_rows, 3 * 159 - (1602 + 159 - 1700));
}

}  // namespace
}  // namespace cg
