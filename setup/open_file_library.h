#pragma once

#include <cstdint>
#include <string>

#include "setup/gs_open_file_name.h"
#include "setup/open_file_request.h"

// The optional outside open-file library: gsgetfile.so with its function
// gsGetOpenFileName (see gs_open_file_name.h). It is looked for in one folder
// only, given as an absolute path — the executable's folder in the program —
// and loaded by its absolute path, never through the working directory or the
// library search path. Once loaded it stays loaded for the rest of the run.
// Setup's user-interface thread.
namespace setup {

inline constexpr const char* kOpenFileLibraryName = "gsgetfile.so";
inline constexpr const char* kOpenFileFunctionName = "gsGetOpenFileName";

class OpenFileLibrary {
 public:
  // Loads <folder>/gsgetfile.so and looks up its function. A missing file, or a
  // folder that is empty or relative, leaves the library unavailable quietly; a
  // file that is there but cannot be loaded, or lacks the function, is named in
  // one line on standard error, and the library is unavailable too.
  explicit OpenFileLibrary(const std::string& folder);

  bool available() const { return function_ != nullptr; }

  // Hands the request to the library as a GsOpenFileName record and returns the
  // chosen path. Nullopt when the library chose nothing, or answered with a
  // path that is not NUL-terminated within its buffer or not UTF-8 (named on
  // standard error). owner is the Setup window's handle. Only when available().
  OpenFileResult GetOpenFileName(const OpenFileRequest& request, std::uint64_t owner) const;

 private:
  std::string path_;
  GsGetOpenFileNameFunction function_ = nullptr;
};

}  // namespace setup
