/*
 * Makes a uniquely named directory for a test, and path_ is the base of the paths handed out,
 * while the destructor removes the tree.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cg::test {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "cg-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs templ's own buffer.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // With an error_code a failed removal doesn't throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::string TempDir::WriteFile(std::string_view name, std::string_view bytes) const {
  const std::string full = *this / name;
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full;
}

std::string TempDir::WriteSizedFile(std::string_view name, std::uint64_t size) const {
  const std::string full = *this / name;
  { std::ofstream out(full, std::ios::binary | std::ios::trunc); }
  // resize_file needs an existing file, hence the empty one made and closed first.
  std::filesystem::resize_file(full, size);
  return full;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace cg::test
