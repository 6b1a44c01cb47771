// The per-user profile as an INI file: "[Section]" lines followed by "Key=Value" lines.
#pragma once

#include <string>
#include <string_view>

#include "platform/settings_store.h"

namespace cg {

class IniSettingsStore final : public SettingsStore {
 public:
  // The store keeps its values in the file at `path`; the file need not exist yet.
  explicit IniSettingsStore(std::string path);

  // $XDG_CONFIG_HOME/CindralDsp/CindralGroundHtml.ini, or ~/.config/... when XDG_CONFIG_HOME
  // is unset, empty or relative.
  static std::string DefaultPath();

  const std::string& path() const { return path_; }
  // Empty when the profile is a regular file or does not exist yet; otherwise the message that
  // says it is something else (a named pipe, a device, a folder), which is then neither read
  // nor written.
  std::string Problem() const;

  // Section and key names compare without regard to ASCII letter case, as in the Windows
  // profile; surrounding blanks of keys and values are dropped. Lines that are neither a
  // section, a key=value pair, a comment nor blank are ignored.
  std::string ReadText(std::string_view section, std::string_view key,
                       std::string_view default_value) const override;
  int ReadInt(std::string_view section, std::string_view key, int default_value) const override;
  // Rewrites the whole file through a temporary file renamed into place, so a crash leaves
  // either the old or the new profile; other lines are kept as they were. Creates missing
  // parent directories. Refuses values with line breaks, which would forge further lines.
  bool WriteText(std::string_view section, std::string_view key, std::string_view value) override;

 private:
  std::string path_;
};

}  // namespace cg
