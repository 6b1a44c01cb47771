// libtiff's one error path: every file opened here has its own handlers, so the first error
// libtiff reports for it is kept with the file and warnings (the unknown tags of georeferenced
// files, for example) are dropped; the process-wide handlers stay silent.
#pragma once

#include <tiffio.h>

#include <memory>
#include <string>

namespace cg {

class TiffFile {
 public:
  // Opens `path` with libtiff in `mode` ("r", "w", "wl"...); null with the reason when libtiff
  // cannot. A corrupt header asking for a huge allocation fails instead of exhausting memory.
  static std::unique_ptr<TiffFile> Open(const std::string& path, const char* mode,
                                        std::string& error);
  ~TiffFile();
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;

  TIFF* get() const { return tiff_; }
  // Closes the file now (a written file is flushed); afterwards get() is null.
  void Close();
  // libtiff's first error message for this file ("module: text"), empty when there was none.
  const std::string& FirstError() const { return first_error_; }

 private:
  TiffFile() = default;
  static int OnError(TIFF*, void* user_data, const char* module, const char* fmt, va_list args);

  TIFF* tiff_ = nullptr;
  std::string first_error_;
};

}  // namespace cg
