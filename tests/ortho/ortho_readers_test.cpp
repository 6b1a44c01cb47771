// The ortho products as other programs read them: libtiff's tiffinfo and tiffdump, GDAL's
// gdalinfo (the palette picture, its Transverse Mercator CRS and its rotated transform), and
// GDAL's JPEG driver decoding both JPEGs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "logdata/base_doc.h"
#include "ortho/ortho_product.h"
#include "sim/mission.h"
#include "support/recording_message_sink.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

namespace fs = std::filesystem;
using test::RunShellCommand;

// The numbers of the JSON array after "key": in text.
std::vector<double> JsonArray(const std::string& text, const std::string& key) {
  // The key, its colon and the bracket must stand together without spaces, and the first place
  // they do is used. A missing key gives an empty vector, so callers assert the size before they
  // index.
  std::vector<double> values;
  const std::size_t at = text.find("\"" + key + "\":[");
  if (at == std::string::npos) return values;
  // Two quotes, the colon and the bracket make the 4 added to the key's length. In
  // "size":[1728,900] the numbers start at character 8 and the closing bracket is character 16,
  // which leaves the 8 characters 1728,900.
  std::istringstream in(text.substr(at + key.size() + 4, text.find(']', at) - at - key.size() - 4));
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::stod(item));
  return values;
}

// The number after "key": within the first run's object of a truth file.
double TruthRunValue(const std::string& truth, const std::string& key) {
  // Starting at the run's marker passes over an equal key earlier in the file. Here a space
  // follows the colon, unlike in JsonArray, and stod stops by itself at the character after the
  // number.
  const std::size_t run = truth.find("\"run\": 1,");
  const std::size_t at = truth.find("\"" + key + "\": ", run);
  return std::stod(truth.substr(at + key.size() + 4));
}

// One mission is simulated and rectified for the whole suite. The tests share its TIFF path and
// line count through the static members and only read the files, so their order does not matter.
class OrthoReaders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new test::TempDir;
    sim::MissionOptions options;
    options.runs = 1;
    options.lines = 500;
    options.seed = 3;
    sim::MissionSummary summary;
    std::string error;
    ASSERT_TRUE(sim::SimulateMission(*tmp_ / "disc", options, {}, summary, error)) << error;
    fs::create_directories(*tmp_ / "out");
    CCindralBaseDoc doc;
    RecordingMessageSink messages;
    const ProductContext context{.output_dir = *tmp_ / "out/",
                                 .program_dir = CG_BINARY_DIR,
                                 .doc = doc,
                                 .messages = messages};
    std::unique_ptr<OrthoResult> kept;
    MakeOrthoProduct(context, *tmp_ / ("disc/" + options.name + "_1.plf"), kept);
    // The streamed text is evaluated only when the assertion fails, so front() is not called on an
    // empty list.
    ASSERT_TRUE(messages.messages.empty()) << messages.messages.front();
    // The path is copied because the result that holds it is destroyed when this function returns.
    tif_ = new std::string(kept->ProductPath());
    // Both rows belong to the picture, hence the 1: rows 10 to 12 would be 3 lines.
    lines_ = kept->VrmlEndRow() - kept->VrmlTopRow() + 1;
  }
  static void TearDownTestSuite() {
    delete tif_;
    delete tmp_;
  }

  static test::TempDir* tmp_;
  static std::string* tif_;
  static int lines_;
};

test::TempDir* OrthoReaders::tmp_ = nullptr;
std::string* OrthoReaders::tif_ = nullptr;
int OrthoReaders::lines_ = 0;

TEST_F(OrthoReaders, LibtiffReadsTheTwentyEntriesInOrder) {
  const test::CommandResult info = RunShellCommand("tiffinfo '" + *tif_ + "'");
  EXPECT_EQ(info.exit_code, 0) << info.out;
  EXPECT_EQ(info.out.find("Error"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Image Width: 1728"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Photometric Interpretation: palette color"), std::string::npos);

  const test::CommandResult dump = RunShellCommand("tiffdump '" + *tif_ + "'");
  ASSERT_EQ(dump.exit_code, 0) << dump.out;
  std::vector<int> tags;
  // tiffdump prints a tag it knows as a name with the number in brackets, which group 1 takes, and
  // others as the number followed by its hex form, as in 34264 (0x85d8), which group 2 takes.
  const std::regex entry(R"(^(?:[A-Za-z]+ \((\d+)\)|(\d+) \(0x[0-9a-f]+\)) )");
  std::istringstream lines(dump.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_search(line, m, entry)) tags.push_back(std::stoi(m[1].matched ? m[1] : m[2]));
  }
  // Comparing the whole list also catches an extra, missing or repeated tag. TIFF wants the
  // entries in ascending order.
  EXPECT_EQ(tags, (std::vector<int>{256, 257, 258, 259, 262, 270, 273,   274,   278,   279,
                                    282, 283, 296, 305, 306, 320, 33432, 34264, 34735, 34736}))
      << dump.out;
}

