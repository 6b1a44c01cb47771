/*
 * Appends printf-style output to the world text, through a stack buffer when it is short and
 * straight into the grown string otherwise.
 */
#include "vrml/vrml_text.h"

#include <cstdarg>
#include <cstdio>

namespace cg {

void VrmlText::Format(const char* format, ...) {
  char small[128];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  const int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (needed < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(needed) < sizeof small) {
    text_.append(small, static_cast<std::size_t>(needed));
  } else {
    const std::size_t old_size = text_.size();
    // The extra byte takes the terminating NUL and is dropped afterwards.
    text_.resize(old_size + static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text_.data() + old_size, static_cast<std::size_t>(needed) + 1, format, again);
    text_.resize(old_size + static_cast<std::size_t>(needed));
  }
  va_end(again);
}

}  // namespace cg
