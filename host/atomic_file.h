#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/result.h"

// Small file helpers for the program's own configuration files. Any thread.
namespace host {

// The whole file, or why not in a few words ("No such file or directory",
// "not a regular file", "larger than 4 MiB"): only a regular file of at most
// maxBytes is read, and a FIFO or a device is refused at once, never waited on
// or read forever (host/regular_file.h).
Result<std::string> ReadWholeFile(const std::string& path, std::uint64_t maxBytes);

// Replaces the file with text so that a crash leaves either the old file or the
// new one: a temporary file in the same folder is written, fsync'ed and renamed
// over the target, then the folder is synced. False (and the old file kept)
// when any step fails.
bool WriteFileAtomically(const std::string& path, std::string_view text, unsigned mode = 0644);

// mkdir -p; new folders get the mode given. True when the folder exists after.
bool MakeFolders(const std::string& path, unsigned mode = 0700);

}  // namespace host
