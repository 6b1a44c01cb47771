// NED elevation access: an elevation raster (ESRI BIL, signed 16-bit) is memory-mapped and its
// pixels are read in place through the BIL library. Each mapped raster has an owner
// (MappedElevation) that releases the map when it is destroyed, so that two products can hold
// rasters at once and no data address outlives its map.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bil/bil.h"
#include "platform/mem_map_file.h"
#include "platform/message_sink.h"

namespace cg {

inline constexpr int kBilMapRead = 0;
inline constexpr int kBilMapWrite = 1;

// Maps directory + name (extension removed if present) + extension into `map` (mode
// kBilMapRead; writing is not supported) and returns the address of the first pixel (the map
// plus skip_bytes), valid while `map` keeps the file mapped. Any earlier map of `map` is
// released first. Null when the file is missing, empty, 4 GB or larger, shorter than the
// header's file_bytes, or the header's sizes are inconsistent.
const std::uint8_t* mmap_bil(std::string_view directory, std::string_view name,
                             std::string_view extension, int mode, const BilHeader& hdr,
                             CMemMapFile& map, MessageSink* messages = nullptr);

// An elevation raster as its readers see it: the header and the address of its first pixel
// (signed 16-bit metres on a geographic grid); null members: no raster (every lookup fails).
struct ElevationRaster {
  const BilHeader* header = nullptr;
  const std::uint8_t* data = nullptr;
};

// An elevation raster mapped into memory: its header and the address of its first pixel, both
// valid for the object's life; its destruction unmaps the file.
class MappedElevation {
 public:
  const BilHeader& Header() const { return header_; }
  const std::uint8_t* Data() const { return data_; }
  ElevationRaster Raster() const { return {&header_, data_}; }

 private:
  friend std::unique_ptr<MappedElevation> ReadElevation(std::string_view, MessageSink&,
                                                        MessageSink*);
  BilHeader header_;
  CMemMapFile map_;
  const std::uint8_t* data_ = nullptr;
};

// The earth's range of elevations, metres: values beyond it are no elevation.
inline constexpr double kLowestElevationM = -11000.0;
inline constexpr double kHighestElevationM = 9000.0;

// Empty when the raster's georeference can place it on the earth (geographic degrees);
// otherwise what is wrong with it.
std::string ElevationGeoreferenceProblem(const BilHeader& hdr);

// Loads the elevation raster `path` (with or without ".bil"): its ".hdr" header and the mapped
// ".bil" data. Null on failure: a missing or invalid header fails silently (findings go to
// `findings` when given); a data file that cannot be mapped shows "Error memory mapping bil
// file (ReadElevation)." on `messages`. A file of the raster that is a named pipe, device or
// folder, or a georeference that places the raster off the earth, is refused with a message
// naming it. Elevations that are not finite or beyond the earth's range are counted (and
// reported) and left out of every sample, as the header's NODATA value is.
std::unique_ptr<MappedElevation> ReadElevation(std::string_view path, MessageSink& messages,
                                               MessageSink* findings = nullptr);

// Scans band 0 of the whole raster and returns trunc(sum / total_pix), elevations in metres.
// min_elev gets the lowest non-zero elevation (zero marks cells without data; 32000 when there
// is none), max_elev the highest (starting from -32000). A raster without pixels (or without
// data) shows "The BIL appears to be empty." and returns 0 with min and max unchanged.
int AverageElevation(const BilHeader& hdr, const std::uint8_t* data, std::int16_t& min_elev,
                     std::int16_t& max_elev, MessageSink& messages);

}  // namespace cg
