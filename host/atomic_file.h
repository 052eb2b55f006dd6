#pragma once

#include <optional>
#include <string>
#include <string_view>

// Small file helpers for the program's own configuration files. Any thread.
namespace host {

// The whole file, or nullopt when it does not exist or cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces the file with text so that a crash leaves either the old file or the
// new one: a temporary file in the same folder is written, fsync'ed and renamed
// over the target, then the folder is synced. False (and the old file kept)
// when any step fails.
bool WriteFileAtomically(const std::string& path, std::string_view text, unsigned mode = 0644);

// mkdir -p; new folders get the mode given. True when the folder exists after.
bool MakeFolders(const std::string& path, unsigned mode = 0700);

}  // namespace host
