/*
 * Asks the environment before the account database, copying the text into a string because
 * getpwuid may reuse its storage.
 */
#include "platform/home_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace cg {

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return {};
}

}  // namespace cg
