// Logs no aircraft recorded: random bytes, a cut-off last record, navigation that is valid
// record by record but absurd as a flight. The Ortho step must end normally on every one (the
// sanitizer build runs these), with a readable product or a message, never a crash or a hang.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "logdata/base_doc.h"
#include "ortho/ortho_files.h"
#include "ortho/ortho_product.h"
#include "ortho/ortho_rectifier.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

namespace fs = std::filesystem;

// Each test writes a log and a raster into disc_, then runs the step into out_. The log and raster
// names must stay paired, since only the mission's base name links them.
class OrthoBadInput : public ::testing::Test {
 protected:
  OrthoBadInput() { fs::create_directories(disc_); }

  std::string Log() const { return disc_ + "/250101_1200_Bad_1.plf"; }
  // The raster carries the log's name without the run suffix "_1". Its default shape is flat
  // ground at 500 m, which the altitudes below are measured against.
  void Raster() { test::WriteElevationRaster(disc_ + "/250101_1200_Bad", {}); }

  // Runs the step; a product it reports must be a readable picture.
  void RunAndCheck() {
    // Emptying the folder first keeps a product of an earlier loop pass from being taken for this
    // one's.
    fs::remove_all(out_);
    fs::create_directories(out_);
    CCindralBaseDoc doc;
    RecordingMessageSink messages;
    const ProductContext context{
        .output_dir = out_, .program_dir = CG_BINARY_DIR, .doc = doc, .messages = messages};
    std::unique_ptr<OrthoResult> kept;
    MakeOrthoProduct(context, Log(), kept);
    ASSERT_TRUE(kept);
    // An empty path is a valid outcome here: the step may decline a log, as long as it returns a
    // result.
    if (kept->ProductPath().empty()) return;
    const test::OrthoPicture picture = test::ReadOrthoPicture(kept->ProductPath());
    EXPECT_EQ(picture.width, 1728);
    // The smallest possible picture is the start band of 119 lines plus an end band without logos,
    // 179 lines.
    EXPECT_GE(picture.height, 119 + 179);
  }

  // Must stay declared before disc_ and out_, whose initializers use it; members are initialized
  // in declaration order.
  test::TempDir tmp_;
  const std::string disc_ = tmp_ / "disc";
  const std::string out_ = tmp_ / "out";
};

