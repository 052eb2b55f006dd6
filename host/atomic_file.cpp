/*
 * File helpers built on POSIX calls: reading a whole regular file up to a size limit, replacing a
 * file's contents through a temporary file and a rename, and creating a chain of folders.
 * WriteFileAtomically writes to a sibling temporary file, syncs it, renames it over the target and
 * then syncs the folder, so readers see either the old or the new contents. Failures come back as
 * false or as an Error carrying the system's reason.
 */
#include "host/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/regular_file.h"

namespace host {
namespace {

// Loops because write may store fewer bytes than asked. EINTR retries, and a zero-byte write
// counts as failure so the loop cannot spin.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Result<std::string> ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
  RegularFile file(path);
  if (!file.ok()) return Error{file.error()};
  if (file.size() > maxBytes) return Error{"larger than " + DescribeSize(maxBytes)};
  // The size at open bounds the read, should the file grow meanwhile.
  std::string text(static_cast<std::size_t>(file.size()), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(file.fd(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{std::strerror(errno)};
    // An end of file before the expected size means the file shrank; the text is then cut to what
    // was read.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

bool WriteFileAtomically(const std::string& path, std::string_view text, unsigned mode) {
  // The temporary file sits beside path so the rename stays within one filesystem. mkostemp
  // replaces the Xs with a unique suffix and creates the file exclusively.
  std::string temporary = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // fchmod applies the wanted mode, since mkostemp creates the file for its owner only. fsync puts
  // the data on disk before the rename exposes it under path.
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  // close runs even after an earlier failure, and an error from close also fails the write.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
  // On any failure the temporary file is removed, and path keeps its old contents.
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself is durable only once the folder is synced.
  const auto slash = path.rfind('/');
  // For example, "data/x.cfg" gives "data", "/x.cfg" gives "/", and "x.cfg" gives ".".
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The folder sync is best effort: failing to open or sync the folder does not change the result.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

bool MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  // The search starts at 1 so an absolute path's leading slash does not produce an empty first
  // part. For example, "/a/b" creates "/a" and then "/a/b".
  std::size_t start = 1;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string partial = path.substr(0, slash);
    // EEXIST is accepted at every level, even when a part exists as a file. The final stat catches
    // that by requiring a directory.
    if (!partial.empty() && ::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 &&
        errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace host
