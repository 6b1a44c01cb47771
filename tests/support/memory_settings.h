// A settings store held in memory, for tests of what reads and writes the user's profile.
#pragma once

#include <charconv>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/settings_store.h"

namespace cg::test {

class MemorySettings final : public SettingsStore {
 public:
  std::string ReadText(std::string_view section, std::string_view key,
                       std::string_view default_value) const override {
    const auto it = values.find(Key(section, key));
    return it == values.end() ? std::string(default_value) : it->second;
  }
  int ReadInt(std::string_view section, std::string_view key, int default_value) const override {
    const auto it = values.find(Key(section, key));
    if (it == values.end()) return default_value;
    int value = 0;
    const char* end = it->second.data() + it->second.size();
    const auto [ptr, ec] = std::from_chars(it->second.data(), end, value);
    return ec == std::errc() && ptr == end ? value : default_value;
  }
  // Calls on_write first; stores nothing and returns false while fail_writes is set.
  bool WriteText(std::string_view section, std::string_view key, std::string_view value) override {
    if (on_write) on_write();
    if (fail_writes) return false;
    values[Key(section, key)] = std::string(value);
    return true;
  }

  // "section/key" -> value
  std::map<std::string, std::string> values;
  bool fail_writes = false;
  std::function<void()> on_write;

  static std::string Key(std::string_view section, std::string_view key) {
    return std::string(section) + "/" + std::string(key);
  }
};

}  // namespace cg::test
