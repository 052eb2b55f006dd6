/*
 * Asks SDL for high priority on the calling thread, true on success.
 */
#include "host/thread_priority.h"

#include <SDL.h>

namespace host {

bool RaiseThreadForSound() {
  return SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH) == 0;
}

}  // namespace host
