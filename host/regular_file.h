#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Opening the files the user hands the program (songs, pictures, patches,
// configurations): regular files only, and never a wait on open, so a FIFO or
// a device named by mistake or malice is refused at once instead of blocking
// or being read forever. Any thread.
namespace host {

// Which file a path or an open file is: two names (links, symlinks, "./x" and
// "x") of one file have the same identity.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a path names (symlinks followed); nothing when
// there is none.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// An open, readable regular file; closes it when it goes. fd < 0 when opening
// failed, and then error says why in a few words ("No such file or directory",
// "is a folder", "not a regular file", ...).
class RegularFile {
 public:
  explicit RegularFile(const std::string& path);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& error() const { return error_; }
  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }
  FileIdentity identity() const { return identity_; }

  // Reads up to count bytes from the current position; fewer at the end of
  // the file. Nullopt (and error set) when reading fails.
  std::optional<std::vector<std::uint8_t>> Read(std::size_t count);

  // Hands the descriptor over to the caller, who closes it; the object is then
  // no longer ok().
  int Release();

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  FileIdentity identity_;
  std::string error_;
};

// Looks at the first bytes of a file before the rest is read: returns why the
// file is not of the kind wanted ("not a GIF picture"), or "" to go on.
using HeadCheck = std::function<std::string(std::span<const std::uint8_t> head)>;

// A whole file's bytes, or why there are none.
struct FileBytes {
  std::optional<std::vector<std::uint8_t>> bytes;
  std::string error;
};

// Reads a whole regular file of at most maxBytes. When checkHead is given, it
// first sees the file's first headBytes bytes (fewer when the file is
// shorter), and a reason it gives refuses the file before anything else is
// read. A larger file is refused as "larger than <limit>", without reading it.
FileBytes ReadRegularFile(const std::string& path, std::uint64_t maxBytes,
                          std::size_t headBytes = 0, const HeadCheck& checkHead = {});

// A size limit in words for messages: "16 MiB", "1 GiB", "512 KiB", "100 bytes".
std::string DescribeSize(std::uint64_t bytes);

}  // namespace host
