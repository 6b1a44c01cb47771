/*
 * Lists a zip through a short Python script run by the shell, then parses its printed lines.
 */
#include "support/zip_entries.h"

#include <sstream>

#include "support/run_command.h"

namespace cg::test {

ZipListing ListZip(const std::string& path) {
  static constexpr char kScript[] =
      "import datetime, os, sys, zipfile\n"
      "made = datetime.datetime.fromtimestamp(os.path.getmtime(sys.argv[1]))\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
      "    print(i.filename, (datetime.datetime(*i.date_time) - made).total_seconds())\n";
  ZipListing listing;
  // The script holds no single quote, so it can stand between the shell's; path must hold none
  // either.
  const CommandResult r =
      RunShellCommand("python3 -c '" + std::string(kScript) + "' '" + path + "'");
  listing.output = r.out;
  listing.read = r.exit_code == 0;
  std::istringstream lines(r.out);
  ZipEntry entry;
  // Extraction splits at white space, so entry names must hold none.
  while (listing.read && lines >> entry.name >> entry.seconds_from_file_time) {
    listing.entries.push_back(entry);
  }
  return listing;
}

}  // namespace cg::test
