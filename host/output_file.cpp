#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace host {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a symlink leads to, so that replacing it keeps the link; the path
// itself when it is not a link or leads nowhere.
std::string FollowLinks(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Creates a new file with a random name beside `target`, with the mode a new
// file gets (0666 less the umask, applied by the kernel). -1 on failure.
int CreateTemporary(const std::string& target, std::string& name) {
  const std::string folder = FolderOf(target);
  const std::string base = target.substr(target.rfind('/') + 1);
  // A long name plus the suffix could pass the file system's name limit.
  const std::string stem =
      (folder == "/" ? "/" : folder + "/") + (base.size() > 200 ? ".melodeck" : base) + ".tmp-";
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = stem;
    for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const Options& options) {
  if (path == "-") {
    OpenStream(path, options);
    return;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) {
      OpenReplacement(path, options);
    } else {
      Fail(std::strerror(errno));
    }
    return;
  }
  if (S_ISREG(info.st_mode)) {
    OpenReplacement(path, options);
  } else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
    OpenStream(path, options);
  } else if (S_ISDIR(info.st_mode)) {
    Fail("is a folder");
  } else {
    Fail("not a regular file, FIFO or character device");
  }
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::Fail(const std::string& why) {
  if (error_.empty()) error_ = why;
}

void OutputFile::OpenReplacement(const std::string& path, const Options& options) {
  target_ = FollowLinks(path);
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists) {
    const FileIdentity identity{existing.st_dev, existing.st_ino};
    if (std::find(options.keep.begin(), options.keep.end(), identity) != options.keep.end()) {
      Fail("it is one of the input files");
      return;
    }
  }
  const int fd = CreateTemporary(target_, temporary_);
  if (fd < 0) {
    Fail(std::strerror(errno));
    temporary_.clear();
    return;
  }
  // The replacement keeps the permissions of the file it replaces.
  if (exists) ::fchmod(fd, existing.st_mode & 0777);
  fd_ = fd;
}

void OutputFile::OpenStream(const std::string& path, const Options& options) {
  streamed_ = true;
  int fd = -1;
  if (path == "-") {
    fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return Fail("standard output is closed");
  } else {
    // O_NONBLOCK: opening a FIFO that nobody reads would wait for a reader.
    fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      return Fail(errno == ENXIO ? "no program reads from it" : std::strerror(errno));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    // Standard output may be a file too, redirected by the shell.
    const FileIdentity identity{info.st_dev, info.st_ino};
    const char* refusal = nullptr;
    if (S_ISDIR(info.st_mode) || S_ISBLK(info.st_mode)) {
      refusal = "not a regular file, FIFO or character device";
    } else if (S_ISREG(info.st_mode) && std::find(options.keep.begin(), options.keep.end(),
                                                  identity) != options.keep.end()) {
      refusal = "it is one of the input files";
    }
    if (refusal != nullptr) {
      ::close(fd);
      return Fail(refusal);
    }
  }
  if (options.binary && ::isatty(fd)) {
    ::close(fd);
    return Fail("is a terminal; send it to a file or a pipe");
  }
  fd_ = fd;
}

bool OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? std::strerror(errno) : "nothing written");
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool OutputFile::Commit() {
  if (fd_ < 0) return false;
  if (!error_.empty()) return false;
  const int fd = fd_;
  fd_ = -1;
  if (streamed_) {
    if (::close(fd) != 0) Fail(std::strerror(errno));
    committed_ = error_.empty();
    return committed_;
  }
  if (::fsync(fd) != 0) Fail(std::strerror(errno));
  if (::close(fd) != 0) Fail(std::strerror(errno));
  if (error_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    Fail(std::strerror(errno));
  }
  if (!error_.empty()) return false;  // the destructor removes the temporary file
  committed_ = true;
  // The rename itself lasts only once the folder is synced.
  const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

}  // namespace host
