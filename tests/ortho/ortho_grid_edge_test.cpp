// The output pass at the grid's edge: the grid preparation can leave the first row to emit one
// below the grid's last row. That row lies outside the grid; it is counted, never read.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "logdata/base_doc.h"
#include "ortho/ortho_files.h"
#include "ortho/ortho_product.h"
#include "platform/message_sink.h"
#include "sim/mission.h"
#include "support/recording_message_sink.h"
#include "support/temp_dir.h"

namespace cg {
namespace {

TEST(OrthoGridEdge, AnOutputStartingBelowTheGridReadsNoNodeOutsideIt) {
  test::TempDir tmp;
  const std::string disc = tmp / "disc";
  // The second run of this mission starts its output at grid row 1600.
  sim::MissionOptions options;
  options.seed = 3;
  options.runs = 2;
  options.lines = 400;
  sim::MissionSummary summary;
  std::string error;
  ASSERT_TRUE(sim::SimulateMission(disc, options, {}, summary, error)) << error;

  const std::string out = tmp / "out/";
  std::filesystem::create_directories(out);
  RecordingMessageSink messages;
  CCindralBaseDoc doc;
  const ProductContext context{
      .output_dir = out, .program_dir = CG_BINARY_DIR, .doc = doc, .messages = messages};
  std::unique_ptr<OrthoResult> kept;
  MakeOrthoProduct(context, disc + "/" + options.name + "_2.plf", kept);
  ASSERT_TRUE(kept);
  ASSERT_FALSE(kept->ProductPath().empty());

  const test::OrthoPicture picture = test::ReadOrthoPicture(kept->ProductPath());
  const test::ImageryRows rows = test::FindImageryRows(picture);
  ASSERT_LT(rows.first, rows.last);
  // Memory beyond the grid shows up as text ink and "no data" marks; the log's first lines
  // have neither.
  int stray = 0;
  for (int r = rows.last - 2; r <= rows.last; ++r) {
    for (int c = 33; c <= 1632; ++c) {
      const std::uint8_t v = picture.at(c, r);
      if (v == 253 || v == 255) ++stray;
    }
  }
  EXPECT_EQ(stray, 0);
}

}  // namespace
}  // namespace cg
