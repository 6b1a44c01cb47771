// The modal message box: a failure the user must see, with an OK button. Products receive a
// sink; the web host shows a dialog, the command line prints to stderr, tests record
// (tests/support).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cg {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void ShowMessage(std::string_view text) = 0;
};

class StderrMessageSink final : public MessageSink {
 public:
  void ShowMessage(std::string_view text) override;
};

// Diagnostic traces go here and are discarded.
class NullMessageSink final : public MessageSink {
 public:
  void ShowMessage(std::string_view) override {}
};

}  // namespace cg
