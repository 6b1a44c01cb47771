// JPEG files written through libjpeg-turbo: whole images, or a picture streamed row by row.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "imageio/image.h"

namespace cg {

// JPEG limits of the encoder: sides of at most 65,500 pixels.
inline constexpr int kMaxJpegSide = 65500;

// Saves an image as a baseline JPEG of the given quality (1..100); an 8-bit image is expanded
// through its palette. On failure the partial file is removed.
bool SaveJpeg(const Image& image, const std::string& path, int quality, std::string& error);

// A JPEG written one row at a time (top row first), so a picture never needs to be held in
// memory. The file is complete once Finish succeeds; a writer dropped earlier, or one whose
// write failed, removes its partial file.
class JpegStreamWriter final : public ImageRowWriter {
 public:
  // Opens `path` for a width x height 24-bit picture; null with the reason when a side is not
  // in 1..kMaxJpegSide, the quality is not in 1..100 or the file cannot be created.
  static std::unique_ptr<JpegStreamWriter> Open(const std::string& path, int width, int height,
                                                int quality, std::string& error);
  ~JpegStreamWriter() override;
  JpegStreamWriter(const JpegStreamWriter&) = delete;
  JpegStreamWriter& operator=(const JpegStreamWriter&) = delete;

  bool WriteRow(std::span<const std::uint8_t> rgb, std::string& error) override;
  // False unless exactly `height` rows were written and the file closed cleanly.
  bool Finish(std::string& error) override;

  int RowsWritten() const;

 private:
  struct Impl;
  explicit JpegStreamWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace cg
