// An ortho result for tests of what consumes one (the processing control, the VRML step):
// plain values to set, no ortho behind them.
#pragma once

#include <string>

#include "bil/bil.h"
#include "ortho/ortho_result.h"
#include "platform/message_pump.h"
#include "platform/progress_bar.h"

namespace cg::test {

class StubOrthoResult : public OrthoResult {
 public:
  void RequestAbort() override { abort_requested = true; }
  bool AbortRequested() const override { return abort_requested; }
  const std::string& ProductPath() const override { return product_path; }
  const Georeference& Georef() const override { return georef; }
  const BilHeader& ImgBil() const override { return img_bil; }
  int VrmlTopRow() const override { return vrml_top_row; }
  int VrmlEndRow() const override { return vrml_end_row; }
  int ImageryTopRow() const override { return imagery_top_row; }
  int ImageryEndRow() const override { return imagery_end_row; }
  double LowestElevation() const override { return lowest_elevation; }
  ElevationRaster Elevation() const override { return elevation; }
  void ReleaseElevation() override { elevation = {}; }
  CProgressBar& Progress() override { return progress; }

  bool abort_requested = false;
  std::string product_path;
  Georeference georef;
  BilHeader img_bil;
  int vrml_top_row = 0;
  int vrml_end_row = 0;
  int imagery_top_row = 0;
  int imagery_end_row = 0;
  double lowest_elevation = 0.0;
  ElevationRaster elevation;
  NullMessagePump pump;
  CProgressBar progress{nullptr, pump};
};

}  // namespace cg::test
