// What a run does with products left incomplete, with names two logs would share, and with the
// temporaries a killed program left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/ctrl_harness.h"
#include "app/process_html_ctrl.h"

namespace cg {
namespace {

using ctrl_test::Harness;
using ctrl_test::Row;

TEST(NameClash, ALogWhoseProductsWouldShareAnotherLogsNamesIsRefusedNamingBoth) {
  Harness h;
  // Listed alike ("*.plf" ignores case), both would write "a_1_clean.tif".
  h.ctrl->SetJobs(
      {Row("a_1.PLF", "C"), Row("a_1.plf", "C"), Row("alpha.plf", "C"), Row("beta.plf", "C")});
  h.ctrl->RunQueue();
  // Logs without a run number have names of their own.
  EXPECT_EQ(h.makers.calls, (std::vector<std::string>{"Clean alpha.plf", "Clean beta.plf"}));
  ASSERT_EQ(h.messages.messages.size(), 2u);
  for (const auto& [message, other] : {std::pair{h.messages.messages[0], "a_1.plf"},
                                       std::pair{h.messages.messages[1], "a_1.PLF"}}) {
    EXPECT_NE(message.find("a_1_clean.tif"), std::string::npos) << message;
    EXPECT_NE(message.find(other), std::string::npos) << message;
  }
  EXPECT_EQ(h.messages.messages[0].find("The Clean of a_1.PLF is not made"), 0u);
}

TEST(NameClash, ALogNamedAsAnotherLogsMissionGroupCannotShareItsHeatMap) {
  // "a.plf"'s heat map and the heat map of group "a" (of "a_1.plf") are both "gis/a_heat.gpkg".
  Harness h(true,
            [](ProductMakers& m) { m.extra_files = {.ortho_exports = true, .heat_map = true}; });
  h.ctrl->SetJobs({Row("a.plf", "On"), Row("a_1.plf", "Cn")});
  h.ctrl->RunQueue();
  EXPECT_EQ(h.makers.calls, std::vector<std::string>{"Clean a_1.plf"});
  ASSERT_EQ(h.messages.messages.size(), 1u);
  EXPECT_NE(h.messages.messages[0].find("gis/a_heat.gpkg"), std::string::npos);
  EXPECT_NE(h.messages.messages[0].find("a_1.plf"), std::string::npos);
}

TEST(IncompleteProducts, ARunMakesWhatATickedProductLacks) {
  const ExtraFiles exports{.ortho_exports = true, .mosaic_exports = true};
  const FileSet mosaic_complete = {ProductFile::kOrthoTif, ProductFile::kMosaicTif,
                                   ProductFile::kMosaicCog, ProductFile::kMosaicKmz};
  const FileSet mosaic_without_exports = {ProductFile::kOrthoTif, ProductFile::kMosaicTif};
  const struct {
    const char* name;
    std::vector<LogJob> rows;
    std::vector<std::string> calls;
  } cases[] = {
      // A world beside an ortho made earlier: the ortho is made again for it.
      {"world beside an ortho", {Row("a_1.plf", "Vtn")}, {"Ortho a_1.plf", "Vrml a_1.plf"}},
      // Without elevation data the ortho cannot be made again, nor the world.
      {"world without elevation data", {Row("a_1.plf", "Vt")}, {}},
      // A mosaic found without its exports is made again, of every ortho of its group.
      {"mosaic without its exports",
       {Row("a_1.plf", "n"), Row("a_2.plf", "Mn")},
       {"Mosaic a: a_1_ortho.tif a_2_ortho.tif"}},
      {"complete mosaic", {Row("a_1.plf", "n"), Row("a_2.plf", "Mn")}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(true, [&](ProductMakers& m) { m.extra_files = exports; });
    std::vector<LogJob> rows = c.rows;
    if (rows.size() == 2) {
      const bool complete = std::string(c.name) == "complete mosaic";
      for (LogJob& row : rows) row.Has = complete ? mosaic_complete : mosaic_without_exports;
    }
    h.ctrl->SetJobs(rows);
    h.ctrl->RunQueue();
    EXPECT_EQ(h.makers.calls, c.calls);
    EXPECT_TRUE(h.messages.messages.empty());
  }
}

TEST(LeftTemporaries, ARunStartsByRemovingWhatAKilledProgramLeft) {
  Harness h;
  namespace fs = std::filesystem;
  const std::vector<std::string> left = {h.dir.WriteFile("out/a_1_ortho.tmp", "x"),
                                         h.dir.WriteFile("out/.a_1_ortho.tif.Ab12Cd.part", "x")};
  const std::string product = h.dir.WriteFile("out/a_1_ortho.tif", "x");
  h.ctrl->SetJobs({Row("b_1.plf", "C")});
  h.ctrl->RunQueue();
  for (const std::string& path : left) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(product));
}

}  // namespace
}  // namespace cg
