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
      if (data.size() - i - 1 < 2) {
        out += '?';
        break;
      }
      const int high = HexValue(data[i + 1]);
      const int low = HexValue(data[i + 2]);
      if (high < 0) {
        out += '?';
      } else {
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

bool PostSelects(std::string_view decoded, char letter, int row) {
  const std::string field = letter + std::to_string(row) + "=on";
  return decoded.find(field) != std::string_view::npos;
}

}  // namespace cg
