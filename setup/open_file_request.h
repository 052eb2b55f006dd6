#pragma once

#include <optional>
#include <string>
#include <vector>

// What "Browse" asks of a file chooser: the same request whether the desktop's
// chooser or the outside open-file library answers it. Paths and texts UTF-8.
namespace setup {

struct FileFilter {
  std::string name;     // shown to the user, "GIF File (*.gif)"
  std::string pattern;  // "*.gif"
};

struct OpenFileRequest {
  std::string title;                // "Open"
  std::vector<FileFilter> filters;  // in the order shown
  int selectedFilter = 0;           // index into filters
  std::string initialFile;          // where the chooser starts; may name no existing file
  std::string defaultExtension;     // "gif", without the dot
};

// The chooser's answer: the chosen file's path, or nullopt when the user
// cancelled (or the chooser could not be shown).
using OpenFileResult = std::optional<std::string>;

}  // namespace setup
