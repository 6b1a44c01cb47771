// The settings the options page sets (the incident, the geometry, the GIS files, the heat map,
// the output CRS and the paper): shown on the page, taken from its posts, kept in the profile and
// handed to the makers; and the page's "Make incident package" for a whole mission group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ctrl_harness.h"
#include "app/options_page.h"
#include "app/settings.h"

namespace cg {
namespace {

using ctrl_test::Harness;
using ctrl_test::Row;

// Every field but the previous directory is compared after the round trip. The store is in memory,
// so the values read back can come only from what StoreProductSettings wrote there.
TEST(ProductSettings, WhatIsStoredReadsBackTheSame) {
  test::MemorySettings store;
  ProductSettings settings;
  settings.gis = false;
  settings.heat = true;
  settings.geometry = GeometryMode::kExact;
  settings.crs = "EPSG:7855";
  settings.incident = {.name = "Black Range",
                       .number = "VIC-BR-2025-014",
                       .interpreter = "A. Tester",
                       .paper = Paper::kA4,
                       .previous_dir = ""};
  ASSERT_TRUE(StoreProductSettings(store, settings));
  const ProductSettings read = ReadProductSettings(store);
  EXPECT_EQ(read.gis, false);
  EXPECT_EQ(read.heat, true);
  EXPECT_EQ(read.geometry, GeometryMode::kExact);
  EXPECT_EQ(read.crs, "EPSG:7855");
  EXPECT_EQ(read.incident.name, "Black Range");
  EXPECT_EQ(read.incident.number, "VIC-BR-2025-014");
  EXPECT_EQ(read.incident.interpreter, "A. Tester");
  EXPECT_EQ(read.incident.paper, Paper::kA4);
  // Once the store refuses writes, the failure has to come back as the return value, so that a
  // caller can tell the settings were not kept.
  store.fail_writes = true;
  EXPECT_FALSE(StoreProductSettings(store, settings));
}

// The same settings are rendered twice, idle and busy, and each control is looked up with its
// exact attribute text. A change in attribute order or spacing in the page therefore breaks this
// test, even if a browser would show the same form.
TEST(OptionsPage, ShowsTheSettingsWithTheirLabelsEscapedAndLockedDuringARun) {
  ProductSettings settings;
  settings.gis = true;
  settings.heat = false;
  settings.geometry = GeometryMode::kExact;
  // The name holds a quote, an angle bracket and an ampersand, each of which would end or corrupt
  // the value attribute if written raw. The page must show it as Fire &quot;&lt;A&amp;B&gt;&quot;.
  settings.incident.name = "Fire \"<A&B>\"";
  settings.incident.paper = Paper::kLetter;
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy);
    const std::string page = GenerateOptionsPage({.input_dir = "/in/",
                                                  .output_dir = "/out/",
                                                  .busy = busy,
                                                  .jobs = {},
                                                  .version = "v2.9",
                                                  .settings = &settings});
    // The page puts " disabled" last in each tag, just before the closing bracket. One suffix,
    // empty when idle, thus lets the same expectations serve both rounds.
    const std::string locked = busy ? " disabled" : "";
    EXPECT_NE(page.find("<label for=\"IncidentName\">Incident name:</label>"), std::string::npos);
    EXPECT_NE(page.find("name=\"IncidentName\" id=\"IncidentName\" size=\"28\" value=\"Fire "
                        "&quot;&lt;A&amp;B&gt;&quot;\"" +
                        locked + ">"),
              std::string::npos);
    for (const char* field : {"IncidentNumber", "Interpreter", "Crs", "Paper"}) {
      EXPECT_NE(page.find("<label for=\"" + std::string(field) + "\">"), std::string::npos)
          << field;
    }
    // Here "checked" is missing between the value and the suffix, which proves that classic is not
    // chosen; the next line wants it for exact. The GIS and heat boxes below are told apart in the
    // same way, one ticked and one not.
    EXPECT_NE(page.find("value=\"classic\"" + locked + ">classic"), std::string::npos);
    EXPECT_NE(page.find("value=\"exact\" checked" + locked + ">exact"), std::string::npos);
    EXPECT_NE(page.find("name=\"Gis\" id=\"Gis\" aria-label=\"GIS exports\" checked" + locked +
                        ">GIS exports</label>"),
              std::string::npos);
    EXPECT_NE(page.find("name=\"Heat\" id=\"Heat\" aria-label=\"Heat map\"" + locked +
                        ">heat map</label>"),
              std::string::npos);
    EXPECT_NE(page.find("<option value=\"letter\" selected>"), std::string::npos);
  }
  // Without settings (a page of the historic form) none of it.
  EXPECT_EQ(
      GenerateOptionsPage({.input_dir = "/in/", .output_dir = "/out/", .jobs = {}, .version = "v"})
          .find("IncidentName"),
      std::string::npos);
}

