#include "platform/file_association.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "host/atomic_file.h"
#include "host/module.h"

extern char** environ;

namespace platform {
namespace {

constexpr std::string_view kDesktopId = "melodeck.desktop";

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

// Writes the file only when its content differs. True when it wrote.
bool Ensure(const std::string& path, const std::string& content, unsigned mode) {
  auto current = host::ReadWholeFile(path);
  if (current && *current == content) return false;
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!host::MakeFolders(folder, 0755)) return false;
  struct stat info {};
  if (current && ::stat(path.c_str(), &info) == 0)
    mode = info.st_mode & 07777;  // keep the user's mode
  return host::WriteFileAtomically(path, content, mode);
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
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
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

std::string WithDefaultHandler(std::string_view list, std::string_view mimeType,
                               std::string_view desktopId) {
  const std::string wanted = std::string(mimeType) + "=" + std::string(desktopId) + ";";
  std::string out;
  bool inSection = false;
  bool sectionSeen = false;
  bool done = false;
  std::size_t pos = 0;
  while (pos < list.size()) {
    const auto end = list.find('\n', pos);
    const std::size_t next = end == std::string_view::npos ? list.size() : end + 1;
    const std::string_view line = list.substr(pos, next - pos);
    const std::string_view content = Trim(line.substr(0, line.find('\n')));
    pos = next;
    if (!content.empty() && content.front() == '[' && content.back() == ']') {
      inSection = content == "[Default Applications]";
      out += line;
      if (inSection && !sectionSeen && !done) {
        sectionSeen = true;
        // Put our line first when the section has none for the type: found
        // later on, it is replaced instead (see below), so look ahead.
        std::size_t scan = pos;
        bool present = false;
        while (scan < list.size()) {
          const auto e = list.find('\n', scan);
          const std::size_t n = e == std::string_view::npos ? list.size() : e + 1;
          const std::string_view l = Trim(list.substr(scan, n - scan));
          scan = n;
          if (!l.empty() && l.front() == '[') break;
          const auto equals = l.find('=');
          if (equals != std::string_view::npos && Trim(l.substr(0, equals)) == mimeType) {
            present = true;
            break;
          }
        }
        if (!present) {
          if (!out.empty() && out.back() != '\n') out += '\n';
          out += wanted + "\n";
          done = true;
        }
      }
      continue;
    }
    const auto equals = content.find('=');
    if (inSection && !done && equals != std::string_view::npos &&
        Trim(content.substr(0, equals)) == mimeType) {
      std::string_view value = Trim(content.substr(equals + 1));
      while (!value.empty() && value.back() == ';') value.remove_suffix(1);
      // A replaced line keeps the file's own line ending.
      const std::string_view ending =
          line.ends_with("\r\n") ? "\r\n" : (line.ends_with('\n') ? "\n" : "");
      out += value == desktopId ? std::string(line) : wanted + std::string(ending);
      done = true;
      continue;
    }
    out += line;
  }
  if (!done) {
    if (!out.empty() && out.back() != '\n') out += '\n';
    if (!out.empty()) out += '\n';
    out += "[Default Applications]\n" + wanted + "\n";
  }
  return out;
}

int RegisterFileAssociationFor(const std::string& executablePath, const std::string& dataFolder,
                               std::string_view extension) {
  const std::string dataHome = host::DataHome();
  const std::string configHome = host::ConfigHome();
  if (executablePath.empty() || dataHome.empty() || configHome.empty() || extension.empty())
    return 0;
  const std::string mimeType = MimeTypeFor(extension);
  int written = 0;

  if (Ensure(dataHome + "/applications/" + std::string(kDesktopId),
             DesktopEntry(executablePath, dataFolder, mimeType), 0644)) {
    ++written;
  }

  const std::string mimeFolder = dataHome + "/mime";
  const bool packageWritten =
      Ensure(mimeFolder + "/packages/melodeck.xml", MimePackage(extension, mimeType), 0644);
  if (packageWritten) ++written;
  if (packageWritten || !Exists(mimeFolder + "/mime.cache")) {
    const std::string program = FindProgram("update-mime-database");
    if (!program.empty()) Run(program, {"update-mime-database", mimeFolder});
  }

  const std::string listPath = configHome + "/mimeapps.list";
  const auto current = host::ReadWholeFile(listPath);
  if (!current && Exists(listPath)) return written;  // unreadable: not ours to replace
  const std::string list = current.value_or(std::string());
  const std::string updated = WithDefaultHandler(list, mimeType, kDesktopId);
  if (updated != list && Ensure(listPath, updated, 0644)) ++written;
  return written;
}

void RegisterFileAssociation(std::string_view extension,
                             int /*iconId: the data folder's melodeck.png*/) {
  RegisterFileAssociationFor(host::ExecutablePath(), host::DataFolder(), extension);
}

}  // namespace platform
