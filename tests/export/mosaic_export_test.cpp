// The mosaic's GIS export from a small composited map: which cells are data, where the cells
// lie, and that nothing is written for a mosaic that composited nothing.
#include "export/mosaic_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "export/gis_cog_reading.h"
#include "export/provenance.h"
#include "logdata/base_doc.h"
#include "mosaic/mosaic_grid.h"
#include "platform/message_sink.h"
#include "support/recording_message_sink.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/zip_entries.h"
#include "util/files.h"

namespace cg {
namespace {

TEST(MosaicGisExport, DataCellsMaskedAndPlacedWhereTheMosaicPutThem) {
  test::TempDir dir;
  RecordingMessageSink messages;
  CCindralBaseDoc doc;
  const ProductContext context{.output_dir = dir.path() + "/",
                               .program_dir = CG_BINARY_DIR,
                               .doc = doc,
                               .messages = messages};

  // Six by four cells on the meridian of UTM zone 10 (the grid is then the zone's own), their
  // edges at whole cells from the false origin so that the export's cells are the mosaic's.
  GridBox box;
  const double x0 = 23622.5 * kMosaicCellSize, y0 = 194488.5 * kMosaicCellSize;
  box.Add(x0, y0);
  box.Add(x0 + 4.5 * kMosaicCellSize, y0 - 2.5 * kMosaicCellSize);
  const std::optional<BilHeader> raster = MosaicRasterFor(box);
  ASSERT_TRUE(raster);
  std::optional<Image> image = Image::Create24(raster->x, raster->y, {154, 154, 154});
  ASSERT_TRUE(image);
  ASSERT_EQ(image->Width(), 6);
  ASSERT_EQ(image->Height(), 4);
  const auto set = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = image->MutableRow(y).data() + 3 * x;
    p[0] = r, p[1] = g, p[2] = b;
  };
  set(0, 0, 20, 20, 20);     // a dark (hot) cell
  set(1, 0, 255, 255, 255);  // white
  set(2, 0, 255, 0, 0);      // an ortho's cell without data
  set(3, 1, 153, 153, 153);
  set(5, 3, 155, 155, 155);

  MosaicGisExport gis(context, GeometryMode::kExact);
  EXPECT_FALSE(gis.Write());  // nothing composited yet: nothing written
  EXPECT_FALSE(IsDirectory(dir / "gis"));
  gis.Composited(CompositedMosaic{*image, *raster, -123, kDatumWgs84, {dir / "out/M_1_ortho.tif"}});
  ASSERT_TRUE(gis.Write());
  EXPECT_TRUE(messages.messages.empty());

  const MosaicGisPaths paths = MosaicGisPathsFor(dir.path(), "M");
  EXPECT_EQ(paths.mosaic_tif, dir / "gis/M_mosaic.tif");
  EXPECT_TRUE(IsRegularFile(paths.mosaic_kmz));
  // Its entries are dated with the time the file was made (to the zip format's two seconds).
  const test::ZipListing kmz = test::ListZip(paths.mosaic_kmz);
  ASSERT_TRUE(kmz.read) << kmz.output;
  ASSERT_EQ(kmz.entries.size(), 2u) << kmz.output;
  for (const test::ZipEntry& entry : kmz.entries) {
    EXPECT_NEAR(entry.seconds_from_file_time, 0.0, 5.0) << entry.name << "\n" << kmz.output;
  }
  const test::CogRaster cog = test::ReadCog(paths.mosaic_tif);
  ASSERT_GT(cog.width, 0);
  EXPECT_NEAR(cog.geotransform[1], kMosaicCellSize, 1e-9);
  EXPECT_NEAR(cog.geotransform[5], -kMosaicCellSize, 1e-9);
  // Mosaic cell (i, j) is centred i cells east and j cells south of the box's corner: the
  // export's cell holding that point is centred there too.
  const struct {
    int x, y;
    bool valid;
    int grey;
  } cells[] = {{0, 0, true, 20},  {1, 0, true, 255}, {2, 0, false, -1}, {3, 0, false, -1},
               {3, 1, true, 153}, {5, 3, true, 155}, {4, 3, false, -1}};
  for (const auto& c : cells) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const double e = x0 + c.x * kMosaicCellSize, n = y0 - c.y * kMosaicCellSize;
    const int x = static_cast<int>(std::floor((e - cog.geotransform[0]) / cog.geotransform[1]));
    const int y = static_cast<int>(std::floor((n - cog.geotransform[3]) / cog.geotransform[5]));
    ASSERT_TRUE(x >= 0 && y >= 0 && x < cog.width && y < cog.height);
    EXPECT_NEAR(cog.geotransform[0] + (x + 0.5) * cog.geotransform[1], e, 1e-3);
    EXPECT_NEAR(cog.geotransform[3] + (y + 0.5) * cog.geotransform[5], n, 1e-3);
    EXPECT_EQ(cog.valid(x, y), c.valid);
    if (c.valid) {
      EXPECT_EQ(cog.at(x, y), c.grey);
    }
  }
  int valid = 0;
  for (int y = 0; y < cog.height; ++y) {
    for (int x = 0; x < cog.width; ++x) valid += cog.valid(x, y) ? 1 : 0;
  }
  EXPECT_EQ(valid, 4);

  // What the file says about itself: its source and geometry, and the mosaic's own placement
  // beside the geometry's measured error.
  const test::CommandResult info = test::RunShellCommand("gdalinfo '" + paths.mosaic_tif + "'");
  EXPECT_NE(info.out.find("CINDRAL_SOURCE=M_1_ortho.tif"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("CINDRAL_GEOMETRY=exact"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("CINDRAL_HORIZONTAL_ERROR=" + AccuracyText(GeometryMode::kExact) +
                          "; the mosaic's cells are 25.4 m wide"),
            std::string::npos)
      << info.out;
}

}  // namespace
}  // namespace cg
