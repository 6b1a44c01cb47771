// The per-user profile: a few values kept from one start of the program to the next.
#pragma once

#include <string>
#include <string_view>

namespace cg {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The default is returned when the key is absent (or, for integers, does not parse).
  virtual std::string ReadText(std::string_view section, std::string_view key,
                               std::string_view default_value) const = 0;
  virtual int ReadInt(std::string_view section, std::string_view key, int default_value) const = 0;
  // Returns false when the value could not be stored.
  virtual bool WriteText(std::string_view section, std::string_view key,
                         std::string_view value) = 0;
};

}  // namespace cg
