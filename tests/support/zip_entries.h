// The entries of a zip file (a KMZ) as Python's zipfile module reads them.
#pragma once

#include <string>
#include <vector>

namespace cg::test {

struct ZipEntry {
  std::string name;
  // The entry's date (local time, as zip dates are) less the zip file's modification time.
  double seconds_from_file_time = 0.0;
};

struct ZipListing {
  bool read = false;
  std::string output;  // what the reader printed, for failure messages
  std::vector<ZipEntry> entries;
};

ZipListing ListZip(const std::string& path);

}  // namespace cg::test
