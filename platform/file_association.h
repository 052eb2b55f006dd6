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
//       [Default Applications] — unless the user chose another program there,
//       which is kept, and the program is only added under [Added Associations];
//       every other line of the file is kept as it was, and a mimeapps.list that
//       is a symbolic link is written through to its target
// An installed program (a desktop entry named melodeck.desktop in
// <data folder>/../applications, a MIME package in <data folder>/../mime) gets
// no per-user copies of those two files: they would shadow the system's.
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

// mimeapps.list with desktopId as the default handler of mimeType: a line
// "<mimeType>=<desktopId>;" added first under [Default Applications] (the
// section added at the end when missing), or an empty line for the type there
// replaced. When the first line for the type lists desktopId, nothing changes;
// when it names other programs only, that choice stays and the result is
// WithAddedAssociation's. New lines
// take the file's line ending; every other line stays byte for byte.
std::string WithDefaultHandler(std::string_view mimeappsList, std::string_view mimeType,
                               std::string_view desktopId);

// mimeapps.list with desktopId listed for mimeType under [Added Associations]
// (appended to the type's first line there, or a new line first in the section,
// or a new section at the end). Unchanged when it is listed already.
std::string WithAddedAssociation(std::string_view mimeappsList, std::string_view mimeType,
                                 std::string_view desktopId);

}  // namespace platform
