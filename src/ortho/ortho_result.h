// What an Ortho step leaves for the VRML step of the same log: where its picture lies on the
// ground (its georeference and working frame), which of its rows hold imagery, the elevation
// raster it draped the scan lines over, and the stop request. The processing control keeps the
// ortho object behind this interface (its KeptOrtho) from the Ortho step until the VRML step has
// used it; tests may implement it to drive the VRML step without running an ortho.
//
// Row numbers are rows of the ortho's working grid in its final placement (the frame ImgBil()
// describes): row r of that frame is picture row r - VrmlTopRow() of the ortho TIFF, whose
// imagery starts at picture column 33 (grid column c is picture column c + 33). Rows grow
// against the direction of flight: the end of the flight has the smallest rows.
#pragma once

#include <cstdint>
#include <string>

#include "bil/bil.h"
#include "bil/elevation.h"
#include "geo/projection.h"
#include "platform/progress_bar.h"

namespace cg {

class OrthoResult {
 public:
  virtual ~OrthoResult() = default;

  // Asks the orthorectification to stop at its next checkpoint; a VRML step that finds the
  // request set makes nothing.
  virtual void RequestAbort() = 0;
  virtual bool AbortRequested() const = 0;

  // Full path of the finished ortho TIFF ("<output>/<title>_ortho.tif"); empty when the step
  // made none (no elevation data, no lines, stopped, or a file that could not be written).
  virtual const std::string& ProductPath() const = 0;

  // The Transverse Mercator grid the ortho lies in (the central meridian of its log's average
  // longitude, the ellipsoid of its first line) and, once the TIFF is made, its picture's
  // transform as the file records it.
  virtual const Georeference& Georef() const = 0;

  // The working grid's frame in its final placement: 1600 x 1600 cells of ImgBil().pix_siz_x
  // metres, rotated by -track degrees, in the grid of Georef(). world_2_pix/pix_2_world
  // convert between grid easting/northing and (column, row) of this frame; rows may lie
  // outside 0..1599.
  virtual const BilHeader& ImgBil() const = 0;

  // Grid row of the TIFF's first (top) picture line: ImageryTopRow() minus the height of the
  // end band above the imagery.
  virtual int VrmlTopRow() const = 0;
  // ImageryEndRow() plus the height of the start band below the imagery: about the grid row
  // of the picture's bottom line.
  virtual int VrmlEndRow() const = 0;
  // Grid row of the first imagery line under the end band: the foremost row emitted.
  virtual int ImageryTopRow() const = 0;
  // One past the rearmost grid row that the log's first line reached.
  virtual int ImageryEndRow() const = 0;

  // The lowest terrain elevation the ortho met (metres above mean sea level): the lowest
  // non-zero value of the elevation raster, lowered by every ground point found lower.
  virtual double LowestElevation() const = 0;

  // The elevation raster the ortho was made on (signed 16-bit metres, geographic degrees);
  // empty when none was loaded or it was released. Valid until ReleaseElevation.
  virtual ElevationRaster Elevation() const = 0;
  // Unmaps the elevation raster: the VRML step is done with it.
  virtual void ReleaseElevation() = 0;

  // The ortho's status-bar progress bar, for the VRML step to show its own phases in.
  virtual CProgressBar& Progress() = 0;
};

}  // namespace cg
