#include "stripchart/strip_tiff.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/le_bytes.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace cg {
namespace {

using test::U16;
using test::U32;

double F64(const std::string& b, std::size_t at) {
  double d = 0;
  std::memcpy(&d, b.data() + at, sizeof d);
  return d;
}

struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count, value;
};

std::vector<Entry> Directory(const std::string& b) {
  const std::uint32_t at = U32(b, 4);
  const std::uint16_t n = U16(b, at);
  std::vector<Entry> entries;
  for (int i = 0; i < n; ++i) {
    const std::size_t e = at + 2 + 12 * i;
    entries.push_back({U16(b, e), U16(b, e + 2), U32(b, e + 4), U32(b, e + 8)});
  }
  EXPECT_EQ(U32(b, at + 2 + 12 * n), 0u) << "next-directory offset";
  EXPECT_EQ(at + 2 + 12 * n + 4, b.size()) << "directory ends the file";
  return entries;
}

const Entry& Find(const std::vector<Entry>& entries, std::uint16_t tag) {
  for (const Entry& e : entries) {
    if (e.tag == tag) return e;
  }
  ADD_FAILURE() << "tag " << tag << " missing";
  return entries.front();
}

// Writes `rows` rows whose bytes all equal the row number, and finishes the file.
std::string WriteStrip(const test::TempDir& dir, int rows, const StripTiffTags& tags) {
  RecordingMessageSink messages;
  StripTiffWriter writer(messages);
  const std::string path = dir / "X_3_clean.tmp";
  EXPECT_TRUE(writer.Open(path));
  for (int r = 0; r < rows; ++r) {
    std::vector<std::uint8_t> row(r == 0 ? 100 : kStripWidth, static_cast<std::uint8_t>(r));
    writer.WriteLine(row);  // the first row is short: padded with zeros
  }
  EXPECT_TRUE(writer.Finish(tags));
  EXPECT_TRUE(messages.messages.empty());
  writer.Forget();  // kept for the test: a writer deletes the file it has not handed on
  return test::ReadFileBytes(path);
}

StripTiffTags PlainTags() {
  StripTiffTags tags;
  tags.description = "Infrared strip chart image for mission:   run: 3";
  tags.start_time = 1058907840;  // 2003-07-22 21:04:00 UTC
  return tags;
}

