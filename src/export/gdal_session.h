// GDAL as the exports use it: its drivers registered once per process, and its errors routed
// into one place instead of GDAL's default printing on stderr.
#pragma once

#include <string>

namespace cg {

// Registers GDAL's drivers the first time it is called; later calls do nothing. Thread-safe.
void EnsureGdalRegistered();

// Collects the errors GDAL raises on this thread while the object lives: the first failure's
// text is kept for the caller's message, warnings are dropped. Nested traps each see the errors
// raised while they are the innermost.
class GdalErrorTrap {
 public:
  GdalErrorTrap();
  ~GdalErrorTrap();
  GdalErrorTrap(const GdalErrorTrap&) = delete;
  GdalErrorTrap& operator=(const GdalErrorTrap&) = delete;

  bool Failed() const { return !failure_.empty(); }
  // The first failure's text ("" when none), or `fallback` when GDAL gave none.
  std::string Text(const std::string& fallback = "") const;

 private:
  static void Handle(int error_class, int error_number, const char* message);
  std::string failure_;
};

}  // namespace cg
