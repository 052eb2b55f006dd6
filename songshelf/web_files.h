#pragma once

#include <string_view>

// The guests' page: the files of songshelf/web/, built into the program.
namespace songshelf {

struct WebFile {
  std::string_view name;         // the file name, e.g. "app.js"
  std::string_view contentType;  // its HTTP Content-Type (NUL-terminated: a literal)
  std::string_view body;
};

// The file of that name; nullptr when there is none.
const WebFile* FindWebFile(std::string_view name);

}  // namespace songshelf
