#include "host/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "host/atomic_file.h"
#include "host/code_page.h"
#include "host/little_endian.h"
#include "host/module.h"
#include "host/printable_text.h"

namespace host {
namespace {

// A settings file holds a few short values; anything near this size was not
// written by a registry writer, and is not read.
constexpr std::uint64_t kMaxRegistryFileBytes = 4 << 20;

// Serialises the threads of this process; flock serialises the processes.
std::mutex gRegistryMutex;

const char* FileName(RegistryRoot root) {
  return root == RegistryRoot::ClassesRoot ? "classes.reg" : "user.reg";
}

std::u16string RelativeTo(RegistryRoot root) {
  if (root == RegistryRoot::ClassesRoot) return u"\\Machine\\Software\\Classes";
  return u"\\User\\" + Utf8ToUtf16(std::to_string(::getuid()));
}

std::string Folder() {
  const std::string config = ConfigHome();
  return config.empty() ? std::string() : config + "/melodeck";
}

class FileLock {
 public:
  explicit FileLock(const std::string& path, int operation) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, operation) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Moves a damaged file out of the way under a name that tells what it was, and
// says so once. Caller holds the exclusive lock.
void SetAside(const std::string& path) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, ".damaged-%lld", static_cast<long long>(std::time(nullptr)));
  std::string target = path + stamp;
  for (int n = 1; ::access(target.c_str(), F_OK) == 0 && n < 1000; ++n) {
    target = path + stamp + "-" + std::to_string(n);
  }
  if (::rename(path.c_str(), target.c_str()) == 0) {
    std::fprintf(stderr, "melodeck: damaged registry file %s set aside as %s; using defaults\n",
                 EscapeControlCharacters(path).c_str(), EscapeControlCharacters(target).c_str());
  } else {
    const int error = errno;
    std::fprintf(stderr, "melodeck: damaged registry file %s (%s); using defaults\n",
                 EscapeControlCharacters(path).c_str(), std::strerror(error));
  }
}

