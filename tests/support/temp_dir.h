// A fresh directory under the system's temporary directory, removed with everything in it
// when the object goes away.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cg::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, without a trailing separator.
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(std::string_view name) const;
  // Writes bytes to path() + "/" + name and returns the full path.
  std::string WriteFile(std::string_view name, std::string_view bytes) const;
  // Writes a file of `size` zero bytes (sparse) and returns the full path.
  std::string WriteSizedFile(std::string_view name, std::uint64_t size) const;

 private:
  std::string path_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

}  // namespace cg::test
