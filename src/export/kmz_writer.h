// KMZ ground overlays for Google Earth and map apps on phones: one KML document with one
// GroundOverlay of one PNG image, zipped as the KMZ format wants it (the KML first); and the
// archive itself, for KMZ files of many entries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/atomic_file.h"

namespace cg {

// The geographic box of an overlay image, degrees (north and east positive).
struct LatLonBox {
  double north = 0.0;
  double south = 0.0;
  double east = 0.0;
  double west = 0.0;
};

struct GroundOverlay {
  std::string name;         // shown in the places list
  std::string description;  // plain text, lines separated by '\n'
  LatLonBox box;
  std::vector<std::uint8_t> png;  // the image, north up, covering the box exactly
};

// The KML text of the overlay, its image referenced as "overlay.png". Texts are escaped.
std::string OverlayKml(const GroundOverlay& overlay);

// Writes the KMZ at `path` (under a temporary name renamed into place when complete). False with
// `error` saying why (the caller names the file).
bool WriteKmz(const std::string& path, const GroundOverlay& overlay, std::string& error);

// One file of a KMZ.
struct KmzEntry {
  std::string name;
  std::string_view bytes;
  bool compress = true;  // false for data compressed already (PNG images)
};
// Writes a KMZ of `entries` at `path`, as WriteKmz does; the KML document comes first, since
// readers take the first .kml entry as the document.
bool WriteKmzEntries(const std::string& path, std::span<const KmzEntry> entries,
                     std::string& error);

// A KMZ archive written entry by entry under a temporary name beside `path`, renamed into place
// by Commit(); removed when given up or destroyed uncommitted. Readers take the first .kml entry
// as the document: add it first. Entries are dated with the time they are written.
class KmzArchive {
 public:
  explicit KmzArchive(const std::string& path);
  ~KmzArchive();
  KmzArchive(const KmzArchive&) = delete;
  KmzArchive& operator=(const KmzArchive&) = delete;

  // Adds an entry; false once an entry could not be added.
  bool Add(const KmzEntry& entry);
  // Finishes the archive and renames it into place. False with `error` saying why.
  bool Commit(std::string& error);

 private:
  AtomicFile file_;
  void* zip_ = nullptr;  // minizip's zipFile
  bool ok_ = false;
};

// Degrees as the KML files write them.
std::string KmlDegrees(double degrees);

}  // namespace cg
