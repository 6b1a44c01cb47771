// Form posts from the pages: decoding the posted data and deciding which action it asks for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cg {

// Decodes form-encoded post data: '+' becomes a space; '%' and the two characters after it
// become the byte their leading hexadecimal digits give (both digits, or only the first when
// the second is not one; '?' when the first is not one), the two characters being consumed
// either way; a '%' with fewer than two characters after it becomes '?' and ends the text.
// Other bytes are copied. A line feed is appended, so empty data decodes to "\n".
std::string DecodePostData(std::string_view data);

enum class PostAction {
  kBrowseInput,     // "BrowseSrc"
  kBrowseOutput,    // "BrowseDest"
  kReturnFromHelp,  // "ReturnFromHelp"
  kHelp,            // "Help"
  kStop,            // "Stop"
  kApplySelections  // none of these: "Create Selected Products"
};

// The action of a decoded post: the first of the names above found anywhere in the text, in
// that order ("ReturnFromHelp" before "Help", which it contains).
PostAction ClassifyPost(std::string_view decoded);

// A text field of a decoded post: its value (up to the next '&' or line feed) when the post
// holds "name=", and the post without the field, so that nothing typed into it can be taken
// for a button or a box.
struct PostedText {
  std::optional<std::string> value;
  std::string rest;
};
PostedText TakePostedText(std::string_view decoded, std::string_view name);

// True when the decoded post ticks the box named `letter` followed by the row number
// ("C12=on" for letter 'C' and row 12).
bool PostSelects(std::string_view decoded, char letter, int row);

}  // namespace cg
