/*
 * Turns a fixture's picture, transform and statistics into an ortho file and locates items in its
 * bytes. The transform is recast as a frame header, from which the matrix to write is derived; the
 * lines go to a temporary file that is finished, then flipped. OrthoFileBytes keeps just the
 * resulting bytes, whose directory OrthoFileOffsetsOf walks.
 */
#include "mosaic/ortho_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <vector>

#include "ortho/ortho_tiff.h"
#include "platform/message_sink.h"
#include "support/le_bytes.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"

namespace cg::test {

std::string WriteOrthoFile(const std::string& path, const OrthoFixture& f) {
  // The rectification's frame that gives the transform: cells of s metres turned by the
  // track, column -32 of grid row 0 at (x0, y0).
  const double s = std::hypot(f.a, f.b);
  const double turn = std::atan2(f.b, f.a);
  BilHeader frame;
  zero_hdr(frame);
  set_hdr_dims(1600, 1600, 1, kBilInt8, frame);
  BilGeoref georef;
  georef.pix_siz_x = georef.pix_siz_y = s;
  // Since s cos(turn) is a and s sin(turn) is b, this point is (x0 + 32a, y0 + 32b): the defaults
  // give (600160, 4900000).
  georef.reg_x = f.x0 + 32 * s * std::cos(turn);
  georef.reg_y = f.y0 + 32 * s * std::sin(turn);
  georef.registration = 1;
  georef.rotation = turn * 180 / M_PI;
  georef.coord_type = 2;
  set_hdr_georef(georef, frame);

  const std::string tmp = path.substr(0, path.size() - 4) + ".tmp";
  COrthoTiffFile writer;
  EXPECT_TRUE(writer.OpenTiff(tmp));
  // The writer takes the picture bottom line first; the flip turns it over.
  std::vector<std::uint8_t> line(kOrthoLineWidth);
  for (int row = f.lines - 1; row >= 0; --row) {
    for (int col = 0; col < kOrthoLineWidth; ++col) line[col] = f.pixel ? f.pixel(col, row) : 0;
    writer.WriteLine(line);
  }
  RecordingMessageSink messages;
  Georeference written = Georeference::AboutMeridian(static_cast<int>(f.meridian), f.datum);
  written.transform = OrthoModelTransformation(frame, 0.0);
  EXPECT_TRUE(writer.FinishTiff(written, std::time(nullptr), messages));
  EXPECT_TRUE(writer.FlipTiff(tmp, f.sum_b, f.sum_sq_b, f.num_pts, messages));
  // A message from finishing or flipping fails the calling test, even when both calls return true.
  EXPECT_TRUE(messages.messages.empty());
  return path;
}

std::string OrthoFileBytes(const OrthoFixture& fixture) {
  TempDir dir;
  return ReadFileBytes(WriteOrthoFile(dir / "fixture_ortho.tif", fixture));
}

OrthoFileOffsets OrthoFileOffsetsOf(const std::string& bytes) {
  OrthoFileOffsets offsets;
  offsets.directory = U32(bytes, 4);
  const int entries = U16(bytes, offsets.directory);
  for (int i = 0; i < entries; ++i) {
    const std::uint32_t at = offsets.entry(i);
    // The value field, 8 bytes into an entry, holds a file offset here because the doubles don't
    // fit in its 4 bytes. An absent tag leaves 0.
    if (U16(bytes, at) == 34264) offsets.transform = U32(bytes, at + 8);
    if (U16(bytes, at) == 34736) offsets.geo_doubles = U32(bytes, at + 8);
  }
  return offsets;
}

}  // namespace cg::test