TEST_F(OrthoBadInput, RandomBytes) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(20250815);
  for (const std::size_t records : {1u, 7u, 40u}) {
    SCOPED_TRACE(records);
    std::string bytes(records * 8560, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    std::FILE* f = std::fopen(Log().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    Raster();
    RunAndCheck();
  }
}

TEST_F(OrthoBadInput, LastRecordCutOff) {
  test::WriteFlightLog(Log(), {});
  // A record takes 8560 bytes, so cutting 4000 leaves the last one incomplete.
  fs::resize_file(Log(), fs::file_size(Log()) - 4000);
  Raster();
  RunAndCheck();
}

TEST_F(OrthoBadInput, AbsurdNavigation) {
  const struct {
    const char* name;
    // Runs on each record after the generator has filled it, so fields an edit does not set keep
    // the normal flight's values. Positions are in 1/3600000 degree and altitudes in centimetres.
    std::function<void(int, LogRec&)> edit;
  } flights[] = {
      {"flying below the ground", [](int, LogRec& r) { r.Altitude = 0; }},
      {"50 km up", [](int, LogRec& r) { r.Altitude = 5000000; }},
      {"at the pole",
       [](int i, LogRec& r) {
         r.Latitude = static_cast<std::int32_t>((89.99 + i * 1e-6) * 3600000);
       }},
      {"across the date line",
       [](int i, LogRec& r) {
         // Odd lines lie at 179.999 and even ones at -179.999: 0.002 degrees apart on the ground,
         // but almost 360 apart as numbers.
         r.Longitude = static_cast<std::int32_t>((i % 2 ? 179.999 : -179.999) * 3600000);
       }},
      {"jumping round the globe",
       [](int i, LogRec& r) {
         r.Latitude = static_cast<std::int32_t>(((i * 37) % 170 - 85) * 3600000);
         r.Longitude = static_cast<std::int32_t>(((i * 53) % 350 - 175) * 3600000);
       }},
      {"turning back and forth, pitched hard",
       [](int i, LogRec& r) {
         // Headings are in hundredths of a degree, so the aircraft turns by 180 degrees on every
         // line.
         r.Heading = r.Track = static_cast<std::uint16_t>(i % 2 ? 0 : 18000);
         r.Pitch = static_cast<std::int16_t>(i % 3 ? 5000 : -5000);
       }},
      {"standing still",
       [](int, LogRec& r) {
         // Only the position is frozen; LineIndex still advances, unlike in the log with a
         // constant LineIndex further down.
         r.Latitude = 45 * 3600000;
         r.Longitude = -120 * 3600000;
       }},
  };
  for (const auto& flight : flights) {
    SCOPED_TRACE(flight.name);
    test::FlightLogShape shape;
    shape.lines = 60;
    shape.edit = flight.edit;
    test::WriteFlightLog(Log(), shape);
    Raster();
    RunAndCheck();
  }
}

// Logs whose every line misses the ground: no ortho, and a message that says why.
TEST_F(OrthoBadInput, NoLineReachingTheGroundMakesNoOrtho) {
  const struct {
    const char* name;
    std::function<void()> write;
  } logs[] = {
      {"one record",
       [this] {
         test::FlightLogShape shape;
         shape.lines = 1;
         test::WriteFlightLog(Log(), shape);
       }},
      {"every byte 0xFF",
       [this] {
         // Integers read from these bytes have all bits set (-1 when signed), and floats are NaN.
         const std::string bytes(20 * 8560, '\xFF');
         std::FILE* f = std::fopen(Log().c_str(), "wb");
         ASSERT_NE(f, nullptr);
         std::fwrite(bytes.data(), 1, bytes.size(), f);
         std::fclose(f);
       }},
      {"LineIndex never changing",
       [this] {
         test::FlightLogShape shape;
         shape.lines = 50;
         shape.edit = [](int, LogRec& r) { r.LineIndex = 1000; };
         test::WriteFlightLog(Log(), shape);
       }},
  };
  for (const auto& log : logs) {
    SCOPED_TRACE(log.name);
    log.write();
    Raster();
    fs::remove_all(out_);
    fs::create_directories(out_);
    CCindralBaseDoc doc;
    RecordingMessageSink messages;
    const ProductContext context{
        .output_dir = out_, .program_dir = CG_BINARY_DIR, .doc = doc, .messages = messages};
    std::unique_ptr<OrthoResult> kept;
    MakeOrthoProduct(context, Log(), kept);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->ProductPath().empty());
    // Nothing at all may remain in the folder, so a temporary file left behind fails the test too.
    EXPECT_TRUE(fs::is_empty(out_));
    bool said = false;
    for (const std::string& m : messages.messages) {
      // Either message will do, since the step can give up at different points: with no usable
      // lines, or with lines that miss the ground.
      said = said || m.find("No line of this log reached the ground") != std::string::npos ||
             m == kNoLinesMessage;
    }
    EXPECT_TRUE(said) << testing::PrintToString(messages.messages);
  }
}

// One wild position among 300 lines is left out; the ortho covers the flight as if it were not
// there, not a grid stretched to reach it.
TEST_F(OrthoBadInput, ANavigationOutlierIsLeftOut) {
  // Flies the same 300 lines with or without the damage, so the undamaged run serves as the
  // reference. It returns a value, which rules out ASSERT macros inside.
  const auto run = [this](bool damaged) {
    test::FlightLogShape shape;
    if (damaged) {
      shape.edit = [](int i, LogRec& r) {
        // The flight stays near latitude 45, so this one line lies about 5 degrees, or 556 km,
        // away from a track only 900 m long.
        if (i == 150) r.Latitude = 40 * 3600000;
      };
    }
    test::WriteFlightLog(Log(), shape);
    Raster();
    fs::remove_all(out_);
    fs::create_directories(out_);
    CCindralBaseDoc doc;
    RecordingMessageSink messages;
    const ProductContext context{
        .output_dir = out_, .program_dir = CG_BINARY_DIR, .doc = doc, .messages = messages};
    std::unique_ptr<OrthoResult> kept;
    MakeOrthoProduct(context, Log(), kept);
    EXPECT_FALSE(kept->ProductPath().empty());
    const test::OrthoPicture picture = test::ReadOrthoPicture(kept->ProductPath());
    return std::make_pair(picture.height, messages.messages);
  };
  const auto [clean_height, clean_messages] = run(false);
  const auto [height, messages] = run(true);
  EXPECT_LE(std::abs(height - clean_height), 5) << clean_height << " " << height;
  bool said = false;
  for (const std::string& m : messages) said = said || m.find("1 of the 300 lines") == 0;
  EXPECT_TRUE(said) << testing::PrintToString(messages);
  // The damage adds exactly one message to those of the undamaged run, so the outlier is reported
  // once and causes no other complaint.
  EXPECT_EQ(clean_messages.size() + 1, messages.size());
}

}  // namespace
}  // namespace cg
