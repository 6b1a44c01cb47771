// KMZ ground overlays for Google Earth and map apps on phones: one KML document with one
// GroundOverlay of one PNG image, zipped as the KMZ format wants it (the KML first).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  const char* name;
  std::string_view bytes;
  bool compress = true;  // false for data compressed already (PNG images)
};
// Writes a KMZ of `entries` at `path`, as WriteKmz does; the KML document comes first, since
// readers take the first .kml entry as the document.
bool WriteKmzEntries(const std::string& path, std::span<const KmzEntry> entries,
                     std::string& error);

}  // namespace cg
