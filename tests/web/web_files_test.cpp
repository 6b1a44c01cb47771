#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "web/file_access.h"
#include "web/page_resources.h"

namespace cg::web {
namespace {

namespace fs = std::filesystem;

TEST(WebProductFiles, OnlyWhatTheJobTableLinksInsideTheTwoDirectories) {
  test::TempDir root;
  for (const char* d : {"in", "out/jpeg", "out/vrml/run_1_tiles", "out/gis", "out/other", "outside",
                        "out-other", "out/.git"}) {
    fs::create_directories(root / d);
  }
  for (const char* f : {"in/run_1.tif",
                        "in/RUN_2.TIF",
                        "in/run_1.plf",
                        "in/notes.txt",
                        "out/run_1_clean.tif",
                        "out/run_mosaic.tif",
                        "out/run_mosaic.tfw",
                        "out/jpeg/run_1_clean.jpg",
                        "out/run_1_ortho.tmp",
                        "out/vrml/run_1_ortho.wrl",
                        "out/vrml/run_1_ortho_0_0.jpg",
                        "out/vrml/Partner_Logo.png",
                        "out/vrml/run_1_tiles/t.jpg",
                        "out/gis/run_1_ortho_cog.tif",
                        "out/gis/run_1.kmz",
                        "out/other/run_1_clean.tif",
                        "out/.hidden_run_1.tif",
                        "out/.git/run_1_x",
                        "out/run_10_clean.tif",
                        "out/runaway.tif",
                        "out/settings.ini",
                        "out/.env",
                        "outside/secret.txt",
                        "out-other/run_1_clean.tif"}) {
    root.WriteFile(f, "x");
  }
  fs::create_symlink(root / "outside/secret.txt", root / "out/run_1_link.tif");
  fs::create_symlink(root / "out/run_1_clean.tif", root / "outside/run_1_inward.tif");
  // Links named like products, judged by the file they lead to.
  fs::create_symlink(".env", root / "out/run_1_dot.txt");
  fs::create_symlink("../.env", root / "out/gis/run_1_rel.kmz");
  fs::create_symlink("settings.ini", root / "out/run_1_settings.tif");
  fs::create_symlink("run_1_clean.tif", root / "out/run_1_alias.tif");
  fs::create_directory_symlink(root / "outside", root / "out/vrml/run_1");
  // A pipe named like a product is no file to send, and opening it must not wait for a writer.
  ASSERT_EQ(mkfifo((root / "out/run_1_pipe.tif").c_str(), 0600), 0);
  const LinkedFiles linked{.input_dir = root / "in/",
                           .output_dir = root / "out/",
                           .titles = {"run_1", "run_2"},
                           .groups = {"run", "run"}};

  const struct {
    std::string path;
    bool served;
  } cases[] = {
      {root / "in/run_1.tif", true},  // the aircraft's strip chart
      {root / "in/RUN_2.TIF", true},  // in any letter case
      {root / "in/run_1.plf", false},
      {root / "in/notes.txt", false},
      {root / "out/run_1_clean.tif", true},
      {root / "out/run_mosaic.tif", true},  // the group's mosaic
      {root / "out/run_mosaic.tfw", true},
      {root / "out/jpeg/run_1_clean.jpg", true},
      {root / "out/jpeg/../run_1_clean.tif", true},
      {root / "out/vrml/run_1_ortho.wrl", true},
      {root / "out/vrml/run_1_ortho_0_0.jpg", true},  // a tile the world loads
      {root / "out/vrml/Partner_Logo.png", true},     // a partner logo beside it
      {root / "out/vrml/run_1_tiles/t.jpg", true},
      {root / "out/gis/run_1_ortho_cog.tif", true},
      {root / "out/gis/run_1.kmz", true},
      {root / "out/other/run_1_clean.tif", false},  // not a folder the page links into
      {root / "out/.hidden_run_1.tif", false},
      {root / "out/.git/run_1_x", false},
      {root / "out/run_10_clean.tif", false},  // no log run_10, and not the mosaic
      {root / "out/run_1_ortho.tmp", false},   // the ortho's working file while it runs
      {root / "out/runaway.tif", false},
      {root / "out/settings.ini", false},
      {root / "out/../outside/secret.txt", false},
      {root / "outside/secret.txt", false},
      {root / "out/run_1_link.tif", false},         // a link inside pointing outside
      {root / "out/run_1_dot.txt", false},          // a link to a dotfile beside it
      {root / "out/gis/run_1_rel.kmz", false},      // and one up a folder
      {root / "out/run_1_settings.tif", false},     // a link to a file the page never links
      {root / "out/run_1_alias.tif", true},         // a link to a product beside it
      {root / "out/vrml/run_1/secret.txt", false},  // through a linked folder that leads out
      {root / "out/run_1_pipe.tif", false},
      {root / "outside/run_1_inward.tif", false},  // not a path the page links
      {root / "out-other/run_1_clean.tif", false},
      {root / "out/jpeg", false},
      {root / "out/run_1_missing.tif", false},
      {"relative/run_1_clean.tif", false},
      {"/etc/passwd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProductFileFor(c.path, linked).has_value(), c.served) << c.path;
  }
  // With no directories known nothing is served, and an input directory of /etc with no logs
  // serves nothing of it.
  EXPECT_FALSE(ProductFileFor(root / "in/run_1.tif", LinkedFiles{}).has_value());
  EXPECT_FALSE(
      ProductFileFor(
          "/etc/passwd",
          LinkedFiles{.input_dir = "/etc/", .output_dir = "/etc/", .titles = {}, .groups = {}})
          .has_value());
}

TEST(WebGisFiles, ListsTheGisFilesThePageMayFetchByName) {
  test::TempDir root;
  fs::create_directories(root / "out/gis/run_1_tiles");
  for (const char* f :
       {"out/gis/run_mosaic.kmz", "out/gis/run_mosaic.tif", "out/gis/run_1_ortho.tif",
        "out/gis/run_1_counts.tif", "out/gis/run_1_ortho.kmz", "out/gis/run_1_heat.gpkg",
        "out/gis/run_1_heat.kmz", "out/gis/run_heat.gpkg", "out/gis/run_heat.kmz",
        "out/gis/.run_1_ortho.tif.x.part", "out/gis/other_1_ortho.tif", "out/gis/other_heat.kmz",
        "out/gis/run_notes.txt", "out/run_1_clean.tif", "out/.env"}) {
    root.WriteFile(f, "12345");
  }
  fs::create_symlink("../.env", root / "out/gis/run_1_rel.kmz");
  const LinkedFiles linked{.input_dir = root / "in/",
                           .output_dir = root / "out/",
                           .titles = {"run_1"},
                           .groups = {"run"}};
  const std::vector<GisFile> files = ListGisFiles(linked);
  std::vector<std::string> names;
  for (const GisFile& f : files) {
    names.push_back(f.name);
    EXPECT_EQ(f.path, root / ("out/gis/" + f.name));
    EXPECT_EQ(f.bytes, 5u);
  }
  // Every file the exports and heat maps write for the logs and their mission; not the
  // temporary file of one being written, nor a file of a log or mission the table does not
  // list, nor another file of the mission, nor a folder, nor a link to a hidden file.
  EXPECT_EQ(names,
            (std::vector<std::string>{"run_1_counts.tif", "run_1_heat.gpkg", "run_1_heat.kmz",
                                      "run_1_ortho.kmz", "run_1_ortho.tif", "run_heat.gpkg",
                                      "run_heat.kmz", "run_mosaic.kmz", "run_mosaic.tif"}));
  const std::string json = GisFilesJson(linked, files);
  EXPECT_NE(json.find("\"folder\":\"" + root / "out/gis/\""), std::string::npos) << json;
  EXPECT_NE(json.find("{\"name\":\"run_1_counts.tif\",\"path\":\"" +
                      root / "out/gis/run_1_counts.tif\",\"bytes\":5}"),
            std::string::npos)
      << json;

  // No output directory yet, or no gis folder in it: an empty list.
  EXPECT_TRUE(ListGisFiles(LinkedFiles{}).empty());
  const LinkedFiles elsewhere{.input_dir = root / "in/",
                              .output_dir = root / "in/",
                              .titles = {"run_1"},
                              .groups = {"run"}};
  EXPECT_TRUE(ListGisFiles(elsewhere).empty());
}

TEST(WebGisFiles, ListsTheIncidentPackagesOfTheTablesMissions) {
  test::TempDir root;
  fs::create_directories(root / "out/incident");
  fs::create_directories(root / "out/gis");
  for (const char* f :
       {"out/incident/251218_0130_Black_Range_map.pdf",
        "out/incident/251218_0130_Black_Range_log.txt",
        "out/incident/251218_0130_Black_Range_heat_shp.zip",
        "out/incident/251218_0131_Other_map.pdf", "out/incident/251218_0130_Black_Range_notes.txt",
        "out/incident/251218_0130__map.pdf", "out/gis/251218_0130_Kinglake_heat.gpkg"}) {
    root.WriteFile(f, "12345");
  }
  const LinkedFiles linked{.input_dir = root / "in/",
                           .output_dir = root / "out/",
                           .titles = {"251218_0130_Kinglake_1"},
                           .groups = {"251218_0130_Kinglake"}};
  std::vector<std::string> names;
  for (const GisFile& f : ListGisFiles(linked)) names.push_back(f.name);
  // The package files of the listed mission's flight, whatever the incident's name; not those
  // of another flight, another file of the folder, nor one without an incident name.
  EXPECT_EQ(names, (std::vector<std::string>{"251218_0130_Kinglake_heat.gpkg",
                                             "incident/251218_0130_Black_Range_heat_shp.zip",
                                             "incident/251218_0130_Black_Range_log.txt",
                                             "incident/251218_0130_Black_Range_map.pdf"}));
  EXPECT_TRUE(ProductFileFor(root / "out/incident/251218_0130_Black_Range_map.pdf", linked));
  EXPECT_FALSE(ProductFileFor(root / "out/incident/251218_0131_Other_map.pdf", linked));
  EXPECT_FALSE(
      ProductFileFor(root / "out/incident/x/../251218_0130_Black_Range_notes.txt", linked));
  EXPECT_EQ(ContentTypeFor("a_map.pdf").mime, "application/pdf");
  EXPECT_TRUE(ContentTypeFor("a_log.txt").download);
}

TEST(WebProductFiles, ContentTypesAndDownloadNames) {
  EXPECT_EQ(ContentTypeFor("/o/jpeg/a_clean.jpg").mime, "image/jpeg");
  EXPECT_FALSE(ContentTypeFor("/o/jpeg/a_clean.JPG").download);
  EXPECT_EQ(ContentTypeFor("/o/a_clean.tif").mime, "image/tiff");
  EXPECT_TRUE(ContentTypeFor("/o/a_clean.tif").download);
  EXPECT_EQ(ContentTypeFor("/o/vrml/a_ortho.wrl").mime, "model/vrml");
  EXPECT_TRUE(ContentTypeFor("/o/vrml/a_ortho.wrl").download);
  EXPECT_TRUE(ContentTypeFor("/o/a.tfw").download);
  EXPECT_EQ(ContentTypeFor("/o/gis/a_ortho.kmz").mime, "application/vnd.google-earth.kmz");
  EXPECT_EQ(ContentTypeFor("/o/gis/a_heat.gpkg").mime, "application/geopackage+sqlite3");

  EXPECT_EQ(AttachmentHeader("a_clean.tif"),
            "attachment; filename=\"a_clean.tif\"; filename*=UTF-8''a_clean.tif");
  EXPECT_EQ(AttachmentHeader("x\"y;z\r\n.tif"),
            "attachment; filename=\"x_y_z__.tif\"; filename*=UTF-8''x%22y%3Bz%0D%0A.tif");
}

TEST(WebFolderListing, DirectoriesOnlySortedWithParentAndStatus) {
  test::TempDir root;
  fs::create_directories(root / "b_dir");
  fs::create_directories(root / "A_dir");
  fs::create_directories(root / ".hidden");
  root.WriteFile("file.plf", "x");
  fs::create_directory_symlink(root / "b_dir", root / "c_link");

  const auto listing = ListSubfolders(root.path() + "/");
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->path, root.path());
  EXPECT_EQ(listing->parent, fs::path(root.path()).parent_path().string());
  EXPECT_EQ(listing->folders, (std::vector<std::string>{"A_dir", "b_dir", "c_link"}));

  EXPECT_FALSE(ListSubfolders("relative").has_value());
  for (const std::string& bad : {root.path() + std::string("\0x", 2), root.path() + "\n",
                                 root.path() + "/b_dir\x7f", root.path() + "\r"}) {
    EXPECT_FALSE(ListSubfolders(bad).has_value()) << bad;
  }
  EXPECT_FALSE(ListSubfolders(root / "file.plf").has_value());
  EXPECT_FALSE(ListSubfolders(root / "missing").has_value());
  const auto top = ListSubfolders("/");
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->path, "/");
  EXPECT_EQ(top->parent, "");