// The page goes through three stages: no group heat map gives no button, the heat map gives the
// button alone, and the finished package gives the button and the links. The button is named P1
// after the row that heads the group.
TEST(OptionsPage, AGroupWithItsHeatMapOffersItsPackageAndLinksItsFiles) {
  LogJob first;
  first.FileName = "A_1.plf";
  first.MosaicGroupSize = 2;
  first.Has = {ProductFile::kOrthoTif, ProductFile::kMosaicTif};
  LogJob second = first;
  second.FileName = "A_2.plf";
  // Only the first row of a group carries its size; the rows after it hold 0.
  second.MosaicGroupSize = 0;
  const auto page = [](std::vector<LogJob> jobs) {
    return GenerateOptionsPage(
        {.input_dir = "/in/", .output_dir = "/out/", .jobs = jobs, .version = "v"});
  };
  constexpr std::string_view kButton =
      "<button type=submit name=\"P1\" value=\"on\">Make incident package</button>";
  // No heat map of the group: nothing to make it from.
  EXPECT_EQ(page({first, second}).find("incident"), std::string::npos);

  // Setting the flag on the first row alone is enough to make the page offer the package, although
  // the second row still lacks it.
  first.Has[ProductFile::kGroupHeatGpkg] = true;
  const std::string offered = page({first, second});
  EXPECT_NE(offered.find(kButton), std::string::npos);
  EXPECT_EQ(offered.find("Incident package:"), std::string::npos);

  // Taking the files from the product's own table flags the whole package as present. The button
  // must stay beside the links, because an existing package may be made again.
  for (const ProductFileInfo& file : InfoOf(Product::kPackage).files) first.Has[file.file] = true;
  const std::string made = page({first, second});
  EXPECT_NE(made.find(kButton), std::string::npos);
  EXPECT_NE(made.find("Incident package:&nbsp;<a href=\"/out/incident/A_map.pdf\" "
                      "target=_blank>pdf</a>&nbsp;<a href=\"/out/incident/A_heat.gpkg\" "
                      "target=_blank>gpkg</a>&nbsp;<a href=\"/out/incident/A_heat_shp.zip\" "
                      "target=_blank>shp</a>&nbsp;<a href=\"/out/incident/A_heat.kmz\" "
                      "target=_blank>kmz</a>&nbsp;<a href=\"/out/incident/A_log.txt\" "
                      "target=_blank>log</a>"),
            std::string::npos);
}

// The settings as the page posts them; `Settings=1` says the form held them.
constexpr std::string_view kPosted =
    "IncidentName=Black Range&IncidentNumber=VIC-1&Interpreter=Stop Helper&Crs=&Paper=a4&"
    "Geometry=exact&Settings=1&Heat=on&Datum=84&Proj=T";

// One post carries both settings and a ticked row. The settings must be stored and the makers
// rebuilt from them, and the run the row asks for must still start.
TEST(FormPosts, TheSettingsAreKeptInTheProfileAndMakeTheMakersAnew) {
  Harness h;
  std::vector<ProductSettings> made_for;
  // The factory notes the settings of each call, so the length of made_for tells how often the
  // makers were rebuilt. It hands back the harness's own makers, which keeps the runs visible in
  // h.makers.calls.
  h.ctrl->SetMakersFactory([&](const ProductSettings& settings) {
    made_for.push_back(settings);
    return h.makers.Makers();
  });
  h.AddLog("a_1.plf", 1);
  h.ctrl->RescanInputs();
  // An interpreter named "Stop Helper" is neither the Stop nor the Help button; the box of row
  // 1 still starts a run.
  h.ctrl->OnPost(std::string(kPosted) + "&C1=on\n");
  // A name that merely contains "Stop" or "Help" must not be taken for a button, so the clean run
  // of row 1 is expected to be the one call.
  EXPECT_EQ(h.makers.calls, std::vector<std::string>{"Clean a_1.plf"});
  ASSERT_EQ(made_for.size(), 1u);
  EXPECT_EQ(made_for[0].incident.interpreter, "Stop Helper");
  // A browser sends nothing for an unticked box. Only because Settings=1 is in the post can the
  // missing Gis be read as "off" rather than as "not on this form".
  EXPECT_FALSE(made_for[0].gis);  // its box was not ticked
  EXPECT_TRUE(made_for[0].heat);
  EXPECT_EQ(made_for[0].geometry, GeometryMode::kExact);
  EXPECT_EQ(h.settings.values["Incident/Name"], "Black Range");
  EXPECT_EQ(h.settings.values["Incident/Number"], "VIC-1");
  EXPECT_EQ(h.settings.values["Incident/Paper"], "a4");
  EXPECT_EQ(h.settings.values["Processing/Geometry"], "exact");
  // Switches are stored as the text 0 or 1, the paper and the geometry by the words the form
  // posts.
  EXPECT_EQ(h.settings.values["Export/Gis"], "0");
  EXPECT_EQ(h.settings.values["Export/Heat"], "1");
  EXPECT_NE(h.pages.pages.back().find("value=\"Black Range\""), std::string::npos);

  // The same again changes nothing; a post without the table (the running page's) neither.
  h.ctrl->OnPost(std::string(kPosted) + "\n");
  // This post has no Settings=1, so its missing Heat and Gis must not count as unticked boxes. If
  // they did, heat would change from on to off and the factory would be called a second time.
  h.ctrl->OnPost("C1=on\n");
  EXPECT_EQ(made_for.size(), 1u);
  EXPECT_FALSE(h.ctrl->Settings().gis);
}

