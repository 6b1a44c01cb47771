#include "export/kmz_writer.h"

#include <cpl_conv.h>
#include <cpl_string.h>

#include <cstdio>

#include "export/gdal_session.h"
#include "util/atomic_file.h"
#include "util/markup_text.h"

namespace cg {
namespace {

constexpr char kImageName[] = "overlay.png";

std::string Degrees(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9f", v);
  return text;
}

// Adds one file to an open zip; false on failure.
bool AddToZip(void* zip, const char* name, const void* bytes, std::size_t size, bool compress) {
  char** options = CSLSetNameValue(nullptr, "COMPRESSED", compress ? "YES" : "NO");
  bool ok = CPLCreateFileInZip(zip, name, options) == CE_None;
  CSLDestroy(options);
  ok = ok && CPLWriteFileInZip(zip, bytes, static_cast<int>(size)) == CE_None;
  return CPLCloseFileInZip(zip) == CE_None && ok;
}

}  // namespace

std::string OverlayKml(const GroundOverlay& o) {
  std::string kml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
      "  <Document>\n"
      "    <name>" +
      XmlText(o.name) +
      "</name>\n"
      "    <GroundOverlay>\n"
      "      <name>" +
      XmlText(o.name) +
      "</name>\n"
      "      <description>" +
      XmlText(o.description) +
      "</description>\n"
      "      <Icon>\n"
      "        <href>" +
      kImageName +
      "</href>\n"
      "      </Icon>\n"
      "      <LatLonBox>\n"
      "        <north>" +
      Degrees(o.box.north) + "</north>\n        <south>" + Degrees(o.box.south) +
      "</south>\n        <east>" + Degrees(o.box.east) + "</east>\n        <west>" +
      Degrees(o.box.west) +
      "</west>\n"
      "      </LatLonBox>\n"
      "    </GroundOverlay>\n"
      "  </Document>\n"
      "</kml>\n";
  return kml;
}

bool WriteKmz(const std::string& path, const GroundOverlay& overlay, std::string& error) {
  EnsureGdalRegistered();
  AtomicFile file(path);
  if (!file.ok()) {
    error = file.error();
    return false;
  }
  GdalErrorTrap trap;
  const std::string kml = OverlayKml(overlay);
  void* zip = CPLCreateZip(file.TempPath().c_str(), nullptr);
  bool ok = zip != nullptr;
  // The KML comes first: readers take the first .kml entry as the document.
  ok = ok && AddToZip(zip, "doc.kml", kml.data(), kml.size(), true);
  // PNG data is compressed already.
  ok = ok && AddToZip(zip, kImageName, overlay.png.data(), overlay.png.size(), false);
  if (zip != nullptr) ok = CPLCloseZip(zip) == CE_None && ok;
  if (!ok || trap.Failed()) {
    error = "cannot write " + path + ": " + trap.Text("zip error");
    file.Abandon();
    return false;
  }
  if (!file.Commit()) {
    error = file.error();
    return false;
  }
  return true;
}

}  // namespace cg
