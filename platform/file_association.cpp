#include "platform/file_association.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "host/atomic_file.h"
#include "host/module.h"

extern char** environ;

namespace platform {
namespace {

constexpr std::string_view kDesktopId = "melodeck.desktop";
// A desktop entry or a mimeapps.list is a page of text; a larger file there is
// not read (nor replaced, for the list).
constexpr std::uint64_t kMaxDesktopFileBytes = 1 << 20;

bool Exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// Desktop Entry "string" escaping of a whole value.
std::string EscapeValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

// The file a write to path should replace: path itself, or the final target
// when path is a symbolic link, so that a linked file (kept in a dotfiles
// repository, say) stays linked. Nullopt for a link that leads nowhere.
std::optional<std::string> WriteTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

// Writes the file only when its content differs. True when it wrote.
bool Ensure(const std::string& path, const std::string& content, unsigned mode) {
  const auto target = WriteTarget(path);
  if (!target) return false;
  auto current = host::ReadWholeFile(*target, kMaxDesktopFileBytes);
  if (current && *current == content) return false;
  const std::string folder = target->substr(0, target->rfind('/'));
  if (!host::MakeFolders(folder, 0755)) return false;
  struct stat info {};
  if (current && ::stat(target->c_str(), &info) == 0)
    mode = info.st_mode & 07777;  // keep the user's mode
  return host::WriteFileAtomically(*target, content, mode);
}

std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!folders.empty()) {
    const auto colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    if (folder.empty() || folder[0] != '/') continue;
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Runs the program with the arguments as given (no shell), its output
// discarded, and waits for it. True when it exited with 0.
bool Run(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string DesktopEntry(const std::string& executablePath, const std::string& dataFolder,
                         const std::string& mimeType) {
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Melodeck\n"
      "GenericName=Karaoke Player\n"
      "Comment=Play karaoke MIDI songs with their lyrics\n"
      "Exec=" +
      DesktopExecLine(executablePath) + "\n";
  const std::string icon = dataFolder + "/melodeck.png";
  if (!dataFolder.empty() && Exists(icon)) entry += "Icon=" + EscapeValue(icon) + "\n";
  entry +=
      "Terminal=false\n"
      // Started with a song, by the file manager or the catalogue; a menu entry
      // without one would do nothing.
      "NoDisplay=true\n"
      "MimeType=" +
      mimeType +
      ";\n"
      "Categories=AudioVideo;Audio;Player;\n";
  return entry;
}

std::string MimePackage(std::string_view extension, const std::string& mimeType) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "  <mime-type type=\"" +
         XmlEscape(mimeType) +
         "\">\n"
         "    <comment>Karaoke song</comment>\n"
         "    <sub-class-of type=\"audio/midi\"/>\n"
         "    <generic-icon name=\"audio-x-generic\"/>\n"
         // Heavier than the shared database's *.kar glob of audio/midi (50).
         "    <glob pattern=\"*." +
         XmlEscape(extension) +
         "\" weight=\"60\"/>\n"
         "  </mime-type>\n"
         "</mime-info>\n";
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string MimeTypeFor(std::string_view extension) {
  if (extension == "kar") return "audio/x-karaoke";
  return "audio/x-melodeck-" + std::string(extension);
}

std::string DesktopExecLine(std::string_view executablePath) {
  // Inside a quoted argument, '"', '`', '$' and '\' take a backslash; '%' is
  // doubled as a field code; then the value as a whole is string-escaped.
  std::string quoted = "\"";
  for (char c : executablePath) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += "\"";
  return EscapeValue(quoted) + " %f";
}

namespace {

// One "key=value" line of a section of a mimeapps.list.
struct Entry {
  std::size_t begin = 0;    // first byte of the line
  std::size_t end = 0;      // first byte after its line ending
  std::string_view value;   // trimmed
  std::string_view ending;  // "\r\n", "\n" or "" at the end of the file
};

std::size_t LineEnd(std::string_view list, std::size_t pos) {
  const auto end = list.find('\n', pos);
  return end == std::string_view::npos ? list.size() : end + 1;
}

bool IsHeader(std::string_view content) {
  return !content.empty() && content.front() == '[' && content.back() == ']';
}

// Where the lines of the section begin (just after its first header line), or
// npos when the file has no such section.
std::size_t SectionBody(std::string_view list, std::string_view header) {
  for (std::size_t pos = 0; pos < list.size();) {
    const std::size_t next = LineEnd(list, pos);
    if (Trim(list.substr(pos, next - pos)) == header) return next;
    pos = next;
  }
  return std::string_view::npos;
}

// The first line for the key in the first such section.
std::optional<Entry> FindEntry(std::string_view list, std::string_view header,
                               std::string_view key) {
  std::size_t pos = SectionBody(list, header);
  if (pos == std::string_view::npos) return std::nullopt;
  while (pos < list.size()) {
    const std::size_t next = LineEnd(list, pos);
    const std::string_view line = list.substr(pos, next - pos);
    const std::string_view content = Trim(line);
    if (IsHeader(content)) break;
    const auto equals = content.find('=');
    if (equals != std::string_view::npos && Trim(content.substr(0, equals)) == key) {
      const std::string_view ending =
          line.ends_with("\r\n") ? "\r\n" : (line.ends_with('\n') ? "\n" : "");
      return Entry{pos, next, Trim(content.substr(equals + 1)), ending};
    }
    pos = next;
  }
  return std::nullopt;
}

// The desktop ids of a value "a.desktop;b.desktop;", empty ones dropped.
std::vector<std::string_view> Ids(std::string_view value) {
  std::vector<std::string_view> ids;
  while (!value.empty()) {
    const auto semicolon = value.find(';');
    const std::string_view id = Trim(value.substr(0, semicolon));
    if (!id.empty()) ids.push_back(id);
    if (semicolon == std::string_view::npos) break;
    value.remove_prefix(semicolon + 1);
  }
  return ids;
}

// The line ending new lines get: the file's own when it uses CR LF.
std::string_view EndingOf(std::string_view list) {
  return list.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// The list with "key=value" put into the section: after its header when the
// section exists, else in a new section at the end.
std::string WithNewLine(std::string_view list, std::string_view header, const std::string& line) {
  const std::string ending(EndingOf(list));
  const std::size_t body = SectionBody(list, header);
  std::string out;
  if (body != std::string_view::npos) {
    out = std::string(list.substr(0, body));
    if (!out.empty() && out.back() != '\n') out += ending;
    out += line + ending;
    out += list.substr(body);
    return out;
  }
  out = std::string(list);
  if (!out.empty() && out.back() != '\n') out += ending;
  if (!out.empty()) out += ending;
  out += std::string(header) + ending + line + ending;
  return out;
}

std::string WithLineReplaced(std::string_view list, const Entry& entry, const std::string& line) {
  return std::string(list.substr(0, entry.begin)) + line + std::string(entry.ending) +
         std::string(list.substr(entry.end));
}

}  // namespace

std::string WithAddedAssociation(std::string_view list, std::string_view mimeType,
                                 std::string_view desktopId) {
  constexpr std::string_view kAdded = "[Added Associations]";
  const auto entry = FindEntry(list, kAdded, mimeType);
  if (!entry)
    return WithNewLine(list, kAdded, std::string(mimeType) + "=" + std::string(desktopId) + ";");
  std::string value;
  for (std::string_view id : Ids(entry->value)) {
    if (id == desktopId) return std::string(list);
    value += std::string(id) + ";";
  }
  return WithLineReplaced(list, *entry,
                          std::string(mimeType) + "=" + value + std::string(desktopId) + ";");
}

std::string WithDefaultHandler(std::string_view list, std::string_view mimeType,
                               std::string_view desktopId) {
  constexpr std::string_view kDefaults = "[Default Applications]";
  const std::string wanted = std::string(mimeType) + "=" + std::string(desktopId) + ";";
  const auto entry = FindEntry(list, kDefaults, mimeType);
  if (!entry) return WithNewLine(list, kDefaults, wanted);
  const auto ids = Ids(entry->value);
  if (ids.empty()) return WithLineReplaced(list, *entry, wanted);
  // Ours, or the user chose another program first and us as a fallback.
  if (std::find(ids.begin(), ids.end(), desktopId) != ids.end()) return std::string(list);
  // The user chose another program: we are only one more that can open it.
  return WithAddedAssociation(list, mimeType, desktopId);
}

int RegisterFileAssociationFor(const std::string& executablePath, const std::string& dataFolder,
                               std::string_view extension) {
  const std::string dataHome = host::DataHome();
  const std::string configHome = host::ConfigHome();
  if (executablePath.empty() || dataHome.empty() || configHome.empty() || extension.empty())
    return 0;
  const std::string mimeType = MimeTypeFor(extension);
  int written = 0;

  // An installed program brings its desktop entry and MIME type with it
  // (<prefix>/share/applications, <prefix>/share/mime): a copy of our own under
  // the user's folder would only shadow them. One that an earlier run left there
  // is still kept pointing at this executable.
  const std::string systemShare = dataFolder.empty() ? std::string() : dataFolder + "/..";
  const std::string userEntry = dataHome + "/applications/" + std::string(kDesktopId);
  if (systemShare.empty() || !Exists(systemShare + "/applications/" + std::string(kDesktopId)) ||
      Exists(userEntry)) {
    if (Ensure(userEntry, DesktopEntry(executablePath, dataFolder, mimeType), 0644)) ++written;
  }

  const std::string mimeFolder = dataHome + "/mime";
  const std::string userPackage = mimeFolder + "/packages/melodeck.xml";
  if (systemShare.empty() || !Exists(systemShare + "/mime/packages/melodeck.xml") ||
      Exists(userPackage)) {
    const bool packageWritten = Ensure(userPackage, MimePackage(extension, mimeType), 0644);
    if (packageWritten) ++written;
    if (packageWritten || !Exists(mimeFolder + "/mime.cache")) {
      const std::string program = FindProgram("update-mime-database");
      if (!program.empty()) Run(program, {"update-mime-database", mimeFolder});
    }
  }

  const std::string listPath = configHome + "/mimeapps.list";
  const auto listTarget = WriteTarget(listPath);
  if (!listTarget) return written;  // a link that leads nowhere: left alone
  const auto current = host::ReadWholeFile(*listTarget, kMaxDesktopFileBytes);
  // Unreadable, not a regular file or far too large: not ours to replace.
  if (!current && Exists(*listTarget)) return written;
  const std::string list = current ? *current : std::string();
  const std::string updated = WithDefaultHandler(list, mimeType, kDesktopId);
  if (updated != list && Ensure(listPath, updated, 0644)) ++written;
  return written;
}

void RegisterFileAssociation(std::string_view extension,
                             int /*iconId: the data folder's melodeck.png*/) {
  RegisterFileAssociationFor(host::ExecutablePath(), host::DataFolder(), extension);
}

}  // namespace platform
