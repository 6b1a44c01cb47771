/*
 * Builds plain-text replies and sends open files, whole or in part. SendFile lets AnswerRange
 * interpret the Range header, then sets status and headers to match and registers a callback that
 * reads the file piece by piece while the reply goes out. The reading thus happens after SendFile
 * has returned, which is why the callback shares ownership of the descriptor.
 */
#include "web/replies.h"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace cg::web {

namespace {

constexpr std::size_t kFileChunk = 64 * 1024;

// Digits only, to the very end: "12x", "+5", an empty text and a number too large for 64 bits all
// give nothing.
std::optional<std::uint64_t> ParseCount(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void SetText(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

RangeAnswer AnswerRange(std::string_view header, std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return {};
  std::string_view range = header.substr(kUnit.size());
  while (!range.empty() && range.front() == ' ') range.remove_prefix(1);
  while (!range.empty() && range.back() == ' ') range.remove_suffix(1);
  const std::size_t dash = range.find('-');
  if (range.find(',') != std::string_view::npos || dash == std::string_view::npos) return {};
  const std::string_view from = range.substr(0, dash);
  const std::string_view to = range.substr(dash + 1);
  const RangeAnswer unsatisfiable{.kind = RangeAnswer::Kind::kUnsatisfiable};
  if (from.empty()) {  // the last n bytes
    const std::optional<std::uint64_t> n = ParseCount(to);
    if (!n) return {};
    // Testing for size 0 here also keeps `size - 1` below from wrapping around.
    if (*n == 0 || size == 0) return unsatisfiable;
    // Of 1000 bytes, "bytes=-200" gives 800 to 999, and "bytes=-5000" is cut to the whole file, 0
    // to 999.
    return {.kind = RangeAnswer::Kind::kPart, .first = size - std::min(*n, size), .last = size - 1};
  }
  const std::optional<std::uint64_t> first = ParseCount(from);
  // An open end, as in "900-", becomes the largest number and is cut to the last byte below.
  const std::optional<std::uint64_t> last =
      to.empty() ? std::optional<std::uint64_t>(std::numeric_limits<std::uint64_t>::max())
                 : ParseCount(to);
  // Comes before the size test, so a reversed range such as "1005-1000" gets the whole file, not a
  // refusal.
  if (!first || !last || *last < *first) return {};
  // With size 0 every start ends here, so `size - 1` cannot wrap. Of 1000 bytes, "900-5000" gives
  // 900 to 999 and "1000-" is refused.
  if (*first >= size) return unsatisfiable;
  return {.kind = RangeAnswer::Kind::kPart, .first = *first, .last = std::min(*last, size - 1)};
}

void SendFile(httplib::Response& res, UniqueFd file, std::uint64_t size, std::string_view file_name,
              const ContentType& type, std::string_view range_header) {
  if (type.download) res.set_header("Content-Disposition", AttachmentHeader(file_name));
  res.set_header("Accept-Ranges", "bytes");
  const RangeAnswer range = AnswerRange(range_header, size);
  if (range.kind == RangeAnswer::Kind::kUnsatisfiable) {
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return SetText(res, 416, "The requested range is not within the file.");
  }
  std::uint64_t first = 0;
  std::uint64_t length = size;
  if (range.kind == RangeAnswer::Kind::kPart) {
    first = range.first;
    // Both ends are included: 800 to 999 is 200 bytes.
    length = range.last - range.first + 1;
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                        std::to_string(range.last) + "/" + std::to_string(size));
  }
  // Only an empty file sent whole gets here, as a part has at least one byte.
  if (length == 0) {
    res.set_content("", type.mime);
    return;
  }
  // The provider is copied by the library; the descriptor is shared by its copies.
  auto fd = std::make_shared<UniqueFd>(std::move(file));
  res.set_content_provider(
      static_cast<std::size_t>(length), type.mime,
      [fd, first](std::size_t offset, std::size_t count, httplib::DataSink& sink) {
        // At most 64 KiB are held per call; the library calls again with a larger offset until the
        // length is sent.
        std::string buffer(std::min(count, kFileChunk), '\0');
        ssize_t got = -1;
        do {
          // `offset` counts from the start of the reply, so `first` is added: a part from 800 on
          // reads at 800 first. A signal before any data arrives only repeats the read.
          got = pread(fd->Get(), buffer.data(), buffer.size(), static_cast<off_t>(first + offset));
        } while (got < 0 && errno == EINTR);
        // A file cut shorter while it is sent ends the reply early.
        if (got <= 0) return false;
        return sink.write(buffer.data(), static_cast<std::size_t>(got));
      });
}

}  // namespace cg::web