  // The picker's status text is the shortened selection: 35 characters kept, then "...".
  FolderListing long_one{.path = "/" + std::string(35, 'a'), .parent = "/", .folders = {}};
  EXPECT_NE(FolderListingJson(long_one).find("\"status\":\"/" + std::string(34, 'a') + "...\""),
            std::string::npos);
  FolderListing short_one{.path = "/" + std::string(34, 'a'), .parent = "/", .folders = {"x"}};
  EXPECT_NE(FolderListingJson(short_one).find("\"status\":\"/" + std::string(34, 'a') + "\""),
            std::string::npos);
}

TEST(WebPageResources, ResourceUrlsRewrittenOnTheWayOut) {
  const std::string page =
      "<body background=\"res://CindralGroundHtml.exe/#2/#129\">\n"
      "<td background=\"res://CindralGroundHtml.exe/#2/#132\">"
      "<img src=\"res://CindralGroundHtml.exe/GIF/#131\" width=\"173\">"
      "<img src=\"res://CindralGroundHtml.exe/GIF/#134\"><img "
      "src=\"res://CindralGroundHtml.exe/GIF/#136\">"
      "<img src=\"res://CindralGroundHtml.exe/GIF/#138\"><img "
      "src=\"res://CindralGroundHtml.exe/GIF/#1380\">";
  EXPECT_EQ(
      RewriteResourceUrls(page),
      "<body background=\"/_cg/res/page_background.svg\">\n"
      "<td background=\"/_cg/res/header_background.svg\">"
      "<img src=\"/_cg/res/system_logo.svg\" width=\"173\">"
      "<img src=\"/_cg/res/done.svg\"><img src=\"/_cg/res/not_available.svg\">"
      "<img src=\"/_cg/res/in_progress.svg\"><img src=\"res://CindralGroundHtml.exe/GIF/#1380\">");
  EXPECT_EQ(RewriteResourceUrls("no resources"), "no resources");

  // Every picture exists in resources/ and only those names are served.
  for (const char* name : {"page_background.svg", "header_background.svg", "system_logo.svg",
                           "done.svg", "not_available.svg", "in_progress.svg"}) {
    ASSERT_TRUE(PageResourceFile(name).has_value()) << name;
    EXPECT_TRUE(fs::is_regular_file(std::string(CG_SOURCE_DIR) + "/resources/" + name)) << name;
  }
  EXPECT_FALSE(PageResourceFile("../secret.svg").has_value());
  EXPECT_FALSE(PageResourceFile("NewTarvoLogoJetGray.bmp").has_value());
}

}  // namespace
}  // namespace cg::web
