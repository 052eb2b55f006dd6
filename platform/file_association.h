#pragma once

#include <string>
#include <string_view>

// Makes the program the desktop's handler of karaoke files, the freedesktop.org
// way:
//   $XDG_DATA_HOME/applications/melodeck.desktop   the desktop entry, whose Exec
//       line is the executable's absolute path, quoted, followed by %f
//   $XDG_DATA_HOME/mime/packages/melodeck.xml       the MIME type of *.<ext>
//       (audio/x-karaoke for "kar", a sub-class of audio/midi that wins over the
//       shared database's *.kar → audio/midi glob), after which the user's MIME
//       database is refreshed with update-mime-database when it is installed
//   $XDG_CONFIG_HOME/mimeapps.list                 the default handler line under
//       [Default Applications]; every other line of the file is kept as it was
// Every launch makes sure of it, but a file is written (atomically) only when
// its content differs, and the MIME database is refreshed only when the package
// changed or was never compiled, so a launch stays fast. Failures are silent.
// UI thread (it may run update-mime-database and wait for it).
namespace platform {

// The association for the running executable. iconId names the program's icon;
// on the desktop that is the data folder's melodeck.png.
void RegisterFileAssociation(std::string_view extension, int iconId);

// The same for a given executable and data folder. Returns the number of files
// it wrote (0 when everything was already in place).
int RegisterFileAssociationFor(const std::string& executablePath, const std::string& dataFolder,
                               std::string_view extension);

// The MIME type used for files of the extension.
std::string MimeTypeFor(std::string_view extension);

// The Exec value of a desktop entry that runs the program on one file: the path
// quoted and escaped as desktop entry files require, then " %f".
std::string DesktopExecLine(std::string_view executablePath);

// mimeapps.list with "<mimeType>=<desktopId>;" under [Default Applications]:
// the first line for that type there is replaced, or the line added (and the
// section, at the end, when missing). Every other line stays byte for byte.
std::string WithDefaultHandler(std::string_view mimeappsList, std::string_view mimeType,
                               std::string_view desktopId);

}  // namespace platform
