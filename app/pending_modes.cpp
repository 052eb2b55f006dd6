#include <cstdio>

#include "app/modes.h"

// Play mode is built on the framework and the karaoke screen; until they are
// in, the program says so plainly and fails.
namespace app {

int RunPlayMode(const std::string& songPath) {
  std::fprintf(stderr, "melodeck: play mode is not available yet (song %s)\n", songPath.c_str());
  return 2;
}

}  // namespace app
