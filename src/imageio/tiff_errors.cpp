/*
 * Opens TIFF files with handlers set per file through libtiff's open options. Open passes the new
 * TiffFile as the error handler's user data, so OnError can record the reason even when the open
 * itself fails.
 */
#include "imageio/tiff_errors.h"

#include <cstdarg>
#include <cstdio>

namespace cg {
namespace {

// The largest single allocation libtiff may make for one file.
constexpr tmsize_t kTiffMaxSingleAlloc = tmsize_t{256} << 20;

int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

int TiffFile::OnError(TIFF*, void* user_data, const char* module, const char* fmt, va_list args) {
  auto* file = static_cast<TiffFile*>(user_data);
  // Later errors leave the first message in place; text beyond 511 characters is cut.
  if (file != nullptr && file->first_error_.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    file->first_error_ = text;
    if (module != nullptr && *module != '\0') {
      file->first_error_ = std::string(module) + ": " + file->first_error_;
    }
  }
  return 1;  // handled: the process-wide handlers stay silent
}

std::unique_ptr<TiffFile> TiffFile::Open(const std::string& path, const char* mode,
                                         std::string& error) {
  std::unique_ptr<TiffFile> file(new TiffFile());
  const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) {
    error = "out of memory";
    return nullptr;
  }
  // libtiff keeps this raw pointer while the file is open; the object stays at its heap address
  // when the unique_ptr is returned.
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, file.get());
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), DropWarning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kTiffMaxSingleAlloc);
  file->tiff_ = TIFFOpenExt(path.c_str(), mode, options.get());
  if (file->tiff_ == nullptr) {
    error = file->first_error_;
    return nullptr;
  }
  return file;
}

TiffFile::~TiffFile() { Close(); }

void TiffFile::Close() {
  if (tiff_ != nullptr) TIFFClose(tiff_);
  // Nulling the handle lets the destructor follow an explicit Close without closing twice.
  tiff_ = nullptr;
}

}  // namespace cg
