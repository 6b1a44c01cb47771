#include "export/kmz_writer.h"

#include <minizip/zip.h>

#include <cstdio>
#include <ctime>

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

// Adds one file to an open zip, dated with the time it is made (local time, as zip dates
// are); false on failure.
bool AddToZip(zipFile zip, const char* name, const void* bytes, std::size_t size, bool compress) {
  zip_fileinfo info{};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  info.tmz_date = {.tm_sec = static_cast<uInt>(local.tm_sec),
                   .tm_min = static_cast<uInt>(local.tm_min),
                   .tm_hour = static_cast<uInt>(local.tm_hour),
                   .tm_mday = static_cast<uInt>(local.tm_mday),
                   .tm_mon = static_cast<uInt>(local.tm_mon),
                   .tm_year = static_cast<uInt>(local.tm_year + 1900)};
  bool ok = zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr,
                                compress ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION) == ZIP_OK;
  ok = ok && zipWriteInFileInZip(zip, bytes, static_cast<unsigned>(size)) == ZIP_OK;
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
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
  zipFile zip = zipOpen64(file.TempPath().c_str(), APPEND_STATUS_CREATE);
  bool ok = zip != nullptr;
  // The KML comes first: readers take the first .kml entry as the document.
  ok = ok && AddToZip(zip, "doc.kml", kml.data(), kml.size(), true);
  // PNG data is compressed already.
  ok = ok && AddToZip(zip, kImageName, overlay.png.data(), overlay.png.size(), false);
  if (zip != nullptr) ok = zipClose(zip, nullptr) == ZIP_OK && ok;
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