TEST(StripTiffLayout, HeaderDirectoryAndTablesOf25Rows) {
  test::TempDir dir;
  const std::string b = WriteStrip(dir, 25, PlainTags());
  ASSERT_GT(b.size(), 8u);
  EXPECT_EQ(b.substr(0, 4), std::string("II\x2a\x00", 4));
  const std::uint32_t image_end = 8 + 25 * 1728;
  EXPECT_EQ(b[8 + 99], 0) << "short row padded";
  EXPECT_EQ(static_cast<std::uint8_t>(b[8 + 24 * 1728]), 24);

  const std::vector<Entry> entries = Directory(b);
  ASSERT_EQ(entries.size(), 17u);
  const std::vector<std::uint16_t> tags = {256, 257, 258, 259, 262, 270, 273, 274,  278,
                                           279, 282, 283, 296, 305, 306, 320, 33432};
  const std::vector<std::uint16_t> types = {4, 4, 3, 3, 3, 2, 4, 3, 4, 4, 5, 5, 3, 2, 2, 3, 2};
  for (std::size_t i = 0; i < tags.size(); ++i) {
    EXPECT_EQ(entries[i].tag, tags[i]);
    EXPECT_EQ(entries[i].type, types[i]) << "tag " << tags[i];
  }
  EXPECT_EQ(Find(entries, 256).value, 1728u);
  EXPECT_EQ(Find(entries, 257).value, 25u);
  EXPECT_EQ(Find(entries, 258).value, 8u);
  EXPECT_EQ(Find(entries, 259).value, 1u);
  EXPECT_EQ(Find(entries, 262).value, 3u);
  EXPECT_EQ(Find(entries, 274).value, 1u);
  EXPECT_EQ(Find(entries, 278).value, 10u);
  EXPECT_EQ(Find(entries, 296).value, 2u);

  // Tag data blocks follow the rows and each other without padding.
  const Entry& description = Find(entries, 270);
  EXPECT_EQ(description.value, image_end);
  EXPECT_EQ(b.substr(description.value, description.count),
            std::string("Infrared strip chart image for mission:   run: 3\0", 49));
  const Entry& offsets = Find(entries, 273);
  EXPECT_EQ(offsets.value, description.value + description.count);
  ASSERT_EQ(offsets.count, 3u);
  EXPECT_EQ(U32(b, offsets.value), 8u);
  EXPECT_EQ(U32(b, offsets.value + 4), 17288u);
  EXPECT_EQ(U32(b, offsets.value + 8), 34568u);
  const Entry& counts = Find(entries, 279);
  EXPECT_EQ(counts.value, offsets.value + 12);
  ASSERT_EQ(counts.count, 3u);
  EXPECT_EQ(U32(b, counts.value), 17280u);
  EXPECT_EQ(U32(b, counts.value + 4), 17280u);
  EXPECT_EQ(U32(b, counts.value + 8), 8640u);
  const Entry& xres = Find(entries, 282);
  EXPECT_EQ(xres.value, counts.value + 12);
  EXPECT_EQ(U32(b, xres.value), 203u);
  EXPECT_EQ(U32(b, xres.value + 4), 1u);
  const Entry& yres = Find(entries, 283);
  EXPECT_EQ(yres.value, xres.value + 8);
  EXPECT_EQ(U32(b, yres.value), 200u);
  const Entry& software = Find(entries, 305);
  EXPECT_EQ(software.value, yres.value + 8);
  EXPECT_EQ(b.substr(software.value, software.count),
            std::string("CindralDSP Airborne Infrared Fire Detection and Mapping System") + '\0');
  const Entry& date = Find(entries, 306);
  EXPECT_EQ(date.value, software.value + software.count);
  EXPECT_EQ(date.count, 20u);
  const std::string date_text = b.substr(date.value, 19);
  EXPECT_EQ(date_text[4], '-');
  EXPECT_EQ(date_text[7], '-');
  EXPECT_EQ(date_text[13], ':');
  EXPECT_EQ(b[date.value + 19], '\0');
  const Entry& copyright = Find(entries, 33432);
  const Entry& colormap = Find(entries, 320);
  EXPECT_EQ(copyright.value, date.value + date.count);
  EXPECT_EQ(colormap.value, copyright.value + copyright.count);
  const std::string copyright_text = b.substr(copyright.value, copyright.count - 1);
  EXPECT_EQ(copyright_text.substr(copyright_text.size() - 4), date_text.substr(0, 4))
      << "the copyright line ends with the start year";
  EXPECT_EQ(U32(b, 4), colormap.value + 1536) << "directory right after the data";

  // Colour map: red, green, blue planes of 256 entries each.
  ASSERT_EQ(colormap.count, 768u);
  const auto red = [&](int i) { return U16(b, colormap.value + 2 * i); };
  const auto green = [&](int i) { return U16(b, colormap.value + 512 + 2 * i); };
  const auto blue = [&](int i) { return U16(b, colormap.value + 1024 + 2 * i); };
  struct {
    int index;
    std::uint16_t r, g;
  } const expected[] = {{0, 65535, 65535},
                        {100, (255 - 39) * 257, (255 - 39) * 257},  // 100^2/255 = 39.2
                        {253, (255 - 251) * 257, (255 - 251) * 257},
                        {254, 0, 0},
                        {255, 65535, 0}};
  for (const auto& e : expected) {
    EXPECT_EQ(red(e.index), e.r) << e.index;
    EXPECT_EQ(green(e.index), e.g) << e.index;
    EXPECT_EQ(blue(e.index), e.g) << e.index;
  }
}

TEST(StripTiffLayout, StripTablesOfFullStripsOnly) {
  const std::uint32_t end = 8 + 30 * 1728;
  EXPECT_EQ(StripOffsets(end), (std::vector<std::uint32_t>{8, 17288, 34568}));
  EXPECT_EQ(StripByteCounts(end), (std::vector<std::uint32_t>{17280, 17280, 17280}));
  EXPECT_EQ(StripByteCounts(8 + 1728), (std::vector<std::uint32_t>{1728}));
}

