// A message sink that keeps every message shown, in order, for tests to compare.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/message_sink.h"

namespace cg {

class RecordingMessageSink final : public MessageSink {
 public:
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
  std::vector<std::string> messages;
};

}  // namespace cg
