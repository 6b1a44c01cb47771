#include "export/kmz_writer.h"

#include <minizip/zip.h>

#include <cstdio>
#include <ctime>

#include "export/gdal_session.h"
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
bool AddToZip(zipFile zip, const KmzEntry& entry) {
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
  bool ok = zipOpenNewFileInZip(zip, entry.name, &info, nullptr, 0, nullptr, 0, nullptr,
                                entry.compress ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION) == ZIP_OK;
  ok = ok && zipWriteInFileInZip(zip, entry.bytes.data(),
                                 static_cast<unsigned>(entry.bytes.size())) == ZIP_OK;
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
  const std::string kml = OverlayKml(overlay);
  const std::string_view png(reinterpret_cast<const char*>(overlay.png.data()), overlay.png.size());
  const KmzEntry entries[] = {{"doc.kml", kml}, {kImageName, png, false}};
  return WriteKmzEntries(path, entries, error);
}

bool WriteKmzEntries(const std::string& path, std::span<const KmzEntry> entries,
                     std::string& error) {
  return WriteThroughGdal(
      path, "zip error",
      [&](const std::string& temp_path) {
        zipFile zip = zipOpen64(temp_path.c_str(), APPEND_STATUS_CREATE);
        if (zip == nullptr) return false;
        bool ok = true;
        for (const KmzEntry& entry : entries) ok = ok && AddToZip(zip, entry);
        return zipClose(zip, nullptr) == ZIP_OK && ok;
      },
      error);
}

}  // namespace cg