// Each post also ticks row 1, yet no maker may run: a refused CRS stops the whole run instead of
// letting it go on with the old one.
TEST(FormPosts, AnOutputCrsTheFilesCannotBeInIsRefusedBeforeAnyWork) {
  Harness h;
  h.AddLog("a_1.plf", 1);
  h.ctrl->RescanInputs();
  for (const char* crs : {"EPSG:4326", "EPSG:999999", "UTM"}) {
    SCOPED_TRACE(crs);
    // Messages pile up in the harness, so they are cleared before each post for the count of one
    // to hold in every round.
    h.messages.messages.clear();
    h.ctrl->OnPost("Crs=" + std::string(crs) + "&Settings=1&Gis=on&Heat=on&C1=on\n");
    EXPECT_TRUE(h.makers.calls.empty());
    ASSERT_EQ(h.messages.messages.size(), 1u);
    EXPECT_TRUE(h.messages.messages[0].starts_with("The output CRS was not changed: "))
        << h.messages.messages[0];
    EXPECT_EQ(h.ctrl->Settings().crs, "");
    // Asking with count leaves the stored values as they are, and shows that the refused CRS was
    // not even written as an empty entry.
    EXPECT_EQ(h.settings.values.count("Export/Crs"), 0u);
  }
  // The other settings of the same post are taken.
  h.ctrl->OnPost("Crs=UTM&Interpreter=Ann&Settings=1&Gis=on&Heat=on\n");
  EXPECT_EQ(h.settings.values["Incident/Interpreter"], "Ann");
  EXPECT_EQ(h.settings.values["Export/Crs"], "");
  // A projected code that is accepted replaces the empty value, which shows that the earlier
  // refusals do not block a later change.
  h.ctrl->OnPost("Crs=EPSG:7855&Settings=1&Gis=on&Heat=on\n");
  EXPECT_EQ(h.settings.values["Export/Crs"], "EPSG:7855");
}

// The package is asked for through row 1 but is made for the whole group, once without and once
// with an existing PDF and log. Both rounds must give the same single call.
TEST(FormPosts, MakeIncidentPackageTakesEveryOrthoOfTheGroupAndMakesAnExistingOneAgain) {
  std::vector<std::string> calls;
  // The package maker is replaced by one that writes down the group name and the file names of the
  // orthos it was handed, so nothing is really made.
  Harness h(true, [&](ProductMakers& makers) {
    makers.package = [&](const ProductContext&, MakerInput& input) {
      std::string call = "Package " + input.group.group_name + ":";
      for (const std::string& path : input.group.ortho_paths) call += " " + FileNamePart(path);
      calls.push_back(call);
    };
  });
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists);
    // Rows a_1 and a_2 are expected in the call. Row a_3 is set up without the "t" of the others
    // and is left out, although it counts in the group's size of 3, and b_1 belongs to another
    // group.
    std::vector<LogJob> rows = {Row("a_1.plf", "tm"), Row("a_2.plf", "tm"), Row("a_3.plf", "m"),
                                Row("b_1.plf", "tm")};
    for (LogJob& row : rows) {
      row.Has[ProductFile::kPackagePdf] = exists;
      row.Has[ProductFile::kPackageLog] = exists;
    }
    rows[0].MosaicGroupSize = 3;
    h.ctrl->SetJobs(rows);
    calls.clear();
    h.ctrl->OnPost("P1=on\n");
    EXPECT_EQ(calls, std::vector<std::string>{"Package a: a_1_ortho.tif a_2_ortho.tif"});
  }
}

}  // namespace
}  // namespace cg
