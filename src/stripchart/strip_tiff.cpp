#include "stripchart/strip_tiff.h"

#include <ctime>

#include "imageio/image_copy.h"
#include "imageio/jpeg_copy.h"
#include "util/files.h"
#include "util/paths.h"

namespace cg {
namespace {

constexpr char kSoftwareText[] = "CindralDSP Airborne Infrared Fire Detection and Mapping System";
constexpr char kCopyrightOwners[] = "Copyright (c) Cindral Ground developers ";

// A format of strftime's date and time fields on the clocks of a zone.
std::string FormatZoneTime(std::time_t t, const TimeZone& zone, const char* format) {
  const CivilTime civil = zone.ToLocal(t);
  std::tm fields{};
  fields.tm_year = civil.year - 1900;
  fields.tm_mon = civil.month - 1;
  fields.tm_mday = civil.day;
  fields.tm_hour = civil.hour;
  fields.tm_min = civil.minute;
  fields.tm_sec = civil.second;
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, format, &fields);
  return std::string(text, n);
}

}  // namespace

StripFileNames CleanStripFileNames(const std::string& output_dir, std::string_view log_title) {
  StripFileNames names;
  names.tmp = WithTrailingSeparator(output_dir) + std::string(log_title) + "_clean.tmp";
  names.title = FileTitle(names.tmp);
  const std::string dir = DirectoryPart(names.tmp);
  names.tif = dir + kSep + names.title + ".tif";
  names.jpeg_dir = dir + kSep + "jpeg";
  names.jpg = names.jpeg_dir + kSep + names.title + ".jpg";
  return names;
}

bool StripTiffWriter::Open(const std::string& tmp_path) {
  if (LineTiffWriter::Open(tmp_path)) return true;
  messages_.ShowMessage("Unable to open TIFF file for strip chart output:\n" + tmp_path);
  return false;
}

bool StripTiffWriter::Finish(const StripTiffTags& tags) {
  if (!IsOpen()) return false;
  // The DateTime tag has no room for a zone: for a log's start it is the minute its name gives.
  LineTiffTags file_tags{
      .description = tags.description,
      .software = kSoftwareText,
      .date_time = FormatZoneTime(tags.start_time, tags.time_zone, "%Y-%m-%d %H:%M:%S"),
      // The owners' line immediately followed by the year.
      .copyright = kCopyrightOwners + FormatZoneTime(tags.start_time, tags.time_zone, "%Y"),
      .geo = std::nullopt};
  if (tags.geo) {
    file_tags.geo = LineTiffTags::Geo{
        .model_transformation = tags.geo->model_transformation,
        .grid = {.central_meridian = static_cast<double>(tags.geo->central_meridian),
                 .scale = 0.9996013}};
  }
  if (LineTiffWriter::Finish(file_tags)) return true;
  messages_.ShowMessage("Unable to write TIFF file for strip chart output:\n" + Path());
  return false;
}

bool InvertStripFile(const std::string& tmp_path, const std::string& tif_path,
                     std::uint32_t image_end, MessageSink& messages,
                     const std::function<void(std::span<std::uint8_t>)>& top_row) {
  switch (ReverseTiffLines(tmp_path, tif_path, image_end, top_row)) {
    case LineReversal::kDone:
      return true;
    case LineReversal::kCannotRead:
      messages.ShowMessage("Unable to open TMP file for strip chart inversion read.");
      return false;
    case LineReversal::kCannotWrite:
      messages.ShowMessage("Unable to open TIF file for strip chart inversion write.");
      return false;
    case LineReversal::kFailed:
      break;
  }
  // No half-copied picture; the finished temporary file is left to its writer, which deletes it.
  messages.ShowMessage("Unable to write TIF file for strip chart inversion:\n" + tif_path);
  return false;
}

bool WriteStripJpegCopy(const StripFileNames& names, MessageSink& messages) {
  // A copy of an older, shorter run must not stay beside the new picture as if it were its copy.
  RemoveJpegCopies(names.jpg);
  if (!MakeDirectory(names.jpeg_dir)) return false;
  const JpegCopyResult copy = MakeJpegCopy(names.tif, names.jpg, 35);
  if (!copy.notice.empty()) messages.ShowMessage(copy.notice);
  return copy.kind == JpegCopyResult::Kind::kCopy;
}

}  // namespace cg
