/*
 * Prints by explicit length, since a string_view need not end in a null.
 */
#include "platform/message_sink.h"

#include <cstdio>

namespace cg {

void StderrMessageSink::ShowMessage(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace cg
