// The VRML world of a 10,000-line ortho: the ortho TIFF read back, cut into JPEG tiles, every
// terrain patch sampled from a mapped elevation raster, and the scene written. Lines per second
// are reported as items per second.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bil/bil.h"
#include "bil/elevation.h"
#include "geo/projection.h"
#include "imageio/tiff.h"
#include "platform/message_pump.h"
#include "platform/message_sink.h"
#include "platform/progress_bar.h"
#include "vrml/scene_writer.h"

namespace cg {
namespace {

// Builds a synthetic ortho TIFF and elevation raster in a temporary directory, then times turning
// them into a VRML world. The inputs and the ortho's frame are prepared once, outside the timing.
// Each timed pass loads the TIFF again and gives a new VrmlSceneWriter its folder, frame, row
// ranges and elevation before tiling the image and writing the scene. The passes reuse one
// directory.
constexpr int kLines = 10000;
constexpr int kBandRows = 729;  // the ortho's start and end bands
constexpr int kTiffRows = kLines + kBandRows;
constexpr int kTiffColumns = 1728;

class BenchDir {
 public:
  BenchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "cg-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  ~BenchDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which matters in a
    // destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// An ortho-like grey TIFF: imagery texture between black margins.
bool WriteOrthoTiff(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kTiffColumns);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kTiffRows);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
  // The row is reused and only columns 33 to 1632 are rewritten, so the 33 cells on the left and
  // 95 on the right stay 0.
  std::vector<std::uint8_t> row(kTiffColumns, 0);
  bool ok = true;
  for (int y = 0; y < kTiffRows && ok; ++y) {
    for (int x = 33; x < 1633; ++x) {
      row[x] = static_cast<std::uint8_t>(100 + 60 * std::sin(x * 0.02) * std::cos(y * 0.013));
    }
    // TIFFWriteScanline returns 1 on success; anything else ends the loop, and the file is still
    // closed below.
    ok = TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
  }
  TIFFClose(tiff);
  return ok;
}

// Hills on a 0.001-degree grid around 45.1 N 120 W, as a NED extract (.hdr, .bil, .blw).
bool WriteNed(const std::string& base) {
  const int columns = 1600, rows = 1100;
  std::ofstream(base + ".hdr") << "BYTEORDER I\nLAYOUT BIL\nNROWS " << rows << "\nNCOLS " << columns
                               << "\nNBANDS 1\nNBITS 16\n";
  // World file order: x step, two rotation terms, y step, then the centre of the upper left cell.
  // With 1600 columns and 1100 rows the cells run from 120.8 W to about 119.2 W and from 45.7 N
  // down to about 44.6 N.
  std::ofstream(base + ".blw") << "0.001\n0\n0\n-0.001\n-120.8\n45.7\n";
  std::ofstream bil(base + ".bil", std::ios::binary);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const auto h =
          static_cast<std::int16_t>(900 + 300 * std::sin(c * 0.011) * std::sin(r * 0.017));
      bil.put(static_cast<char>(h & 0xFF)).put(static_cast<char>((h >> 8) & 0xFF));
    }
  }
  return static_cast<bool>(bil);
}

void BM_VrmlWorld10000Lines(benchmark::State& state) {
  BenchDir dir;
  const std::string tiff = dir.path() + "/030722_2104_Bench_1_ortho.tif";
  NullMessageSink quiet;
  if (dir.path().empty() || !WriteOrthoTiff(tiff) || !WriteNed(dir.path() + "/ned")) {
    state.SkipWithError("cannot write the benchmark files");
    return;
  }
  // The writers are handed this object's data, so it must outlive the loop. Declared after dir, it
  // is destroyed before the directory is removed.
  const std::unique_ptr<MappedElevation> ned = ReadElevation(dir.path() + "/ned", quiet);
  if (ned == nullptr) {
    state.SkipWithError("cannot map the elevation raster");
    return;
  }
  const Georeference grid = Georeference::AboutMeridian(-120, kDatumGrs80);
  // The ortho frame: 5 m cells along a track of 37 degrees.
  BilHeader img_bil;
  zero_hdr(img_bil);
  set_hdr_dims(1600, 1600, 1, kBilInt8, img_bil);
  BilGeoref georef;
  georef.pix_siz_x = georef.pix_siz_y = 5.0;
  georef.reg_x = 490000.0;
  georef.reg_y = 5020000.0;
  // The track angle is stored with its sign turned.
  georef.rotation = -37.0;
  georef.coord_type = 2;
  set_hdr_georef(georef, img_bil);

  StderrMessageSink messages;
  NullMessagePump pump;
  for (auto _ : state) {
    CProgressBar progress(nullptr, pump);
    std::string error;
    // Loading inside the loop makes the read-back part of the measured time.
    const std::optional<Image> image = LoadTiff(tiff, error);
    if (!image) {
      state.SkipWithError("cannot read the ortho TIFF back");
      return;
    }
    VrmlSceneWriter writer(messages, dir.path(), grid);
    writer.PrepareVrmlFolder(tiff, false);
    writer.SetImageryRaster(img_bil);
    // The ranges come to -600 to 10129 for the whole TIFF and 9 to 10009 for the imagery: 609 rows
    // are cut from one end and 120 from the other, together kBandRows, which leaves kLines rows.
    writer.SetRowRanges(-600, kTiffRows - 600, -600 + 609, kTiffRows - 600 - 120);
    writer.SetElevationSource(ned->Data(), ned->Header(), 600.0);
    writer.TileImage(*image, progress);
    if (!writer.WriteScene()) state.SkipWithError("the world was not written");
  }
  // Only imagery lines count as items, not the 729 band rows.
  state.SetItemsProcessed(state.iterations() * kLines);
}
// CPU time covers the whole process, worker threads included, while the rate is based on
// wall-clock time.
BENCHMARK(BM_VrmlWorld10000Lines)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
}  // namespace cg
