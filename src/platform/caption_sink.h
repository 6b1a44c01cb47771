// The main window's caption (the web host shows it as the document title).
#pragma once

#include <string_view>

namespace cg {

class CaptionSink {
 public:
  virtual ~CaptionSink() = default;
  virtual void SetCaption(std::string_view text) = 0;
};

class NullCaptionSink final : public CaptionSink {
 public:
  void SetCaption(std::string_view) override {}
};

}  // namespace cg
