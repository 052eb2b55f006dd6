/*
 * Opens files for reading after checking that each is a regular file, and reads them whole under a
 * size limit. RegularFile opens without blocking, so a FIFO cannot hang the open, and rejects
 * folders and other non-regular files. It then switches back to blocking reads and records size
 * and device/inode identity from the same fstat. ReadRegularFile builds on it: an optional head
 * read and check, then the size limit, then the rest. Failures are reported as text in error_ or
 * FileBytes::error.
 */
#include "host/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

// Device and inode of whatever the path names at the moment of the call, following symbolic links.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

RegularFile::RegularFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error_ = errno == EISDIR ? "is a folder" : std::strerror(errno);
    return;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error_ = std::strerror(errno);
    ::close(fd);
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    error_ = S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file";
    ::close(fd);
    return;
  }
  // Reads of a regular file never wait for long anyway; plain blocking reads
  // are simpler for the callers.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(info.st_size);
  identity_ = {info.st_dev, info.st_ino};
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops because read may return fewer bytes than asked, and retries on EINTR. End of file stops
// early, so the result may be shorter than count; on an error the partial bytes are dropped.
std::optional<std::vector<std::uint8_t>> RegularFile::Read(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd_, bytes.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// Hands the descriptor to the caller; fd_ becomes -1, so the destructor no longer closes it.
int RegularFile::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

FileBytes ReadRegularFile(const std::string& path, std::uint64_t maxBytes, std::size_t headBytes,
                          const HeadCheck& checkHead) {
  FileBytes result;
  RegularFile file(path);
  if (!file.ok()) {
    result.error = file.error();
    return result;
  }
  std::vector<std::uint8_t> bytes;
  // The head check runs before the size limit, so a rejection from the caller wins over "larger
  // than". The head can be shorter than headBytes when the file is.
  if (checkHead) {
    auto head = file.Read(headBytes);
    if (!head) {
      result.error = file.error();
      return result;
    }
    if (std::string why = checkHead(*head); !why.empty()) {
      result.error = std::move(why);
      return result;
    }
    bytes = std::move(*head);
  }
  if (file.size() > maxBytes) {
    result.error = "larger than " + DescribeSize(maxBytes);
    return result;
  }
  // The size as it was at open bounds the read, should the file grow meanwhile.
  const std::uint64_t left = file.size() > bytes.size() ? file.size() - bytes.size() : 0;
  auto rest = file.Read(static_cast<std::size_t>(left));
  if (!rest) {
    result.error = file.error();
    return result;
  }
  bytes.insert(bytes.end(), rest->begin(), rest->end());
  result.bytes = std::move(bytes);
  return result;
}

// Uses the largest unit that divides the size exactly: 3145728 gives "3 MiB", 1536 gives "1536
// bytes", and sizes past TiB stay in TiB, so 2^50 gives "1024 TiB".
std::string DescribeSize(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024 || bytes % 1024 != 0) return std::to_string(bytes) + " bytes";
  std::uint64_t value = bytes / 1024;
  std::size_t unit = 0;
  while (value % 1024 == 0 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  return std::to_string(value) + " " + kUnits[unit];
}

}  // namespace host