TEST_F(OrthoReaders, GdalSeesAPaletteImageOnTheTrackRotatedTransverseMercatorGrid) {
  const test::CommandResult info = RunShellCommand("gdalinfo -json '" + *tif_ + "'");
  ASSERT_EQ(info.exit_code, 0) << info.out;
  const std::string truth = test::ReadFileBytes(*tmp_ / "disc/truth.json");

  const std::vector<double> size = JsonArray(info.out, "size");
  ASSERT_EQ(size.size(), 2u) << info.out;
  EXPECT_EQ(size[0], 1728);
  EXPECT_EQ(size[1], lines_);
  EXPECT_NE(info.out.find("\"colorInterpretation\":\"Palette\""), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"count\":256"), std::string::npos);

  // The CRS: Transverse Mercator about the meridian the ortho fixed from the log.
  const int meridian = static_cast<int>(TruthRunValue(truth, "central_meridian"));
  // The CRS text is a string inside the JSON, so its own quotes arrive with a backslash before
  // them.
  EXPECT_NE(info.out.find("CONVERSION[\\\"Transverse Mercator\\\""), std::string::npos);
  // The closing comma keeps a meridian of -12 from matching -120.
  EXPECT_NE(info.out.find("\\\"Longitude of natural origin\\\"," + std::to_string(meridian) + ","),
            std::string::npos)
      << info.out;

  // The transform turns the picture by the flight's track rounded to a whole degree.
  const std::vector<double> gt = JsonArray(info.out, "geoTransform");
  ASSERT_EQ(gt.size(), 6u);
  // GDAL orders the six as x origin, x per column, x per row, then the same for y. These two
  // equalities hold for square cells that are turned but not sheared, with rows counted downward.
  EXPECT_DOUBLE_EQ(gt[2], gt[4]);
  EXPECT_DOUBLE_EQ(gt[1], -gt[5]);
  // The terms are cell * cos(track) and -cell * sin(track). Track 30 with 2 m cells gives 1.732
  // and -1, whose angle is -30; track 350 comes out as -10 and is brought back by adding 360.
  double track = -std::atan2(gt[2], gt[1]) * 180.0 / 3.14159265358979323846;
  if (track < 0) track += 360.0;
  EXPECT_NEAR(track, std::round(TruthRunValue(truth, "mean_track_deg")), 1e-6);
  const double cell = std::hypot(gt[1], gt[2]);
  EXPECT_GT(cell, 1.0);
  EXPECT_LT(cell, 10.0);
}

TEST_F(OrthoReaders, BothJpegsDecode) {
  const std::string dir = fs::path(*tif_).parent_path().string() + "/jpeg/";
  const std::string title = fs::path(*tif_).stem().string();  // <log title>_ortho
  // The 6 characters dropped are "_ortho", so A_1_ortho becomes A_1.
  const std::string log_title = title.substr(0, title.size() - 6);
  const struct {
    std::string path;
    int width;
  } jpegs[] = {{dir + title + ".jpg", 1728}, {dir + log_title + "_color.jpg", 1600}};
  for (const auto& jpeg : jpegs) {
    // The checksum makes GDAL decode every pixel; without it the header alone would be enough for
    // the size.
    const test::CommandResult info =
        RunShellCommand("gdalinfo -json -checksum '" + jpeg.path + "'");
    ASSERT_EQ(info.exit_code, 0) << info.out;
    EXPECT_EQ(info.out.find("ERROR"), std::string::npos) << info.out;
    const std::vector<double> size = JsonArray(info.out, "size");
    ASSERT_EQ(size.size(), 2u) << info.out;
    EXPECT_EQ(size[0], jpeg.width);
    EXPECT_GT(size[1], 100);
  }
}

}  // namespace
}  // namespace cg
