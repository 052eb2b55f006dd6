# Writes OUTPUT, a C++ file defining songshelf::FindWebFile over the files
# named in FILES (a ;-list of paths), each kept under its file name as bytes.
# Run as: cmake -DOUTPUT=... -DFILES=... -P EmbedWebFiles.cmake
set(arrays "")
set(entries "")
set(index 0)
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  get_filename_component(extension "${path}" LAST_EXT)
  if(extension STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(extension STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  else()
    set(type "application/octet-stream")
  endif()
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kFile${index}[] = {${bytes} 0};\n")
  string(APPEND entries "    {\"${name}\", \"${type}\", {reinterpret_cast<const char*>(kFile${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made at build time from songshelf/web/ by cmake/EmbedWebFiles.cmake.
#include \"songshelf/web_files.h\"

namespace songshelf {
namespace {
${arrays}
const WebFile kFiles[] = {
${entries}};
}  // namespace

const WebFile* FindWebFile(std::string_view name) {
  for (const WebFile& file : kFiles)
    if (file.name == name) return &file;
  return nullptr;
}

}  // namespace songshelf
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
