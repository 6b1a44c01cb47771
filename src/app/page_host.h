// Where the processing control shows its pages: the browser host. The web host shows them in
// a browser; the command line discards them; tests record them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cg {

class PageHost {
 public:
  virtual ~PageHost() = default;
  // Makes the browser's document ready for new content (closes the old page's output and
  // opens a fresh one). Called before every WritePage.
  virtual void PrepareNewPage() = 0;
  // Writes the whole page text in one call. A page that cannot be written leaves the old one
  // showing; the host reports that itself in a message box.
  virtual void WritePage(std::string_view html) = 0;
};

class NullPageHost final : public PageHost {
 public:
  void PrepareNewPage() override {}
  void WritePage(std::string_view) override {}
};

}  // namespace cg
