#pragma once

#include <cstdint>
#include <string>

// Where the program and its files are: the executable itself, the data folder
// installed beside it, and the user's XDG folders. All paths are UTF-8, absolute,
// without a trailing '/' unless stated. Any thread; nothing is cached except the
// executable's path, which cannot change during a run.
namespace host {

// The module instance handle that the framework's configuration and resource
// loading carry. The program is one module, so this is one fixed non-zero
// value; built-in resources are found by type and number alone.
using HINSTANCE = std::uintptr_t;
inline constexpr HINSTANCE kModuleInstance = 0x400000;

// Absolute path of the running executable (/proc/self/exe resolved). Empty when
// the system cannot tell it.
std::string ExecutablePath();

// The executable's folder: ExecutablePath() up to its last '/' (that '/'
// removed). Empty when the executable's path is unknown.
std::string ExecutableFolder();

// The program's data folder, <exe dir>/../share/melodeck, with the ".." folded
// away (so /usr/bin/melodeck gives /usr/share/melodeck). The build tree has the
// same shape (build/bin/melodeck, build/share/melodeck). Empty when the
// executable's path is unknown.
std::string DataFolder();

// The user's home: $HOME, else the password database's entry. Empty if neither.
std::string HomeFolder();

// $XDG_CONFIG_HOME when it is an absolute path, else <home>/.config.
std::string ConfigHome();

// $XDG_DATA_HOME when it is an absolute path, else <home>/.local/share.
std::string DataHome();

// The user's skin folder, $XDG_DATA_HOME/melodeck/skin/ — WITH its trailing '/',
// so a skin file's bare name can be appended as it is.
std::string UserSkinFolder();

}  // namespace host