TEST(StripTiffLayout, GeographicTagsMakeTwentyEntries) {
  test::TempDir dir;
  StripTiffTags tags = PlainTags();
  StripGeoTags geo;
  geo.model_transformation = {2.5, 0, 0, 400000, 0, -2.5, 0, 3800000, 0, 0, 0, 0, 0, 0, 0, 1};
  geo.central_meridian = -119;
  tags.geo = geo;
  tags.description = "odd.";  // a short text puts the later blocks on odd offsets
  const std::string b = WriteStrip(dir, 12, tags);
  const std::vector<Entry> entries = Directory(b);
  ASSERT_EQ(entries.size(), 20u);
  EXPECT_EQ(U32(b, 4) % 2, 1u) << "the directory may start at an odd offset";
  const Entry& model = Find(entries, 34264);
  EXPECT_EQ(model.type, 12);
  EXPECT_EQ(model.count, 16u);
  EXPECT_EQ(model.value, Find(entries, 320).value + 1536);
  EXPECT_EQ(F64(b, model.value + 3 * 8), 400000.0);
  EXPECT_EQ(F64(b, model.value + 5 * 8), -2.5);
  const Entry& keys = Find(entries, 34735);
  EXPECT_EQ(keys.value, model.value + 128);
  ASSERT_EQ(keys.count, 52u);
  const std::uint16_t expected_keys[52] = {
      1, 1,    2,     12,   1024, 0,    1,     1,     1025, 0,    1,     1,     2048,
      0, 1,    4326,  3072, 0,    1,    32767, 3074,  0,    1,    32767, 3075,  0,
      1, 1,    3076,  0,    1,    9001, 3080,  34736, 1,    0,    3081,  34736, 1,
      1, 3082, 34736, 1,    2,    3083, 34736, 1,     3,    3092, 34736, 1,     4};
  for (int i = 0; i < 52; ++i) EXPECT_EQ(U16(b, keys.value + 2 * i), expected_keys[i]) << i;
  const Entry& doubles = Find(entries, 34736);
  EXPECT_EQ(doubles.value, keys.value + 104);
  EXPECT_EQ(doubles.count, 5u);
  EXPECT_EQ(F64(b, doubles.value), -119.0);
  EXPECT_EQ(F64(b, doubles.value + 16), 500000.0);
  EXPECT_EQ(F64(b, doubles.value + 32), 0.9996013);
}

TEST(StripTiffInversion, RowsReversedTailUnchangedTemporaryDeleted) {
  test::TempDir dir;
  const std::string tmp_bytes = WriteStrip(dir, 300, PlainTags());  // more than one block
  const std::uint32_t image_end = 8 + 300 * 1728;
  RecordingMessageSink messages;
  ASSERT_TRUE(InvertStripFile(dir / "X_3_clean.tmp", dir / "X_3_clean.tif", image_end, messages));
  EXPECT_TRUE(messages.messages.empty());
  EXPECT_TRUE(test::ReadFileBytes(dir / "X_3_clean.tmp").empty());
  const std::string b = test::ReadFileBytes(dir / "X_3_clean.tif");
  ASSERT_EQ(b.size(), tmp_bytes.size());
  EXPECT_EQ(b.substr(0, 8), tmp_bytes.substr(0, 8));
  for (int r = 0; r < 300; ++r) {
    EXPECT_EQ(b.substr(8 + r * 1728, 1728), tmp_bytes.substr(8 + (299 - r) * 1728, 1728)) << r;
  }
  EXPECT_EQ(b.substr(image_end), tmp_bytes.substr(image_end));
}