// Says a line about the settings file once per run; a program that reads its
// settings every frame must not repeat it. Caller holds gRegistryMutex.
void ReportOnce(const std::string& line) {
  static std::set<std::string> told;
  if (told.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
}

// Loads the hive; a damaged file is set aside (the exclusive lock must be held
// when mayRepair is true) or, without the lock, reported as nullopt so the
// caller can come back with it. With report, a file that stays unusable is
// said once.
std::optional<RegistryHive> Load(const std::string& path, bool mayRepair, bool report) {
  auto text = ReadWholeFile(path, kMaxRegistryFileBytes);
  if (!text) {
    // Missing is empty; present but unusable (unreadable, a FIFO, a device,
    // far too large) must not be overwritten, nor waited on.
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return RegistryHive{};
    if (report) {
      ReportOnce("melodeck: cannot read settings file " + EscapeControlCharacters(path) + ": " +
                 text.error() + "; defaults are used and the file is left as it is");
    }
    return std::nullopt;
  }
  auto hive = ParseRegistryText(*text);
  if (hive) return hive;
  if (!mayRepair) {
    if (report) {
      ReportOnce("melodeck: damaged settings file " + EscapeControlCharacters(path) +
                 " cannot be set aside (no lock on it); defaults are used");
    }
    return std::nullopt;
  }
  SetAside(path);
  return RegistryHive{};
}

// Read-modify-write under the lock. change returns false when it changed nothing.
bool Modify(RegistryRoot root, const std::function<bool(RegistryHive&)>& change) {
  std::lock_guard guard(gRegistryMutex);
  const std::string folder = Folder();
  if (folder.empty() || !MakeFolders(folder, 0700)) {
    const int error = errno;
    ReportOnce("melodeck: cannot make the settings folder " + EscapeControlCharacters(folder) +
               ": " + std::strerror(error) + "; settings are not saved");
    return false;
  }
  const std::string path = folder + "/" + FileName(root);
  FileLock lock(path + ".lock", LOCK_EX);
  if (!lock.Held()) {
    const int error = errno;
    ReportOnce("melodeck: cannot lock settings file " + EscapeControlCharacters(path) +
               ".lock: " + std::strerror(error) + "; settings are not saved");
    return false;
  }
  auto hive = Load(path, true, true);
  if (!hive || !change(*hive)) return false;
  if (WriteFileAtomically(path, FormatRegistryText(*hive, RelativeTo(root)), 0600)) return true;
  const int error = errno;
  ReportOnce("melodeck: cannot write settings file " + EscapeControlCharacters(path) + ": " +
             std::strerror(error) + "; settings are not saved");
  return false;
}

std::optional<RegistryHive> LoadForReading(RegistryRoot root) {
  std::lock_guard guard(gRegistryMutex);
  const std::string path = RegistryFilePath(root);
  if (path.empty()) return std::nullopt;
  // Replacement is atomic, so a reader needs no lock unless it must repair.
  if (auto hive = Load(path, false, false)) return hive;
  FileLock lock(path + ".lock", LOCK_EX);
  return Load(path, lock.Held(), true);
}

std::int64_t Now() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

std::string RegistryFilePath(RegistryRoot root) {
  const std::string folder = Folder();
  return folder.empty() ? std::string() : folder + "/" + FileName(root);
}

bool RegistryCreateKey(RegistryRoot root, std::string_view key) {
  const std::u16string path = Utf8ToUtf16(key);
  return Modify(root,
                [&](RegistryHive& hive) {
                  if (hive.FindKey(path) != nullptr) return false;
                  hive.CreateKey(path, Now());
                  return true;
                }) ||
         RegistryKeyExists(root, key);
}

bool RegistrySetValue(RegistryRoot root, std::string_view key, std::string_view name,
                      std::uint32_t type, std::span<const std::uint8_t> data) {
  const std::u16string path = Utf8ToUtf16(key);
  const std::u16string valueName = Utf8ToUtf16(name);
  return Modify(root, [&](RegistryHive& hive) {
    RegistryHive::Key& target = hive.CreateKey(path, Now());
    RegistryHive::SetValue(target, valueName, RegistryValue{type, {data.begin(), data.end()}},
                           Now());
    return true;
  });
}

bool RegistrySetString(RegistryRoot root, std::string_view key, std::string_view name,
                       std::u16string_view text) {
  return RegistrySetValue(root, key, name, REG_SZ, Utf16ToLeBytes(text));
}

bool RegistrySetDword(RegistryRoot root, std::string_view key, std::string_view name,
                      std::uint32_t value) {
  std::vector<std::uint8_t> data;
  AppendLittleEndian(data, value, 4);
  return RegistrySetValue(root, key, name, REG_DWORD, data);
}

bool RegistryDeleteValue(RegistryRoot root, std::string_view key, std::string_view name) {
  const std::u16string path = Utf8ToUtf16(key);
  const std::u16string valueName = Utf8ToUtf16(name);
  return Modify(root, [&](RegistryHive& hive) {
    RegistryHive::Key* target = hive.FindKey(path);
    return target != nullptr && RegistryHive::DeleteValue(*target, valueName);
  });
}

bool RegistryKeyExists(RegistryRoot root, std::string_view key) {
  auto hive = LoadForReading(root);
  return hive && hive->HasKey(Utf8ToUtf16(key));
}

std::optional<RegistryValue> RegistryQueryValue(RegistryRoot root, std::string_view key,
                                                std::string_view name) {
  auto hive = LoadForReading(root);
  if (!hive) return std::nullopt;
  const RegistryHive::Key* target = hive->FindKey(Utf8ToUtf16(key));
  if (target == nullptr) return std::nullopt;
  const RegistryHive::Value* value = RegistryHive::FindValue(*target, Utf8ToUtf16(name));
  if (value == nullptr) return std::nullopt;
  return value->value;
}

}  // namespace host
