#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Opening the files the user hands the program (songs, pictures, patches,
// configurations): regular files only, and never a wait on open, so a FIFO or
// a device named by mistake or malice is refused at once instead of blocking
// or being read forever. Any thread.
namespace host {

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

  // Reads up to count bytes from the current position; fewer at the end of
  // the file. Nullopt (and error set) when reading fails.
  std::optional<std::vector<std::uint8_t>> Read(std::size_t count);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string error_;
};

}  // namespace host
