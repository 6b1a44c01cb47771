/*
 * Pins down two string-level rules of the web pages: which links in a page's HTML get redirected
 * to the viewer, and which relative paths count as servable three.js modules.
 */
#include <gtest/gtest.h>

#include "web/page_resources.h"

namespace cg::web {
namespace {

TEST(WorldLinks, LinksToWorldsOpenTheViewerAndNothingElseChanges) {
  // The last anchor has .wrl only in its text, so matching must look at the href value.
  const std::string page =
      "<a href=\"/out/vrml/A_1_ortho.wrl\" target=_blank>view</a>"
      "<a href=\"/out/A_1_ortho.tif\" target=_blank>tiff</a>"
      "<a href=\"/out/vrml/G_mosaic.wrl\" target=_blank>vrml</a>"
      "<img src=\"/_cg/res/done.svg\"><a href=\"#\">x.wrl</a>";
  EXPECT_EQ(RewriteWorldLinks(page),
            "<a href=\"/_cg/viewer.html#/out/vrml/A_1_ortho.wrl\" target=_blank>view</a>"
            "<a href=\"/out/A_1_ortho.tif\" target=_blank>tiff</a>"
            "<a href=\"/_cg/viewer.html#/out/vrml/G_mosaic.wrl\" target=_blank>vrml</a>"
            "<img src=\"/_cg/res/done.svg\"><a href=\"#\">x.wrl</a>");
  // With no closing quote the href has no end, so the input must come back unchanged.
  EXPECT_EQ(RewriteWorldLinks("<a href=\"/unterminated.wrl"), "<a href=\"/unterminated.wrl");
}

TEST(WorldLinks, OnlyTheViewersThreeModulesAreServed) {
  EXPECT_TRUE(ThreeModuleFile("build/three.module.js"));
  EXPECT_TRUE(ThreeModuleFile("examples/jsm/loaders/VRMLLoader.js"));
  // Paths containing .. must be refused even when they resolve back inside build/.
  for (const char* other : {"../three/build/three.module.js", "build/../build/three.core.js",
                            "package.json", "LICENSE", "build/three.cjs", ""}) {
    EXPECT_FALSE(ThreeModuleFile(other)) << other;
  }
}

}  // namespace
}  // namespace cg::web
