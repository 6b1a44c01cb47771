// The folder-selection dialog behind the "Browse ..." buttons. The web host supplies the real
// dialog; tests script the answers.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cg {

class FolderDialog {
 public:
  virtual ~FolderDialog() = default;
  // Shows the dialog modally, titled "Current Selection", opening with start_folder selected
  // and the shortened selection (ShortenedSelection) as its status text. Returns the chosen
  // folder's path without a trailing '/', or nothing when the user cancelled or the selection
  // has no file-system path.
  virtual std::optional<std::string> ChooseFolder(std::string_view start_folder) = 0;
};

// The status text for a selected folder: a path of more than 35 characters is cut to its first
// 35 followed by "..."; a shorter one is shown whole.
std::string ShortenedSelection(std::string_view path);

// Answers with the scripted replies in order (nothing once they run out) and remembers the
// start folders it was given.
class ScriptedFolderDialog final : public FolderDialog {
 public:
  std::optional<std::string> ChooseFolder(std::string_view start_folder) override {
    start_folders.emplace_back(start_folder);
    if (replies.empty()) return std::nullopt;
    std::optional<std::string> reply = std::move(replies.front());
    replies.pop_front();
    return reply;
  }
  std::deque<std::optional<std::string>> replies;
  std::vector<std::string> start_folders;
};

}  // namespace cg
