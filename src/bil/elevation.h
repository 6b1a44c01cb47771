// NED elevation access: an elevation raster (ESRI BIL, signed 16-bit) is memory-mapped and its
// pixels are read in place through the BIL library. The process keeps two mapping slots; the
// read slot holds the last elevation file loaded until it is released or replaced, and the
// header copy and data address handed out are valid only for that time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bil/bil.h"
#include "platform/mem_map_file.h"
#include "platform/message_sink.h"

namespace cg {

// The mapping slots of the BIL library. The program uses the process-wide instance; tests may
// make their own.
class BilMapSlots {
 public:
  static BilMapSlots& Process();

  CMemMapFile& ReadSlot() { return read_slot_; }
  CMemMapFile& WriteSlot() { return write_slot_; }  // writing mode is not used by this system

 private:
  CMemMapFile read_slot_;
  CMemMapFile write_slot_;
};

inline constexpr int kBilMapRead = 0;
inline constexpr int kBilMapWrite = 1;

// Maps directory + name (extension removed if present) + extension in the read slot (mode
// kBilMapRead; writing is not supported) and sets `data` to the first pixel (the map plus
// skip_bytes). Any earlier map of the slot is released first, so its data address becomes
// invalid. Fails when the file is missing, empty, 4 GB or larger, shorter than the header's
// file_bytes, or the header's sizes are inconsistent.
bool mmap_bil(std::string_view directory, std::string_view name, std::string_view extension,
              int mode, const BilHeader& hdr, const std::uint8_t*& data,
              BilMapSlots& slots = BilMapSlots::Process(), MessageSink* messages = nullptr);
// Unmaps the read slot; data addresses from it become invalid.
void release_mmap_bil(BilMapSlots& slots = BilMapSlots::Process(), MessageSink* messages = nullptr);

// Loads the elevation raster `path` (with or without ".bil"): its ".hdr" header and the mapped
// ".bil" data. On success sets both outputs; on failure leaves them as they were. A missing or
// invalid header fails silently (findings go to `findings` when given); a data file that
// cannot be mapped shows "Error memory mapping bil file (ReadElevation)." on `messages`.
void ReadElevation(BilHeader& hdr, const std::uint8_t*& data, std::string_view path,
                   MessageSink& messages, MessageSink* findings = nullptr,
                   BilMapSlots& slots = BilMapSlots::Process());

// Scans band 0 of the whole raster and returns trunc(sum / total_pix), elevations in metres.
// min_elev gets the lowest non-zero elevation (zero marks cells without data; 32000 when there
// is none), max_elev the highest (starting from -32000). A raster without pixels (or without
// data) shows "The BIL appears to be empty." and returns 0 with min and max unchanged.
int AverageElevation(const BilHeader& hdr, const std::uint8_t* data, std::int16_t& min_elev,
                     std::int16_t& max_elev, MessageSink& messages);

}  // namespace cg
