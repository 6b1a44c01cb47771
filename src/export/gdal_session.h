// GDAL as the exports use it: its drivers registered once per process, its errors routed into
// one place instead of GDAL's default printing on stderr, its string lists owned, and product
// files written through it under a temporary name.
#pragma once

#include <functional>
#include <string>
#include <vector>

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

// A GDAL string list ("NAME=VALUE" options, or a utility's arguments), freed with its owner.
class GdalStringList {
 public:
  explicit GdalStringList(const std::vector<std::string>& items);
  ~GdalStringList();
  GdalStringList(const GdalStringList&) = delete;
  GdalStringList& operator=(const GdalStringList&) = delete;
  char** get() const { return list_; }

 private:
  char** list_ = nullptr;
};

// Writes the product file at `path` through GDAL: `write` makes it at the temporary path it is
// given, with GDAL's errors trapped, and closes it. The file is renamed into place when `write`
// returns true and GDAL raised no failure, and removed otherwise. False with `error`: why the
// temporary could not be made or put in place, or GDAL's first failure (`what_failed` when GDAL
// gave none).
bool WriteThroughGdal(const std::string& path, const std::string& what_failed,
                      const std::function<bool(const std::string& temp_path)>& write,
                      std::string& error);

}  // namespace cg
