// Product files appear whole or not at all. A writer asks AtomicFile for a temporary beside the
// final name, writes it (through Stream(), or by opening TempPath() with its own library), and
// Commit() renames it over the final name. Until then the final name keeps its old file (or
// stays absent); a writer that gives up, fails or is destroyed removes its temporary. Readers of
// the directory (the input scan, the window's links, a viewer) therefore never see a
// half-written product under a product's name.
//
// Temporaries are also registered for the program's hard quit (a second interrupt): the
// interrupt handler removes every registered temporary before the program ends, so nothing is
// left behind, not even under a temporary name.
//
// Temporary names are "." + final name + "." + six random characters + ".part": hidden, and
// never the name of a product or a log.
//
// While a program writes a temporary it holds a shared lock on it (flock), which the kernel
// drops when the program ends, however it ends. A later start tells the temporaries a killed
// program left behind from those another running program is writing by that lock alone
// (RemoveUnusedTemporary).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace cg {

// True for a name (without directory) that AtomicFile gives its temporaries.
bool IsPartialFileName(std::string_view file_name);

// A file the program creates under a name of its own choosing while it works on it (a working
// file, or an AtomicFile temporary), registered so that a hard quit removes it too, and locked
// as in use for as long as the registration lasts. The registration ends with the object; the
// file itself is not touched by it.
class TemporaryRegistration {
 public:
  TemporaryRegistration() = default;
  explicit TemporaryRegistration(const std::string& path);
  ~TemporaryRegistration();
  TemporaryRegistration(const TemporaryRegistration&) = delete;
  TemporaryRegistration& operator=(const TemporaryRegistration&) = delete;
  TemporaryRegistration(TemporaryRegistration&& other) noexcept;
  TemporaryRegistration& operator=(TemporaryRegistration&& other) noexcept;

 private:
  void Release();

  int slot_ = -1;
  int lock_fd_ = -1;  // holds the shared lock that marks the file as in use
};

class AtomicFile {
 public:
  // Creates an empty temporary in the directory of final_path (which must exist). On failure
  // ok() is false and error() says which file and why.
  explicit AtomicFile(std::string final_path);
  // Removes the temporary unless it was committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool ok() const { return fd_ >= 0 || stream_ != nullptr; }
  const std::string& error() const { return error_; }
  const std::string& FinalPath() const { return final_path_; }
  const std::string& TempPath() const { return temp_path_; }

  // The temporary as a binary stream for writing, opened on first use; null when !ok(). Owned
  // by this object: close it only through Commit() or Abandon().
  std::FILE* Stream();

  // Closes the temporary (when this object still has it open) and renames it over the final
  // name. False, with the temporary removed and the final name untouched, when a write to the
  // stream failed, the close failed or the rename failed; error() then names the file.
  bool Commit();
  // Closes and removes the temporary; the final name is untouched.
  void Abandon();

 private:
  bool CloseTemporary();
  void Fail(const std::string& what, int error_number);

  std::string final_path_;
  std::string temp_path_;
  std::string error_;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  TemporaryRegistration registration_;
  bool done_ = false;
};

// Removes the temporary at `path` unless a running program holds it (see above): a file left by
// a program that was killed while writing it. True when it was removed. Links and anything but
// regular files are left alone.
bool RemoveUnusedTemporary(const std::string& path);

// Removes every registered temporary. Async-signal-safe: for the interrupt handler that ends
// the program at once. Returns the number of files removed.
int RemoveRegisteredTemporaries();

}  // namespace cg