TEST(StripTiffFailures, MessagesAndNoFilesLeft) {
  test::TempDir dir;
  RecordingMessageSink messages;
  StripTiffWriter writer(messages);
  EXPECT_FALSE(writer.Open(dir / "missing/X_1_clean.tmp"));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0],
            "Unable to open TIFF file for strip chart output:\n" + (dir / "missing/X_1_clean.tmp"));

  EXPECT_FALSE(InvertStripFile(dir / "none.tmp", dir / "none.tif", 8, messages));
  EXPECT_EQ(messages.messages.back(), "Unable to open TMP file for strip chart inversion read.");
  const std::string tmp = dir.WriteFile("a.tmp", "II*\0\0\0\0\0");
  EXPECT_FALSE(InvertStripFile(tmp, dir / "missing/a.tif", 8, messages));
  EXPECT_EQ(messages.messages.back(), "Unable to open TIF file for strip chart inversion write.");
  EXPECT_FALSE(test::ReadFileBytes(tmp).empty()) << "the temporary file stays";

  StripTiffWriter cancelled(messages);
  ASSERT_TRUE(cancelled.Open(dir / "c.tmp"));
  cancelled.WriteLine(std::vector<std::uint8_t>(1728, 7));
  cancelled.CloseAndDelete();
  EXPECT_TRUE(test::ReadFileBytes(dir / "c.tmp").empty());

  // A writer that goes without handing its file on, open or finished, leaves nothing.
  for (const bool finish : {false, true}) {
    {
      StripTiffWriter dropped(messages);
      ASSERT_TRUE(dropped.Open(dir / "d.tmp"));
      dropped.WriteLine(std::vector<std::uint8_t>(1728, 7));
      if (finish) {
        ASSERT_TRUE(dropped.Finish(PlainTags()));
      }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "d.tmp")) << finish;
  }
}

// The JPEG copy of a run longer than a JPEG can be: the older, shorter run's copy is gone, a
// viewing copy is made instead, and the user is told which file and why.
TEST(StripTiffJpeg, ATooTallStripChartReplacesTheOldCopyWithAViewingCopy) {
  test::TempDir dir;
  const StripFileNames names = CleanStripFileNames(dir.path(), "030722_2104_VadavirEzovo_1");
  // A narrow stand-in picture, as tall as a 65,600-line run.
  TIFF* tif = TIFFOpen(names.tif.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  const int height = 65600;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4096);
  std::vector<std::uint8_t> row(16, 128);
  for (int y = 0; y < height; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
  TIFFClose(tif);
  MakeDirectory(names.jpeg_dir);
  dir.WriteFile("jpeg/030722_2104_VadavirEzovo_1_clean.jpg", "the copy of an older run");

  RecordingMessageSink messages;
  EXPECT_FALSE(WriteStripJpegCopy(names, messages));
  EXPECT_FALSE(Exists(names.jpg));
  const std::string view = dir / "jpeg/030722_2104_VadavirEzovo_1_clean_view.jpg";
  EXPECT_TRUE(Exists(view));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_NE(messages.messages[0].find("No JPEG copy of " + names.tif), std::string::npos)
      << messages.messages[0];
  EXPECT_NE(messages.messages[0].find(view), std::string::npos) << messages.messages[0];
}

TEST(StripTiffNames, CleanNamesFromTheWholeLogTitle) {
  const struct {
    const char* output_dir;
    const char* title;
    const char* tif;
  } cases[] = {
      {"/out/", "030722_2104_VadavirEzovo_1", "/out/030722_2104_VadavirEzovo_1_clean.tif"},
      {"/out", "030722_2104_VadavirEzovo_1", "/out/030722_2104_VadavirEzovo_1_clean.tif"},
      // Not "_0_clean" for every log without a run number, nor "a_1" for "a_01".
      {"/out/", "alpha", "/out/alpha_clean.tif"},
      {"/out/", "a_01", "/out/a_01_clean.tif"},
  };
  for (const auto& c : cases) {
    const StripFileNames names = CleanStripFileNames(c.output_dir, c.title);
    EXPECT_EQ(names.tif, c.tif);
    EXPECT_EQ(names.tmp, names.tif.substr(0, names.tif.size() - 4) + ".tmp");
    EXPECT_EQ(names.title, std::string(c.title) + "_clean");
    EXPECT_EQ(names.jpeg_dir, "/out/jpeg");
    EXPECT_EQ(names.jpg, "/out/jpeg/" + std::string(c.title) + "_clean.jpg");
  }
}

}  // namespace
}  // namespace cg
