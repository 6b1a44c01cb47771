// A page host for tests: every page the control writes, in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/page_host.h"

namespace cg::test {

// Keeps every page written, in order; a WritePage without a PrepareNewPage before it is
// counted as unprepared.
class RecordingPageHost final : public PageHost {
 public:
  void PrepareNewPage() override { prepared_ = true; }
  void WritePage(std::string_view html) override {
    if (!prepared_) ++unprepared_writes;
    prepared_ = false;
    pages.emplace_back(html);
  }
  std::vector<std::string> pages;
  int unprepared_writes = 0;

 private:
  bool prepared_ = false;
};

}  // namespace cg::test
