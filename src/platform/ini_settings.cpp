#include "platform/ini_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/home_directory.h"
#include "util/files.h"

namespace cg {
namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The section name of a "[Name]" line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
  return Trim(t.substr(1, t.size() - 2));
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyValue> KeyValueOf(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return std::nullopt;
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = Trim(t.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return KeyValue{key, Trim(t.substr(eq + 1))};
}

// The UTF-8 byte-order mark that Windows editors put before a profile's first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The profile's lines without their line ends; a byte-order mark before the first is taken
// off (and `had_mark` says so), so that the first section is found.
std::vector<std::string> ReadLines(const std::string& path, bool* had_mark = nullptr) {
  std::vector<std::string> lines;
  // A named pipe or device in the profile's place is not read: it could hold the program up.
  if (std::filesystem::exists(path) && !IsRegularFile(path)) return lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lines.empty() && line.starts_with(kByteOrderMark)) {
      line.erase(0, kByteOrderMark.size());
      if (had_mark != nullptr) *had_mark = true;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The value of the key's last line in the section (later lines override earlier ones).
std::optional<std::string> FindValue(const std::string& path, std::string_view section,
                                     std::string_view key) {
  std::optional<std::string> found;
  bool in_section = false;
  for (const std::string& line : ReadLines(path)) {
    if (const auto name = SectionOf(line)) {
      in_section = EqualIgnoringCase(*name, section);
    } else if (in_section) {
      const auto kv = KeyValueOf(line);
      if (kv && EqualIgnoringCase(kv->key, key)) found = std::string(kv->value);
    }
  }
  return found;
}

// Writes the text to a fresh temporary file beside `path`, flushes it to the disk and renames
// it over `path`. The temporary file is removed on any failure.
bool ReplaceFile(const std::string& path, const std::string& text) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  const char* data = text.data();
  std::size_t left = text.size();
  bool ok = true;
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  ok = ok && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

IniSettingsStore::IniSettingsStore(std::string path) : path_(std::move(path)) {}

std::string IniSettingsStore::DefaultPath() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    base = HomeDirectory() + "/.config";
  }
  return base + "/CindralDsp/CindralGroundHtml.ini";
}

std::string IniSettingsStore::Problem() const {
  if (!std::filesystem::exists(path_) || IsRegularFile(path_)) return {};
  return "The settings file " + path_ +
         " is not a regular file; it is not read, and the settings are not saved.";
}

std::string IniSettingsStore::ReadText(std::string_view section, std::string_view key,
                                       std::string_view default_value) const {
  if (auto value = FindValue(path_, section, key)) return *value;
  return std::string(default_value);
}

int IniSettingsStore::ReadInt(std::string_view section, std::string_view key,
                              int default_value) const {
  const auto value = FindValue(path_, section, key);
  if (!value) return default_value;
  int result = 0;
  const char* first = value->data();
  const char* last = first + value->size();
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, result);
  if (ec != std::errc() || end != last) return default_value;
  return result;
}

bool IniSettingsStore::WriteText(std::string_view section, std::string_view key,
                                 std::string_view value) {
  const auto has_break = [](std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
  };
  if (has_break(section) || has_break(key) || has_break(value) || Trim(key).empty() ||
      key.find('=') != std::string_view::npos || section.find(']') != std::string_view::npos) {
    return false;
  }
  const std::string new_line = std::string(Trim(key)) + "=" + std::string(Trim(value));

  // A profile that exists but cannot be read is not overwritten with only this key.
  // Nor is one that is no regular file (a named pipe would hold the program up).
  if (!Problem().empty()) return false;
  if (std::filesystem::exists(path_) && !std::ifstream(path_, std::ios::binary)) return false;
  bool had_mark = false;
  std::vector<std::string> lines = ReadLines(path_, &had_mark);
  // Replace the key's lines in the section (keeping the first), or add it at the section's end.
  std::optional<std::size_t> section_end;  // one past the section's last non-blank line
  bool in_section = false;
  bool replaced = false;
  std::vector<std::string> out;
  out.reserve(lines.size() + 2);
  for (std::string& line : lines) {
    if (const auto name = SectionOf(line)) {
      in_section = EqualIgnoringCase(*name, section);
      out.push_back(std::move(line));
      if (in_section) section_end = out.size();
      continue;
    }
    if (in_section) {
      const auto kv = KeyValueOf(line);
      if (kv && EqualIgnoringCase(kv->key, key)) {
        if (!replaced) {
          out.push_back(new_line);
          section_end = out.size();
          replaced = true;
        }
        continue;
      }
      if (!Trim(line).empty()) section_end = out.size() + 1;
    }
    out.push_back(std::move(line));
  }
  if (!replaced) {
    if (section_end) {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(*section_end), new_line);
    } else {
      if (!out.empty() && !Trim(out.back()).empty()) out.emplace_back();
      std::string header = "[";
      header.append(section).append("]");
      out.push_back(std::move(header));
      out.push_back(new_line);
    }
  }

  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) return false;
  std::string text(had_mark ? kByteOrderMark : "");
  for (const std::string& line : out) text.append(line).append("\n");
  return ReplaceFile(path_, text);
}

}  // namespace cg
