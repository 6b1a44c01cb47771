/*
 * Builds KMZ files with minizip on top of an AtomicFile. Both writer functions go through
 * KmzArchive: the constructor opens a zip at the temporary path, Add appends entries, and Commit
 * closes the zip and then renames it into place. The first failure is remembered in `ok_`, so the
 * writers can ignore what Add returns and let Commit report the outcome.
 */
#include "export/kmz_writer.h"

#include <minizip/zip.h>

#include <cstdio>
#include <ctime>

#include "export/gdal_session.h"
#include "util/markup_text.h"

namespace cg {
namespace {

// Used both for the link in the KML and for the zip entry's name; the two must match for the image
// to be found.
constexpr char kImageName[] = "overlay.png";

// Adds one file to an open zip, dated with the time it is made (local time, as zip dates
// are); false on failure.
bool AddToZip(zipFile zip, const KmzEntry& entry) {
  zip_fileinfo info{};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Zip dates want the full year, while `tm` counts years from 1900; months are counted from 0 in
  // both.
  info.tmz_date = {.tm_sec = static_cast<uInt>(local.tm_sec),
                   .tm_min = static_cast<uInt>(local.tm_min),
                   .tm_hour = static_cast<uInt>(local.tm_hour),
                   .tm_mday = static_cast<uInt>(local.tm_mday),
                   .tm_mon = static_cast<uInt>(local.tm_mon),
                   .tm_year = static_cast<uInt>(local.tm_year + 1900)};
  bool ok = zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                entry.compress ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION) == ZIP_OK;
  ok = ok && zipWriteInFileInZip(zip, entry.bytes.data(),
                                 static_cast<unsigned>(entry.bytes.size())) == ZIP_OK;
  // The close comes first in the condition so that it runs even after a failed write, leaving the
  // archive without an open entry.
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

}  // namespace

std::string KmlDegrees(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9f", v);
  return text;
}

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
      KmlDegrees(o.box.north) + "</north>\n        <south>" + KmlDegrees(o.box.south) +
      "</south>\n        <east>" + KmlDegrees(o.box.east) + "</east>\n        <west>" +
      KmlDegrees(o.box.west) +
      "</west>\n"
      "      </LatLonBox>\n"
      "    </GroundOverlay>\n"
      "  </Document>\n"
      "</kml>\n";
  return kml;
}

bool WriteKmz(const std::string& path, const GroundOverlay& overlay, std::string& error) {
  KmzArchive archive(path);
  // The entry only views the KML text, a temporary that lives until this statement ends. That is
  // enough because Add writes the bytes before it returns.
  archive.Add(KmzEntry{"doc.kml", OverlayKml(overlay)});
  const std::string_view png(reinterpret_cast<const char*>(overlay.png.data()), overlay.png.size());
  archive.Add(KmzEntry{kImageName, png, false});
  return archive.Commit(error);
}

bool WriteKmzEntries(const std::string& path, std::span<const KmzEntry> entries,
                     std::string& error) {
  KmzArchive archive(path);
  for (const KmzEntry& entry : entries) archive.Add(entry);
  return archive.Commit(error);
}

KmzArchive::KmzArchive(const std::string& path) : file_(path) {
  if (!file_.ok()) return;
  zip_ = zipOpen64(file_.TempPath().c_str(), APPEND_STATUS_CREATE);
  ok_ = zip_ != nullptr;
}

KmzArchive::~KmzArchive() {
  if (zip_ != nullptr) zipClose(static_cast<zipFile>(zip_), nullptr);
}

bool KmzArchive::Add(const KmzEntry& entry) {
  // Once `ok_` is false nothing more is written, which also keeps a zip that was not opened (null)
  // from reaching AddToZip.
  ok_ = ok_ && AddToZip(static_cast<zipFile>(zip_), entry);
  return ok_;
}

bool KmzArchive::Commit(std::string& error) {
  if (!file_.ok()) {
    error = file_.error();
    return false;
  }
  // zipClose writes the zip's central directory, so it must succeed before the rename. Clearing
  // `zip_` afterwards keeps the destructor from closing it again.
  const bool closed = zip_ != nullptr && zipClose(static_cast<zipFile>(zip_), nullptr) == ZIP_OK;
  zip_ = nullptr;
  if (!ok_ || !closed) {
    error = "zip error";
    file_.Abandon();
    return false;
  }
  if (!file_.Commit()) {
    error = file_.error();
    return false;
  }
  return true;
}

}  // namespace cg
