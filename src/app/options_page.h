// The options page: the whole user interface as one HTML text, in its idle form (choose
// products) and its running form (watch a run, stop it).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/log_job.h"
#include "app/products.h"
#include "app/settings.h"

namespace cg {

struct OptionsPageInput {
  std::string_view input_dir;   // ends with '/'
  std::string_view output_dir;  // ends with '/'
  bool busy = false;            // a run is in progress: the running form
  std::span<const LogJob> jobs;
  std::string_view version;  // "v2.9"
  // The mission's time zone as set ([Mission] TimeZone; empty: the machine's), and the
  // machine's zone, shown when none is set.
  std::string_view time_zone = {};
  std::string_view machine_time_zone = {};
  // The files the makers write beside the products: an ortho found without one of them is
  // offered again, to make what it lacks.
  ExtraFiles extra_files = {};
  // How the products are made and the incident they are for, shown (and posted) as fields
  // below the time zone; none: those fields are left out.
  const ProductSettings* settings = nullptr;
};

// The page text. The directories and log titles are HTML-escaped where they are inserted.
// Datum and projection always show WGS-84 and TM chosen (the other choices are not offered).
// Below them the mission's time zone can be typed ("TimeZone", an IANA name), then the product
// settings ("IncidentName", "IncidentNumber", "Interpreter", "Geometry", "Gis", "Heat", "Crs",
// "Paper", with "Settings" telling that the form held them). A group whose mosaic exists offers
// "Make incident package" (a button posting "P<row>=on" for its first row) beside the links to
// its package's files.
std::string GenerateOptionsPage(const OptionsPageInput& input);

}  // namespace cg
