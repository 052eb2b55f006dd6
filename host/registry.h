#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/registry_file.h"

// The registry: keys and typed values under two roots, each kept as one text
// file in Wine's registry format (registry_file.h) under $XDG_CONFIG_HOME/melodeck/
// (user.reg for HKEY_CURRENT_USER, classes.reg for HKEY_CLASSES_ROOT).
//
// Key paths separate key names with '\' ("Software\Brindle\Melodeck"); key and
// value names are UTF-8 and compare without regard to ASCII case; the empty
// value name is the key's default value.
//
// Durability: every change takes an advisory lock (flock on <file>.lock), reads
// the file afresh, applies the change and replaces the file atomically (a
// temporary file in the same folder, flushed and fsync'ed, then renamed). So a
// second process never loses or corrupts a value and a crash leaves either the
// old file or the new one. A damaged file is reported once on standard error,
// set aside as <file>.damaged-<time> and treated as empty.
//
// The folder is looked up on every call (tests point XDG_CONFIG_HOME elsewhere).
// Thread-safe; calls block for file I/O only.
namespace host {

enum class RegistryRoot { CurrentUser, ClassesRoot };

// Path of the root's file, e.g. ~/.config/melodeck/user.reg. Empty when no home
// folder is known.
std::string RegistryFilePath(RegistryRoot root);

// Creates the key (and nothing else) if it does not exist. False when the file
// could not be written.
bool RegistryCreateKey(RegistryRoot root, std::string_view key);

// Adds or replaces a value, creating the key. False when the file could not be
// written; the stored state is then unchanged.
bool RegistrySetValue(RegistryRoot root, std::string_view key, std::string_view name,
                      std::uint32_t type, std::span<const std::uint8_t> data);

// REG_SZ of the text in UTF-16LE with its terminating NUL.
bool RegistrySetString(RegistryRoot root, std::string_view key, std::string_view name,
                       std::u16string_view text);

// REG_DWORD, little-endian.
bool RegistrySetDword(RegistryRoot root, std::string_view key, std::string_view name,
                      std::uint32_t value);

// Removes a value. False when it was not there or the file could not be written.
bool RegistryDeleteValue(RegistryRoot root, std::string_view key, std::string_view name);

// True when the key (or a key below it) exists.
bool RegistryKeyExists(RegistryRoot root, std::string_view key);

// The value as stored; nullopt when the key or the value is missing.
std::optional<RegistryValue> RegistryQueryValue(RegistryRoot root, std::string_view key,
                                                std::string_view name);

}  // namespace host
