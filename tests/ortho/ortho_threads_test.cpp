// The output pass finds ground points on worker threads; the product must be the one a single
// thread makes, byte for byte, also where a point depends on what the points before it found.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "logdata/base_doc.h"
#include "ortho/ortho_files.h"
#include "ortho/ortho_product.h"
#include "ortho/ortho_rectifier.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

namespace fs = std::filesystem;

struct Made {
  std::string picture;  // the lines of the TIFF (its date tag differs from run to run)
  std::string colour;
  std::string grey;
  double lowest = 0.0;
  int rows[4] = {};
  BilGeoref frame;
  std::int64_t recomputed = 0;
};

Made MakeWith(const std::string& disc, const std::string& out, int threads) {
  fs::remove_all(out);
  fs::create_directories(out);
  CCindralBaseDoc doc;
  RecordingMessageSink messages;
  const ProductContext context{
      .output_dir = out, .program_dir = CG_BINARY_DIR, .doc = doc, .messages = messages};
  OrthoOptions options;
  options.locate_threads = threads;
  std::unique_ptr<OrthoResult> kept;
  MakeOrthoProduct(context, disc + "/250101_1200_Test_1.plf", kept, options);
  EXPECT_TRUE(messages.messages.empty()) << messages.messages.front();
  Made made;
  const test::OrthoPicture picture = test::ReadOrthoPicture(kept->ProductPath());
  made.picture.assign(picture.pixels.begin(), picture.pixels.end());
  made.colour = test::ReadFileBytes(out + "/jpeg/250101_1200_Test_1_color.jpg");
  made.grey = test::ReadFileBytes(out + "/jpeg/250101_1200_Test_1_ortho.jpg");
  made.lowest = kept->LowestElevation();
  made.rows[0] = kept->VrmlTopRow();
  made.rows[1] = kept->VrmlEndRow();
  made.rows[2] = kept->ImageryTopRow();
  made.rows[3] = kept->ImageryEndRow();
  made.frame = get_hdr_georef(kept->ImgBil());
  made.recomputed = dynamic_cast<const COrthoRectifier&>(*kept).RecomputedPoints();
  return made;
}

TEST(OrthoThreads, WorkersMakeTheOneThreadProductByteForByte) {
  test::TempDir tmp;
  const std::string disc = tmp / "disc";
  fs::create_directories(disc);
  // A flight north along the raster's east edge: the port half of each line lands on the
  // raster, the starboard half beyond it, where the lowest elevation found so far stands in.
  // Cells without data (0) near the edge, from a third of the way along, lower that value
  // while the pass runs, a little more with every line that reaches closer to them.
  test::FlightLogShape flight;
  flight.metres_per_line = 10.0;  // fast enough to scroll the grid once
  test::WriteFlightLog(disc + "/250101_1200_Test_1.plf", flight);
  test::RasterShape raster;
  raster.west = -120.1;
  raster.cols = 100;  // the last cell centre lies 80 m west of the track
  raster.elevation = [](int c, int r) {
    return static_cast<std::int16_t>(c >= 97 && r < 40 && (c + r) % 2 == 0 ? 0 : 500);
  };
  test::WriteElevationRaster(disc + "/250101_1200_Test", raster);

  const Made one = MakeWith(disc, tmp / "one", 0);
  EXPECT_LT(one.lowest, 500.0);  // the pass lowered it
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    const Made many = MakeWith(disc, tmp / "many", threads);
    // Points found before the lowest elevation (or the frame) changed were found again.
    EXPECT_GT(many.recomputed, 0);
    EXPECT_TRUE(many.picture == one.picture);
    EXPECT_TRUE(many.colour == one.colour);
    EXPECT_TRUE(many.grey == one.grey);
    EXPECT_EQ(many.lowest, one.lowest);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(many.rows[i], one.rows[i]) << i;
    EXPECT_EQ(many.frame.reg_x, one.frame.reg_x);
    EXPECT_EQ(many.frame.reg_y, one.frame.reg_y);
  }
}

}  // namespace
}  // namespace cg
