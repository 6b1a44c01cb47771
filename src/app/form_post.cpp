/*
 * Decodes a form body into plain text, then finds buttons, boxes and text fields in it by
 * substring search. The functions share no state and work on the text DecodePostData returns. The
 * rest from TakePostedText can stand in for that text in later calls.
 */
#include "app/form_post.h"

#include <string>

namespace cg {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodePostData(std::string_view data) {
  std::string out;
  out.reserve(data.size() + 1);
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Here i is below the size, so the subtraction cannot wrap and both reads below stay in
      // range.
      if (data.size() - i - 1 < 2) {
        out += '?';
        break;
      }
      const int high = HexValue(data[i + 1]);
      const int low = HexValue(data[i + 2]);
      if (high < 0) {
        out += '?';
      } else {
        // "%41" gives 4 * 16 + 1 = 65, while "%4G" gives 4 and still consumes the G.
        out += static_cast<char>(low < 0 ? high : high * 16 + low);
      }
      i += 2;
    } else {
      out += c;
    }
  }
  out += '\n';
  return out;
}

PostAction ClassifyPost(std::string_view decoded) {
  const auto has = [decoded](std::string_view name) {
    return decoded.find(name) != std::string_view::npos;
  };
  if (has("BrowseSrc")) return PostAction::kBrowseInput;
  if (has("BrowseDest")) return PostAction::kBrowseOutput;
  if (has("ReturnFromHelp")) return PostAction::kReturnFromHelp;
  if (has("Help")) return PostAction::kHelp;
  if (has("Stop")) return PostAction::kStop;
  return PostAction::kApplySelections;
}

PostedText TakePostedText(std::string_view decoded, std::string_view name) {
  PostedText posted;
  const std::string key = std::string(name) + "=";
  std::size_t at = decoded.find(key);
  // The field starts the post or follows a '&'.
  while (at != std::string_view::npos && at > 0 && decoded[at - 1] != '&') {
    // For "a=" in "ba=1&a=2" the match at 1 is rejected and the one at 5 taken.
    at = decoded.find(key, at + 1);
  }
  if (at == std::string_view::npos) {
    posted.rest = std::string(decoded);
    return posted;
  }
  const std::size_t from = at + key.size();
  std::size_t end = decoded.find_first_of("&\n", from);
  if (end == std::string_view::npos) end = decoded.size();
  posted.value = std::string(decoded.substr(from, end - from));
  // The field and the '&' after it (or before it, at the end) are left out.
  std::size_t cut_from = at, cut_to = end;
  // From "a=1&b=2\n", taking a leaves "b=2\n" and taking b leaves "a=1\n".
  if (cut_to < decoded.size() && decoded[cut_to] == '&') {
    ++cut_to;
  } else if (cut_from > 0) {
    --cut_from;
  }
  posted.rest = std::string(decoded.substr(0, cut_from)) + std::string(decoded.substr(cut_to));
  return posted;
}

bool PostSelects(std::string_view decoded, char letter, int row) {
  // The "=on" ends the number, so row 1 does not match "C12=on".
  const std::string field = letter + std::to_string(row) + "=on";
  return decoded.find(field) != std::string_view::npos;
}

}  // namespace cg
