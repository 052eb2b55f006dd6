#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/regular_file.h"

// Where a command writes what it makes (a WAV file, a log), so that a failed
// or refused run never destroys a file:
// - a regular file (or a name not there yet) is written as a temporary file
//   in the same folder, which Commit renames over the target; until then an
//   existing file stays as it was, and without Commit the temporary file goes.
//   A symlink is followed: its target is replaced, the link stays.
// - "-" (standard output), a FIFO and a character device (/dev/null, a pipe
//   given as /dev/stdout) are streams, written as the bytes come. A FIFO that
//   nobody reads is refused at once instead of waited on.
// - a folder, a block device or a socket is refused, and so is a terminal
//   when the output is binary.
// Refusals and failures are one short reason in error(). One thread.
namespace host {

class OutputFile {
 public:
  struct Options {
    // Binary data is not written to a terminal.
    bool binary = true;
    // Files that must not be overwritten (the inputs of the command): a target
    // that is one of them, by any name, is refused.
    std::vector<FileIdentity> keep;
  };

  OutputFile(const std::string& path, const Options& options);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }
  // The descriptor to write to; owned by this object.
  int fd() const { return fd_; }
  // Written as the bytes come (no temporary file).
  bool streamed() const { return streamed_; }

  // Appends the bytes; false (and error set) when the write fails.
  bool Write(std::span<const std::uint8_t> bytes);

  // Makes the output final: a temporary file is synced, closed and renamed
  // over the target; a stream is closed (a full disk or a broken stream often
  // shows only here). False, with error set, when that fails; the target then
  // keeps what it had.
  bool Commit();

 private:
  void OpenReplacement(const std::string& path, const Options& options);
  void OpenStream(const std::string& path, const Options& options);
  void Fail(const std::string& why);

  int fd_ = -1;
  bool streamed_ = false;
  bool committed_ = false;
  std::string target_;     // the file Commit replaces
  std::string temporary_;  // beside it, until Commit
  std::string error_;
};

}  // namespace host
