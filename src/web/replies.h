// The server's answers that are more than a line: plain-text replies, and files sent from an
// open descriptor with single byte ranges.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/beneath_open.h"
#include "web/file_access.h"

namespace httplib {
struct Response;
}

namespace cg::web {

// A plain-text answer (a line ending added).
void SetText(httplib::Response& res, int status, std::string_view text);

// What a Range header asks of a file of `size` bytes. Only single byte ranges are answered as
// ranges; several ranges get the whole file (which the standard allows), as does a header in
// another unit or one that is not a range at all.
struct RangeAnswer {
  enum class Kind { kWhole, kPart, kUnsatisfiable } kind = Kind::kWhole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};
RangeAnswer AnswerRange(std::string_view header, std::uint64_t size);

// Sends `size` bytes of the open file (or the range asked for) as `file_name` of that type,
// read from the descriptor, never again by name.
void SendFile(httplib::Response& res, UniqueFd file, std::uint64_t size, std::string_view file_name,
              const ContentType& type, std::string_view range_header);

}  // namespace cg::web
