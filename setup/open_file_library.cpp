#include "setup/open_file_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/code_page.h"

namespace setup {
namespace {

// "name\0pattern\0" for each filter, then the empty text that ends the list.
std::string FilterPairs(const OpenFileRequest& request) {
  std::string pairs;
  for (const FileFilter& filter : request.filters) {
    pairs.append(filter.name).push_back('\0');
    pairs.append(filter.pattern).push_back('\0');
  }
  pairs.push_back('\0');
  return pairs;
}

bool IsUtf8(const std::string& text) {
  // The conversion replaces every malformed sequence, so only valid text
  // survives the round trip unchanged.
  return host::Utf16ToUtf8(host::Utf8ToUtf16(text)) == text;
}

// The longest start of text that fits limit bytes without cutting a character.
std::string FitUtf8(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

OpenFileLibrary::OpenFileLibrary(const std::string& folder) {
  if (folder.empty() || folder.front() != '/') return;
  path_ = folder + "/" + kOpenFileLibraryName;
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) return;  // the usual case: no such library

  // A path with a '/' is loaded from exactly there; nothing is searched.
  void* library = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "setup: cannot load %s (%s); using the desktop's file chooser\n",
                 path_.c_str(), why != nullptr ? why : "unknown error");
    return;
  }
  void* symbol = ::dlsym(library, kOpenFileFunctionName);
  if (symbol == nullptr) {
    std::fprintf(stderr, "setup: %s has no function %s; using the desktop's file chooser\n",
                 path_.c_str(), kOpenFileFunctionName);
    return;  // stays loaded, as a library that was used would
  }
  function_ = reinterpret_cast<GsGetOpenFileNameFunction>(symbol);
}

OpenFileResult OpenFileLibrary::GetOpenFileName(const OpenFileRequest& request,
                                                std::uint64_t owner) const {
  if (function_ == nullptr) return std::nullopt;
  const std::string filter = FilterPairs(request);
  // One spare zero byte past what the library is told it may use, so a library
  // that fills the whole buffer cannot make us read beyond it.
  std::vector<char> file(GS_OPEN_FILE_NAME_BYTES + 1, '\0');
  const std::string initial = FitUtf8(request.initialFile, GS_OPEN_FILE_NAME_BYTES - 1);
  std::memcpy(file.data(), initial.data(), initial.size());

  GsOpenFileName record{};
  record.structSize = sizeof(record);
  record.owner = owner;
  record.filter = filter.c_str();
  record.filterIndex = static_cast<std::uint32_t>(request.selectedFilter + 1);
  record.file = file.data();
  record.maxFile = GS_OPEN_FILE_NAME_BYTES;
  record.initialDir = nullptr;
  record.title = request.title.c_str();
  record.flags = GS_OFN_EXPLORER | GS_OFN_FILEMUSTEXIST | GS_OFN_HIDEREADONLY;
  record.defaultExt = request.defaultExtension.c_str();
  if (function_(&record) == 0) return std::nullopt;

  const void* end = std::memchr(file.data(), '\0', GS_OPEN_FILE_NAME_BYTES);
  if (end == nullptr) {
    std::fprintf(stderr, "setup: %s answered with a file name longer than its buffer\n",
                 path_.c_str());
    return std::nullopt;
  }
  std::string chosen(file.data(), static_cast<const char*>(end) - file.data());
  if (chosen.empty()) return std::nullopt;
  if (!IsUtf8(chosen)) {
    std::fprintf(stderr, "setup: %s answered with a file name that is not UTF-8 text\n",
                 path_.c_str());
    return std::nullopt;
  }
  return chosen;
}

}  // namespace setup
