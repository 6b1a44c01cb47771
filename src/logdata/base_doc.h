// CCindralBaseDoc: the document shared by the product makers, one per processing control.
#pragma once

#include <string>

#include "util/version.h"

namespace cg {

class CCindralBaseDoc {
 public:
  // Set only by the Clean maker when it starts.
  void SetLogPath(std::string path) { log_path_ = std::move(path); }
  void SetOutputDir(std::string dir) { output_dir_ = std::move(dir); }
  const std::string& LogPath() const { return log_path_; }
  const std::string& OutputDir() const { return output_dir_; }

  static std::string VersionText() { return std::string(kVersionText); }
  static double GroundElevation() { return 0.0; }
  static int Heading() { return 0; }
  static std::string MissionName() { return {}; }
  static std::string TechnicianName() { return {}; }
  static std::string LogoLabel() { return {}; }
  static std::string DataFolderName() { return "/CindralData"; }
  static bool OutputEnabled() { return true; }

  // Output directory + the log's file title cut before its last underscore.
  std::string OutputBase() const;
  // The integer after the last underscore of the log's file title (0 when there is none).
  int RunNumber() const;

  void Abort() { abort_ = true; }
  void ClearAbort() { abort_ = false; }
  bool AbortRequested() const { return abort_; }

 private:
  std::string log_path_;
  std::string output_dir_;
  bool abort_ = false;
};

}  // namespace cg
