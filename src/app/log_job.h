// LogJob: one row of the job table, one per log file of the input directory.
#pragma once

#include <string>

namespace cg {

struct LogJob {
  std::string FileName;  // log file name with extension, without directory
  int NumRecords = 0;    // file size / 8560, remainder dropped
  bool HasOrigStrip = false;
  bool HasCleanTif = false;
  bool HasCleanJpg = false;
  bool HasNed = false;
  bool HasOrthoTif = false;
  bool HasColorJpg = false;
  bool HasOrthoWrl = false;
  bool HasMosaicTif = false;
  bool HasMosaicWrl = false;
  bool HasMosaicJpg = false;
  bool WantClean = false;
  bool WantOrtho = false;
  bool WantVrml = false;
  bool WantMosaic = false;
  // -1: no product in progress; 0 Clean, 1 Ortho, 2 VRML, 3 Mosaic: being made or last made.
  int Step = -1;
  // On the first row of a mosaic group, the number of rows in the group; 0 elsewhere.
  int MosaicGroupSize = 0;

  friend bool operator==(const LogJob&, const LogJob&) = default;
};

}  // namespace cg
